// lumarin-cli import-buyer, export-isbn, tally and buyer: the same engine as
// the pages, the database named by --db and opened only when needed.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "cli_harness.h"
#include "core/common.h"
#include "data/main_data.h"
#include "support/damaged_database.h"
#include "support/file_database.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// Each test gets a fresh temporary folder holding a two-record buyer MARC file; the database path
// is only named here, so the first command that opens it creates it.
class PurchaseDataCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first record has an ISBN in 010a, a GBK title and 3 in 905f; the second has only a
    // title, which gives the row with no ISBN and the copy count of 1 seen in the buyer listings.
    WriteFile(marc, MakeRecord({{"010", "  " + Sf('a', "7-5006-3772-1")},
                                {"200", "1 " + Sf('a', Gbk("围城"))},
                                {"905", "  " + Sf('f', "3")}}) +
                        "\r\n" + MakeRecord({{"200", "1 " + Sf('a', Gbk("无号"))}}) + "\r\n");
  }
  // The test's database and error log are appended after the caller's arguments, so every run goes
  // through this test's folder.
  CliResult Run(std::vector<std::string> args) {
    args.insert(args.end(), {"--db", db, "--error-log", dir.File("ErrorLog.txt")});
    return RunCliWith(args);
  }
  // dir is declared before marc and db, and members are initialised in declaration order, so their
  // initialisers can already call dir.File.
  TempDir dir;
  std::string marc = dir.File("buyer.iso"), db = dir.File("lumdata.mdb");
};

TEST_F(PurchaseDataCommandTest, ImportAsksBeforeAddingToRowsAndYesAppends) {
  CliResult r = Run({"import-buyer", marc, "--copies-field", "905f"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "采购方MARC数据导入完成！\n\n共导入 2 条记录\n");
  // Rows already exist, so without --yes the import prints its question to stderr, answers no and
  // exits 1, leaving the 2 rows as they were.
  r = Run({"import-buyer", marc});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "已存在采购方MARC数据  2条\n\n本次将导入2条数据\n\n\n是否继续导入？\n-> no\n");
  // A fixed --copies applies to every record, even a negative one, so --yes appends rows 3 and 4,
  // each with -3.
  r = Run({"import-buyer", marc, "--copies", "-3", "--yes"});
  EXPECT_EQ(r.code, 0) << r.err;
  r = Run({"buyer", "list"});
  EXPECT_EQ(r.out,
            "序号\t书名\tISBN\t复本\n"
            "1\t围城\t7-5006-3772-1\t3\n"
            "2\t无号\t\t1\n"
            "3\t围城\t7-5006-3772-1\t-3\n"
            "4\t无号\t\t-3\n");
  // --copies and --copies-field together are a command-line error, exit 2.
  EXPECT_EQ(Run({"import-buyer", marc, "--copies", "2", "--copies-field", "905f"}).code, 2);
}

TEST_F(PurchaseDataCommandTest, AnImportedHoldingIsFoundByTheScanInAnyFormAndClearedWithBuyer) {
  ASSERT_EQ(Run({"import-buyer", marc}).code, 0);
  // With --convert any, both the hyphenated ISBN-13 and the bare ISBN-10 match the imported
  // 7-5006-3772-1.
  CliResult r =
      RunCliWith({"--db", db, "scan", "--mode", "reminder", "--convert", "any"}, "978-7-5006-3772-1\n7500637721\n");
  EXPECT_EQ(r.out, "围城, 已有\n围城, 已有\n");
  ASSERT_EQ(Run({"buyer", "clear"}).code, 0);
  r = RunCliWith({"--db", db, "scan", "--mode", "reminder", "--convert", "any"}, "978-7-5006-3772-1\n");
  EXPECT_EQ(r.out, "9787500637721  没找到！\n");
}

TEST_F(PurchaseDataCommandTest, ExportIsbnFromTheFileThenFromTheTable) {
  const std::string out = dir.File("isbn.txt");
  EXPECT_EQ(Run({"export-isbn", out}).err, "请指定MARC数据文件\n");
  CliResult r = Run({"export-isbn", out, "--marc", marc});
  EXPECT_EQ(r.code, 0) << r.err;
  // One line per record; the second record has no ISBN, so it gives an empty line.
  EXPECT_EQ(ReadFile(out), "7-5006-3772-1\r\n\r\n");
  Run({"import-buyer", marc});
  Run({"buyer", "set", "4"});
  // The table holds 4 copies of each row, yet the file matches the one made from the MARC file:
  // the copy count does not repeat lines.
  r = Run({"export-isbn", out});
  EXPECT_EQ(r.out, "将本系统数据库中的ISBN导出完成!\n");
  EXPECT_EQ(ReadFile(out), "7-5006-3772-1\r\n\r\n");
}

// On an empty tally, export still prints its completion message but neither export writes a file.
TEST_F(PurchaseDataCommandTest, AnEmptyTallyWritesNothing) {
  EXPECT_EQ(Run({"tally", "list"}).out, "序号\tISBN\t采购数量\t时间\n");
  EXPECT_EQ(Run({"tally", "export-text", dir.File("t.txt")}).out, "");  // the page does nothing then
  EXPECT_FALSE(FileExists(dir.File("t.txt")));
  EXPECT_EQ(Run({"tally", "export", dir.File("e.txt")}).out, "导出完成!\n");
  EXPECT_FALSE(FileExists(dir.File("e.txt")));
  EXPECT_EQ(Run({"tally", "clear"}).out, "");  // an empty table is not cleared, no box
}

// Three separate rows, two of them spellings of one ISBN-10. Trace: adjust -1 takes each row to 0,
// set 2 puts the remaining rows at 2, and delete 2 removes the bare 7500637721. Rows keep their
// numbers, so the listing shows 1 and 3.
TEST_F(PurchaseDataCommandTest, TallyMaintenanceAndExports) {
  {
    // Rows as the scanning page leaves them.
    FixedClock clock({2026, 3, 4, 5, 6, 7});
    TMainData data(db, clock);
    for (const char* isbn : {"7-5006-3772-1", "7500637721", "9787020002207"}) data.AddToTally(isbn, 1);
  }
  EXPECT_EQ(Run({"tally", "adjust", "-1"}).code, 0);
  EXPECT_EQ(Run({"tally", "set", "2"}).code, 0);
  EXPECT_EQ(Run({"tally", "delete", "2"}).code, 0);
  CliResult r = Run({"tally", "delete", "2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "没有序号为2的现采数据\n");
  EXPECT_EQ(Run({"tally", "list"}).out,
            "序号\tISBN\t采购数量\t时间\n"
            "1\t7-5006-3772-1\t2\t2026-03-04 05:06:07\n"
            "3\t9787020002207\t2\t2026-03-04 05:06:07\n");
  EXPECT_EQ(Run({"tally", "export", dir.File("a.txt"), "--with-copies"}).out, "导出完成!\n");
  EXPECT_EQ(ReadFile(dir.File("a.txt")), "7-5006-3772-1 2\r\n9787020002207 2\r\n");
  EXPECT_EQ(Run({"tally", "export-text", dir.File("b.txt")}).code, 0);
  EXPECT_EQ(ReadFile(dir.File("b.txt")), "7-5006-3772-1  2\r\n9787020002207  2\r\n");
  // Taking 2 off leaves both rows at 0; delete-zero removes them, so clear finds an empty table
  // and prints nothing.
  EXPECT_EQ(Run({"tally", "adjust", "-2"}).code, 0);
  EXPECT_EQ(Run({"tally", "delete-zero"}).code, 0);
  EXPECT_EQ(Run({"tally", "clear"}).out, "");
  // 99999999999 does not fit an int, so it is a command-line error.
  EXPECT_EQ(Run({"tally", "set", "99999999999"}).code, 2);
}

TEST_F(PurchaseDataCommandTest, ATypoInANumberIsAWrongCommandLineAndChangesNothing) {
  ASSERT_EQ(Run({"import-buyer", marc, "--copies-field", "905f"}).code, 0);
  {
    FixedClock clock({2026, 3, 4, 5, 6, 7});
    TMainData(db, clock).AddToTally("7-5006-3772-1", 4);
  }
  // 2147483648 is one past the int maximum and -2147483649 one below the minimum; 0 and negative
  // row numbers are also refused.
  const std::vector<std::vector<std::string>> wrong = {
      {"tally", "set", "5x"},
      {"tally", "set", "abc"},
      {"tally", "set", ""},
      {"tally", "set", " 5"},
      {"tally", "set", "0x10"},
      {"tally", "set", "1e3"},
      {"tally", "set", "+"},
      {"tally", "set", "2147483648"},
      {"tally", "adjust", "-2147483649"},
      {"tally", "adjust", "1.5"},
      {"buyer", "set", "O"},
      {"buyer", "adjust", "--1"},
      {"tally", "delete", "99999999999999999999"},
      {"tally", "delete", "0"},
      {"tally", "delete", "-1"},
      {"import-buyer", marc, "--copies", "abc", "--yes"},
      {"check-marc", "--supplier", marc, "--buyer", marc, "--rule", "fields", "--min", "3x"},
      {"dedup-marc", marc, dir.File("d.iso"), "--min", "0"},
  };
  for (const auto& args : wrong) {
    CliResult r = Run(args);
    EXPECT_EQ(r.code, 2) << args[0] << " " << args[1] << " " << args[2] << "\n" << r.err;
  }
  // Every refused run left the rows and the output file untouched.
  EXPECT_EQ(Run({"tally", "list"}).out, "序号\tISBN\t采购数量\t时间\n1\t7-5006-3772-1\t4\t2026-03-04 05:06:07\n");
  EXPECT_EQ(Run({"buyer", "list"}).out, "序号\t书名\tISBN\t复本\n1\t围城\t7-5006-3772-1\t3\n2\t无号\t\t1\n");
  EXPECT_FALSE(FileExists(dir.File("d.iso")));
  // The whole range is taken, with either sign.
  for (const char* n : {"+7", "-2147483648", "2147483647"}) EXPECT_EQ(Run({"buyer", "set", n}).code, 0) << n;
  EXPECT_EQ(Run({"buyer", "list"}).out,
            "序号\t书名\tISBN\t复本\n1\t围城\t7-5006-3772-1\t2147483647\n2\t无号\t\t2147483647\n");
}

// isbn-list never opens the database, so the file stays absent until buyer list opens it.
TEST_F(PurchaseDataCommandTest, ACommandWithoutTheDatabaseNeverCreatesIt) {
  CliResult r = Run({"isbn-list", marc, dir.File("list.txt")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(FileExists(db));
  EXPECT_EQ(Run({"buyer", "list"}).code, 0);
  EXPECT_TRUE(FileExists(db));
}

}  // namespace

// A database that cannot be read fails the listing before anything is
// printed: no column titles above the error.
TEST_F(PurchaseDataCommandTest, AListingOfABadDatabasePrintsNothingBeforeItsError) {
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"no database at all", [&] { WriteFile(db, std::string(4096, 'x')); }},
      {"the tables' pages damaged",
       [&] {
         FixedClock clock{LocalDateTime{2026, 3, 4, 5, 6, 7}};
         {
           TMainData data(db, clock);
           data.AppendRecordRow(Gbk("围城"), "7-5006-3772-1", 1, "rec");
           data.AddToTally("7-5006-3772-1", 1);
         }
         // Real rows are written first, then the root pages of the buyer and locale tables are
         // garbled.
         lumarin::testing::DamageRootPage(db, "buyer", lumarin::testing::PageDamage::Garbled);
         lumarin::testing::DamageRootPage(db, "locale", lumarin::testing::PageDamage::Garbled);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a file, so the damaged case builds a fresh database before damaging
    // it.
    std::remove(db.c_str());
    c.make();
    for (const char* table : {"tally", "buyer"}) {
      SCOPED_TRACE(table);
      const CliResult r = Run({table, "list"});
      EXPECT_EQ(r.code, 1);
      // Nothing on stdout means no column titles came before the failure; stderr names the
      // database path.
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(db), std::string::npos) << r.err;
    }
  }
}
