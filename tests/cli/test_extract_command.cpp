// lumarin-cli extract
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "core/common.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

// Runs the extract command, which writes the supplier MARC records whose ISBNs appear in a list
// file, and checks record order, the summary, refusals, and matching ISBNs written in other forms.
// The with helper joins the shared options to per-case ones, so each case varies only --out and
// --order.
TEST(ExtractCommand, BothOrdersAndTheChecks) {
  TempDir dir;
  std::string a = MakeRecord({{"010", "  " + Sf('a', "7-1")}}), b = MakeRecord({{"010", "  " + Sf('a', "7-2")}});
  WriteFile(dir.File("s.iso"), a + "\r\n" + b + "\r\n");
  WriteFile(dir.File("l.txt"), "7-2\r\n7-1\r\n");
  std::vector<std::string> common = {"--supplier",      dir.File("s.iso"), "--isbns",
                                     dir.File("l.txt"), "--error-log",     dir.File("log.txt")};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"extract"};
    args.insert(args.end(), common.begin(), common.end());
    args.insert(args.end(), more.begin(), more.end());
    return RunCliWith(args);
  };
  CliResult marc = with({"--out", dir.File("m.iso")});
  EXPECT_EQ(marc.code, 0) << marc.err;
  // By default records come out in supplier-file order; --order isbn follows the list, which names
  // 7-2 first.
  EXPECT_EQ(ReadFile(dir.File("m.iso")), a + "\r\n" + b + "\r\n");
  EXPECT_NE(marc.out.find("共输出2条记录"), std::string::npos);
  EXPECT_EQ(with({"--out", dir.File("i.iso"), "--order", "isbn"}).code, 0);
  EXPECT_EQ(ReadFile(dir.File("i.iso")), b + "\r\n" + a + "\r\n");

  // Missing --out and missing --isbns are input errors with exit 1; an unknown order is a
  // command-line error with exit 2.
  CliResult noOut = with({});
  EXPECT_EQ(noOut.code, 1);
  EXPECT_EQ(noOut.err, "请指定你要输出的ISBN文件的文件名和路径！\n");
  CliResult noList = RunCliWith({"extract", "--supplier", dir.File("s.iso"), "--out", dir.File("x.iso")});
  EXPECT_EQ(noList.code, 1);
  EXPECT_EQ(noList.err, "请指定要采购的ISBN文件！\n");
  EXPECT_EQ(with({"--out", dir.File("x.iso"), "--order", "random"}).code, 2);
}

TEST(ExtractCommand, AnyFormMatchesAListInAnotherFormWithCounts) {
  TempDir dir;
  std::string a = MakeRecord({{"010", "  " + Sf('a', "978-7-5006-3772-1")}});
  std::string b = MakeRecord({{"010", "  " + Sf('a', "7-02-000220-X")}});
  WriteFile(dir.File("s.iso"), a + "\r\n" + b + "\r\n");
  // The list line carries a count after a space and gives the first book's ISBN in ten-digit form
  // without hyphens.
  WriteFile(dir.File("l.txt"), "7500637721 2\r\n");
  std::vector<std::string> args = {"extract",         "--supplier",      dir.File("s.iso"),
                                   "--isbns",         dir.File("l.txt"), "--out",
                                   dir.File("o.iso"), "--error-log",     dir.File("log.txt")};
  CliResult whole = RunCliWith(args);
  EXPECT_EQ(whole.code, 0) << whole.err;
  // Without --any-form nothing matches, so the output is either not made or empty.
  EXPECT_FALSE(FileExists(dir.File("o.iso")) && !ReadFile(dir.File("o.iso")).empty());
  args.push_back("--any-form");
  CliResult any = RunCliWith(args);
  EXPECT_EQ(any.code, 0) << any.err;
  // With --any-form only a matches; b is not on the list.
  EXPECT_EQ(ReadFile(dir.File("o.iso")), a + "\r\n");
  EXPECT_EQ(any.out,
            "供应商MARC数据输出完成！\n\n共输出1条记录\n\n按ISBN号比较：要采购的ISBN文件中校验位有误的0行"
            "（已按校正后的号码比较）、没有ISBN的0行（不与任何记录匹配）；供应商的MARC记录中校验位有误的0条、"
            "没有ISBN的0条。\n");
}
