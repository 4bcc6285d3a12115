// lumarin-cli check-marc, check-isbn, dedup-marc and dedup-isbn.
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "core/common.h"
#include "data/main_data.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// Runs check-marc, check-isbn, dedup-marc and dedup-isbn against small MARC and ISBN files and
// compares their outputs byte for byte. Book builds each record from a title, an ISBN and an
// optional price, so records that agree on some fields and differ on others can be set up at will.
// The fixture writes a supplier file and a buyer file in SetUp, and Run points the error log and
// database into the temporary folder. Each test runs a command and checks exit code, exact
// messages and written files, with every record followed by CRLF.
std::string Book(const std::string& title, const std::string& isbn, const std::string& price) {
  return MakeRecord(
      {{"010", "  " + Sf('a', isbn) + (price.empty() ? "" : Sf('d', price))}, {"200", "1 " + Sf('a', Gbk(title))}});
}

class DupCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Supplier order is a, b, c; the buyer file puts b2 first, and the common outputs below follow
    // the supplier's order, not the buyer's.
    WriteFile(supplier, a + "\r\n" + b + "\r\n" + c + "\r\n");
    WriteFile(buyer, b2 + "\r\n" + a + "\r\n" + b3 + "\r\n");
  }
  CliResult Run(std::vector<std::string> args) {
    // Every run gets the same log and database in the temporary folder, appended after the
    // command's own arguments.
    args.insert(args.end(), {"--error-log", dir.File("ErrorLog.txt"), "--db", dir.File("lumdata.mdb")});
    return RunCliWith(args);
  }
  TempDir dir;
  std::string supplier = dir.File("supplier.iso"), buyer = dir.File("buyer.iso");
  std::string newFile = dir.File("new.iso"), common = dir.File("common.iso");
  // a is held as it stands; b is held twice under other prices (b2, b3);
  // c is new.
  std::string a = Book("围城", "7-5006-3772-1", "CNY20.00");
  std::string b = Book("活着", "7-02-000220-7", "CNY18.00");
  std::string b2 = Book("活着", "7-02-000220-7", "CNY19.00");
  std::string b3 = Book("活着", "7-02-000220-7", "CNY21.00");
  std::string c = Book("边城", "7-5366-0001-2", "CNY9.00");
};

}  // namespace

TEST_F(DupCommandsTest, CheckMarcIdenticalWritesTheHeldRecordOnceAndTheRestAsNew) {
  // The default rule needs whole records to agree: only a does, since b's price differs from both
  // b2 and b3; the summary counts 3 supplier records as 2 new and 1 shared.
  CliResult r = Run({"check-marc", "--supplier", supplier, "--buyer", buyer, "--new", newFile, "--common", common});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(common), a + "\r\n");
  EXPECT_EQ(ReadFile(newFile), b + "\r\n" + c + "\r\n");
  EXPECT_EQ(r.out, "利用双方MARC数据自动匹配查重完成!\n\n供应商记录共3条：采购方没有的2条，双方都有的1条。\n");
}

TEST_F(DupCommandsTest, CheckMarcBuyerSideWritesEveryMatchingBuyerRecordSupplierSideOnce) {
  struct {
    std::string side;
    std::string expected;
  } cases[] = {{"buyer", a + "\r\n" + b2 + "\r\n" + b3 + "\r\n"}, {"supplier", a + "\r\n" + b + "\r\n"}};
  for (const auto& c : cases) {
    CliResult r = Run({"check-marc", "--supplier", supplier, "--buyer", buyer, "--rule", "isbn", "--common", common,
                       "--common-side", c.side});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(common), c.expected) << c.side;
    EXPECT_FALSE(FileExists(newFile));  // only the common output was named
  }
  // Fields: title and ISBN agree, the price does not: 2 of 3.
  for (const char* min : {"2", "3"}) {
    // Leading and trailing commas in the field list are accepted. With --min 2, b matches b2 and
    // b3 on title and ISBN; with 3 only a qualifies; no --common-side is given and the buyer's
    // records are written.
    CliResult r = Run({"check-marc", "--supplier", supplier, "--buyer", buyer, "--rule", "fields", "--fields",
                       ",200a,010a,010d,", "--min", min, "--common", common});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(common), std::string(min) == "2" ? a + "\r\n" + b2 + "\r\n" + b3 + "\r\n" : a + "\r\n");
  }
}

TEST_F(DupCommandsTest, CheckMarcInputChecksInPageOrder) {
  const std::string missing = dir.File("missing.iso");
  struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"check-marc", "--supplier", missing, "--new", newFile}, "请指定采购方数据源。\n"},
      {{"check-marc", "--supplier", missing, "--buyer", missing, "--new", newFile}, "请指定采购方数据源。\n"},
      {{"check-marc", "--supplier", missing, "--buyer", buyer, "--rule", "fields", "--fields", "200A"},
       "请指定供应商方数据源。\n"},
      {{"check-marc", "--supplier", supplier, "--buyer", buyer, "--rule", "fields", "--fields", "200a,20a"},
       "查重字段书写错误!\n\n请参考例子或说明\n"},
      {{"check-marc", "--supplier", supplier, "--buyer", buyer, "--new", " ", "--common", ""},
       "最少需要指定一个输出文件。\n"},
      {{"check-marc", "--supplier", supplier, "--buyer", buyer, "--new", buyer},
       "输出文件不能与供应商或采购方的MARC文件相同，请另选一个文件。\n"},
      {{"check-marc", "--supplier", supplier, "--buyer", buyer, "--new", newFile, "--common", newFile},
       "两个输出文件不能是同一个文件，请另选一个文件。\n"},
  };
  // The cases fix the order of checks: buyer source before supplier, supplier before the field
  // list, field list before the outputs; a blank or space-only output name counts as not given,
  // and an output may equal neither an input nor the other output.
  for (const auto& c : cases) {
    CliResult r = Run(c.args);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
  // No refused run created the new-records file, not even the case that names it twice.
  EXPECT_FALSE(FileExists(newFile));
  // A spec that is not valid in identical mode is not looked at.
  EXPECT_EQ(Run({"check-marc", "--supplier", supplier, "--buyer", buyer, "--fields", "x", "--new", newFile}).code, 0);
}

TEST_F(DupCommandsTest, CheckMarcCommandLineErrorsExitTwo) {
  // Giving both --buyer and --buyer-db, a --min of 11, or an unknown rule is a command-line error
  // with exit 2 rather than an input error with 1.
  EXPECT_EQ(Run({"check-marc", "--supplier", supplier, "--buyer", buyer, "--buyer-db"}).code, 2);
  EXPECT_EQ(Run({"check-marc", "--supplier", supplier, "--buyer", buyer, "--min", "11"}).code, 2);
  EXPECT_EQ(Run({"check-marc", "--supplier", supplier, "--buyer", buyer, "--rule", "title"}).code, 2);
}

TEST_F(DupCommandsTest, CheckMarcFromTheBuyerTable) {
  CliResult empty = Run({"check-marc", "--supplier", supplier, "--buyer-db", "--new", newFile});
  EXPECT_EQ(empty.code, 1);
  // With an empty buyer table the message has two lines: the table is empty, then the usual
  // missing-buyer prompt.
  EXPECT_EQ(empty.err, "“现场采购”模块中并没有导入采购方MARC数据。\n请指定采购方数据源。\n");

  FixedClock clock{LocalDateTime{2026, 3, 4, 5, 6, 7}};
  {
    TMainData db(dir.File("lumdata.mdb"), clock);
    for (const std::string* r : {&b3, &a}) db.AppendRecordRow("", "", 1, *r);
  }
  CliResult r =
      Run({"check-marc", "--supplier", supplier, "--buyer-db", "--rule", "isbn", "--new", newFile, "--common", common});
  EXPECT_EQ(r.code, 0) << r.err;
  // The common output follows supplier order (a, then b matched by b3), not table order; c alone
  // is new.
  EXPECT_EQ(ReadFile(common), a + "\r\n" + b3 + "\r\n");
  EXPECT_EQ(ReadFile(newFile), c + "\r\n");
}

TEST_F(DupCommandsTest, CheckIsbnComparesWholeLines) {
  WriteFile(dir.File("b.txt"), "7500637721\r\n\r\n978-7-02-000220-7\r\n");
  WriteFile(dir.File("s.txt"), "7-5006-3772-1\r\n7500637721\r\n7500637721 \r\n\r\n7500637721\r\nnew\r\n");
  CliResult r = Run({"check-isbn", "--buyer", dir.File("b.txt"), "--supplier", dir.File("s.txt"), "--new",
                     dir.File("n.txt"), "--common", dir.File("c.txt")});
  // Whole lines are compared as they stand: no hyphen or trailing-space tolerance, an empty
  // supplier line matches the buyer's empty line, and the repeated 7500637721 is written both
  // times.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "利用双方ISBN文件自动匹配查重完成!\n");
  EXPECT_EQ(ReadFile(dir.File("c.txt")), "7500637721\r\n\r\n7500637721\r\n");
  EXPECT_EQ(ReadFile(dir.File("n.txt")), "7-5006-3772-1\r\n7500637721 \r\nnew\r\n");
}

TEST_F(DupCommandsTest, CheckIsbnInputChecksInPageOrder) {
  WriteFile(dir.File("b.txt"), "1\r\n");
  const std::string missing = dir.File("missing.txt");
  struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"check-isbn", "--buyer", missing, "--supplier", missing}, "请指定采购方ISBN文件。\n"},
      {{"check-isbn", "--buyer", dir.File("b.txt"), "--supplier", missing}, "请指定供应商方ISBN文件。\n"},
      {{"check-isbn", "--buyer", dir.File("b.txt"), "--supplier", dir.File("b.txt")}, "最少需要指定一个输出文件。\n"},
      {{"check-isbn", "--buyer", dir.File("b.txt"), "--supplier", dir.File("b.txt"), "--new", dir.File("b.txt")},
       "输出文件不能与采购方或供应方的ISBN文件相同，请另选一个文件。\n"},
  };
  // Checks run in this order: the buyer file, the supplier file, at least one output, then an
  // output that equals an input.
  for (const auto& c : cases) {
    CliResult r = Run(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.message);
  }
}

TEST_F(DupCommandsTest, DedupMarcKeepsTheFirstOfEachSetAndAppends) {
  const std::string in = dir.File("in.iso"), out = dir.File("out.iso");
  WriteFile(in, a + "\r\n" + b + "\r\n" + a + "\r\n" + c + "\r\n");
  CliResult r = Run({"dedup-marc", in, out});
  EXPECT_EQ(r.code, 0) << r.err;
  // The second a is dropped as a repeat of the first; the summary reports 4 read and 3 written.
  EXPECT_EQ(ReadFile(out), a + "\r\n" + b + "\r\n" + c + "\r\n");
  EXPECT_EQ(r.out, "MARC文件去重完成!\n\n原始记录共4条，写入去重后MARC文件3条。\n");
  // Again into the same output: every record is already there.
  EXPECT_EQ(Run({"dedup-marc", in, out}).code, 0);
  // The output is unchanged after the second run, because records already in the output count as
  // duplicates of the input's.
  EXPECT_EQ(ReadFile(out), a + "\r\n" + b + "\r\n" + c + "\r\n");
  // An output that already holds unrelated records keeps them; ISBN mode.
  const std::string held = Book("家", "7-5006-3772-1X", "");
  WriteFile(out, held + "\r\n");
  EXPECT_EQ(Run({"dedup-marc", in, out, "--rule", "isbn"}).code, 0);
  // Under the isbn rule held, whose ISBN is a's followed by X, is taken as a's duplicate, so a is
  // not written while held stays first.
  EXPECT_EQ(ReadFile(out), held + "\r\n" + b + "\r\n" + c + "\r\n");
}

TEST_F(DupCommandsTest, DedupInputChecksInPageOrder) {
  const std::string in = dir.File("in.iso");
  WriteFile(in, a);
  struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"dedup-marc", dir.File("missing.iso"), " ", "--rule", "fields", "--fields", "x"}, "请指定原始MARC文件。\n"},
      {{"dedup-marc", in, " ", "--rule", "fields", "--fields", "200a,2000"}, "重复字段书写错误!\n\n请参考例子或说明\n"},
      {{"dedup-marc", in, " ", "--rule", "fields", "--fields", ",200a,"}, "请指定去重后的MARC文件。\n"},
      {{"dedup-marc", in, in}, "去重后MARC文件不能与原始MARC文件相同，请另选一个文件。\n"},
      {{"dedup-isbn", dir.File("missing.txt"), ""}, "请指定原始ISBN文件。\n"},
      {{"dedup-isbn", in, "  "}, "请指定去重后的ISBN文件。\n"},
  };
  // The first case's field list is invalid, yet the missing input is reported first; ",200a,"
  // passes the field check, so its blank output is what gets reported.
  for (const auto& c : cases) {
    CliResult r = Run(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.message);
  }
  // No refused run rewrote the input.
  EXPECT_EQ(ReadFile(in), a);
}

TEST_F(DupCommandsTest, DedupIsbnKeepsTheFirstOfEachLineAsItStands) {
  const std::string in = dir.File("in.txt"), out = dir.File("out.txt");
  WriteFile(in, "7500637721\r\n7-5006-3772-1\r\n7500637721\r\n\r\n\r\n");
  WriteFile(out, "x");  // an unended last line is ended before appending
  CliResult r = Run({"dedup-isbn", in, out});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ISBN文件去重完成!\n");
  // Of the two empty lines one is kept, and both 7500637721 and 7-5006-3772-1 are kept, since
  // lines are compared as they stand.
  EXPECT_EQ(ReadFile(out), "x\r\n7500637721\r\n7-5006-3772-1\r\n\r\n");
}

// "ISBN号相同（不论10位/13位、有无“-”）": the held book in three other forms,
// one with a wrong check digit, and a supplier record without an ISBN. (The
// check digits of c, 7-5366-0001-2, and of b, 7-02-000220-7, are wrong too.)
TEST_F(DupCommandsTest, CheckMarcAndDedupByIsbnKey) {
  const std::string tenPlain = Book("围城", "7500637721", "CNY21.00");
  const std::string thirteen = Book("围城", "978-7-5006-3772-1", "CNY22.00");
  const std::string wrongCheck = Book("围城", "7-5006-3772-9", "CNY23.00");
  const std::string noIsbn = Book("无号", "", "CNY1.00");
  WriteFile(supplier, tenPlain + "\r\n" + wrongCheck + "\r\n" + noIsbn + "\r\n" + c + "\r\n");
  WriteFile(buyer, thirteen + "\r\n" + b + "\r\n");
  CliResult r = Run({"check-marc", "--supplier", supplier, "--buyer", buyer, "--rule", "isbn-any", "--new", newFile,
                     "--common", common, "--common-side", "supplier"});
  // Under isbn-any tenPlain matches the buyer's thirteen-digit form and wrongCheck matches after
  // correction; noIsbn and c find no buyer match. The supplier's wrong check digits are wrongCheck
  // and c, the buyer's is b.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(common), tenPlain + "\r\n" + wrongCheck + "\r\n");
  EXPECT_EQ(ReadFile(newFile), noIsbn + "\r\n" + c + "\r\n");
  EXPECT_EQ(
      r.out,
      "利用双方MARC数据自动匹配查重完成!\n\n供应商记录共4条：采购方没有的2条，双方都有的2条。\n\n"
      "按ISBN号比较：供应商记录中校验位有误的2条（已按校正后的号码比较）、没有ISBN的1条（只与完全相同的记录重复）；"
      "采购方记录中校验位有误的1条、没有ISBN的0条。\n");
  // The specified ISBN rule sees three different books.
  EXPECT_EQ(Run({"check-marc", "--supplier", supplier, "--buyer", buyer, "--rule", "isbn", "--common", common}).code,
            0);
  // The common file is still rewritten and ends empty, since under the plain isbn rule the three
  // spellings differ.
  EXPECT_EQ(ReadFile(common), "");

  const std::string out = dir.File("dedup.iso");
  CliResult d = Run({"dedup-marc", supplier, out, "--rule", "isbn-any"});
  EXPECT_EQ(d.code, 0) << d.err;
  // Deduplicating the supplier file alone under isbn-any drops wrongCheck as a second copy of
  // tenPlain, while noIsbn stays.
  EXPECT_EQ(ReadFile(out), tenPlain + "\r\n" + noIsbn + "\r\n" + c + "\r\n");
  EXPECT_EQ(
      d.out,
      "MARC文件去重完成!\n\n原始记录共4条，写入去重后MARC文件3条。\n\n"
      "按ISBN号比较：原始记录中校验位有误的2条（已按校正后的号码比较）、没有ISBN的1条（只与完全相同的记录重复）。\n");
}

TEST_F(DupCommandsTest, CheckIsbnAnyFormComparesKeys) {
  WriteFile(dir.File("b.txt"), "978-7-5006-3772-1\r\n\r\nabc\r\n7-02-000220-X\r\n");
  WriteFile(dir.File("s.txt"), "7-5006-3772-1\r\n7500637721 \r\n702000220x\r\n\r\nabc\r\n9787536600010\r\n");
  CliResult r = Run({"check-isbn", "--buyer", dir.File("b.txt"), "--supplier", dir.File("s.txt"), "--new",
                     dir.File("n.txt"), "--common", dir.File("c.txt"), "--any-form"});
  EXPECT_EQ(r.code, 0) << r.err;
  // In any-form mode a trailing space and a lower-case x still match, but empty and non-ISBN lines
  // match nothing, not even the identical abc and empty lines in the buyer file; those two lines
  // per side are the counted ISBN-less ones.
  EXPECT_EQ(ReadFile(dir.File("c.txt")), "7-5006-3772-1\r\n7500637721 \r\n702000220x\r\n");
  EXPECT_EQ(ReadFile(dir.File("n.txt")), "\r\nabc\r\n9787536600010\r\n");
  EXPECT_EQ(
      r.out,
      "利用双方ISBN文件自动匹配查重完成!\n\n按ISBN号比较：供应方ISBN文件中校验位有误的0行（已按校正后的号码比较）、"
      "没有ISBN的2行（不与任何一行匹配）；采购方ISBN文件中校验位有误的0行、没有ISBN的2行。\n");
}
