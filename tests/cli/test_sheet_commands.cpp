// lumarin-cli check-sheet, to-sheet and from-sheet on real workbook files.
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "core/common.h"
#include "features/sheet_to_marc.h"
#include "sheet/workbook_files.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"
#include "support/workbook_rows.h"

using namespace lumarin;

namespace {

using Rows = std::vector<std::vector<std::string>>;

class SheetCommandsTest : public ::testing::Test {
 protected:
  CliResult Run(std::vector<std::string> args) {
    // The log and database options go after the caller's arguments, so each run keeps its error
    // log and database inside the temp dir.
    args.insert(args.end(), {"--error-log", dir.File("ErrorLog.txt"), "--db", dir.File("lumdata.mdb")});
    return RunCliWith(args);
  }
  void WriteBook(const std::string& path, const Rows& utf8Rows) { WriteWorkbookRows(path, utf8Rows, &store); }
  // Finds the sheet by name, then copies its whole used range into UTF-8 rows. If no sheet
  // matches, it records a non-fatal failure and returns no rows, so the caller's EXPECT_EQ fails
  // too, on an empty table.
  Rows SheetOf(const std::string& path, const std::string& utf8Sheet) {
    auto book = store.OpenWorkbook(path);
    for (int s = 0; s < book->SheetCount(); ++s) {
      // Sheet names in the book are GBK, so the UTF-8 name the test gives is converted before
      // comparing.
      if (book->SheetName(s) != Gbk(utf8Sheet)) continue;
      const SheetRange used = book->ReadUsedRange(s);
      Rows rows;
      // Both bounds are inclusive. For example, firstRow 1 and lastRow 3 give three rows, each as
      // wide as the used columns.
      for (int64_t r = used.firstRow; r <= used.lastRow; ++r) {
        rows.emplace_back();
        for (int64_t c = used.firstColumn; c <= used.lastColumn; ++c)
          rows.back().push_back(GbkToUtf8(book->ReadCell(s, r, c)));
      }
      return rows;
    }
    ADD_FAILURE() << "no sheet " << utf8Sheet;
    return {};
  }
  TempDir dir;
  FileWorkbookStore store;
};

// The buyer has ISBN 1 and 2 and the supplier has 2 and 3, compared on both pairs. Only row 2 is
// on both sides, so it is the only row that gets the 对方已有 mark.
TEST_F(SheetCommandsTest, CheckSheetWritesTheResultAndTheMarkedSources) {
  WriteBook(dir.File("b.xlsx"), {{"ISBN", "书名"}, {"1", "A"}, {"2", "B"}});
  WriteBook(dir.File("s.xlsx"), {{"ISBN", "题名"}, {"2", "B"}, {"3", "C"}});
  CliResult r = Run({"check-sheet", "--buyer", dir.File("b.xlsx"), "--supplier", dir.File("s.xlsx"), "--pair",
                     "ISBN=ISBN", "--pair", "书名=题名", "--result", dir.File("r.xlsx"), "--mark-sources"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("利用双方EXCEL文件自动匹配查重完成!"), std::string::npos);
  EXPECT_EQ(SheetOf(dir.File("r.xlsx"), "双方都有（采购方）"),
            (Rows{{"ISBN", "书名", "标记"}, {"2", "B", "对方已有"}}));
  // The supplier-only sheet keeps the supplier's header 题名 and leaves the mark cell empty.
  EXPECT_EQ(SheetOf(dir.File("r.xlsx"), "采购方没有供应方有"), (Rows{{"ISBN", "题名", "标记"}, {"3", "C", ""}}));
  // With --mark-sources the supplier workbook itself changes. It gains a sheet listing every
  // supplier row, with only the shared row marked.
  EXPECT_EQ(SheetOf(dir.File("s.xlsx"), "加了标记之后的表"),
            (Rows{{"ISBN", "题名", "标记"}, {"2", "B", "对方已有"}, {"3", "C", ""}}));
}

// "--pair ISBN=ISBN:isbn": that pair compares ISBN keys, the other one texts.
TEST_F(SheetCommandsTest, CheckSheetComparesAPairByIsbnKey) {
  // A wrong check digit on the buyer side, a cell without a code on the supplier side.
  WriteBook(dir.File("b.xlsx"), {{"ISBN", "书名"}, {"978-7-5006-3772-1", "围城"}, {"7-02-000220-7", "活着"}});
  // The buyer's 7-02-000220-7 has the wrong check digit. Its first nine digits weigh to 100, which
  // is 1 mod 11, so the check should be X. Once corrected it equals the supplier's 702000220x, but
  // the titles differ, so that row still fails the 书名=题名 pair.
  WriteBook(dir.File("s.xlsx"),
            {{"ISBN", "题名"}, {"7500637721", "围城"}, {"702000220x", "活着（新版）"}, {"无", "边城"}});
  // As a plain text pair, 978-7-5006-3772-1 and 7500637721 differ, so nothing lands on both sides.
  // With the :isbn suffix they are the same key, so 围城 matches on both pairs.
  for (const char* pair : {"ISBN=ISBN", "ISBN=ISBN:isbn"}) {
    SCOPED_TRACE(pair);
    CliResult r = Run({"check-sheet", "--buyer", dir.File("b.xlsx"), "--supplier", dir.File("s.xlsx"), "--pair", pair,
                       "--pair", "书名=题名", "--result", dir.File("r.xlsx")});
    ASSERT_EQ(r.code, 0) << r.err;
    const Rows both = SheetOf(dir.File("r.xlsx"), "双方都有（供应方）");
    const std::string tally =
        "按ISBN号比较：采购方表中校验位有误的1格（已按校正后的号码比较）、没有ISBN的0格（与任何格子都不相同）；"
        "供应方表中校验位有误的0格、没有ISBN的1格。";
    if (std::string(pair) == "ISBN=ISBN") {
      EXPECT_EQ(both, (Rows{{"ISBN", "题名", "标记"}}));
      EXPECT_EQ(r.out.find("按ISBN号比较"), std::string::npos);
    } else {
      EXPECT_EQ(both, (Rows{{"ISBN", "题名", "标记"}, {"7500637721", "围城", "对方已有"}}));
      // The tally follows the line ending in 行。 and a blank line. Its counts follow the data: one
      // corrected buyer cell, and the supplier's 无 as its one cell without an ISBN.
      EXPECT_NE(r.out.find("行。\n\n" + tally + "\n"), std::string::npos) << r.out;
    }
  }
}

// A malformed --pair is a usage error (exit 2). Every other case here is a run-time refusal (exit
// 1) that names the problem on stderr.
TEST_F(SheetCommandsTest, CheckSheetRefusals) {
  WriteBook(dir.File("b.xlsx"), {{"ISBN"}, {"1"}});
  WriteBook(dir.File("b2.xlsx"), {{"ISBN"}, {"2"}});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a pair without =", {"--pair", "ISBN"}, 2, "需要"},
      {"no supplier",
       {"--buyer", dir.File("b.xlsx"), "--pair", "ISBN=ISBN", "--result", "r.xlsx"},
       1,
       "请指定供应方文件!"},
      {"a missing workbook", {"--buyer", dir.File("none.xls")}, 1, "请确定该文件是否存在"},
      {"no output",
       {"--buyer", dir.File("b.xlsx"), "--supplier", dir.File("b2.xlsx"), "--pair", "ISBN=ISBN"},
       1,
       "请指定查重结果"},
      {"a pair naming no column",
       {"--buyer", dir.File("b.xlsx"), "--supplier", dir.File("b2.xlsx"), "--pair", "题名=ISBN", "--result",
        dir.File("r.xlsx")},
       1,
       "采购方表中没有名为“题名”的列!"},
      {"one workbook on both sides",
       {"--buyer", dir.File("b.xlsx"), "--supplier", dir.File("b.xlsx"), "--pair", "ISBN=ISBN", "--result",
        dir.File("r.xlsx")},
       1,
       "采购方和供应方不能是同一个EXCEL文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"check-sheet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliResult r = Run(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // None of the refused runs may create the result workbook in the temp dir.
  EXPECT_FALSE(store.Exists(dir.File("r.xlsx")));
}

TEST_F(SheetCommandsTest, ToSheetFromFieldsOrAMappingFile) {
  WriteFile(dir.File("in.iso"),
            MakeRecord({{"010", "  " + Sf('a', "7-5006-3772-1")}, {"200", "1 " + Sf('a', Gbk("围城"))}}) + "\r\n");
  CliResult r =
      Run({"to-sheet", dir.File("in.iso"), dir.File("a.xlsx"), "--field", "200a=书名", "--field", "010a=ISBN"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("共1条"), std::string::npos);
  EXPECT_EQ(SheetOf(dir.File("a.xlsx"), "Sheet1"), (Rows{{"书名", "ISBN"}, {"围城", "7-5006-3772-1"}}));

  WriteFile(dir.File("map.txt"), "2,3\r\ncw 0,113\r\ncw 1,187\r\n0,1,010a\r\n1,1," + Gbk("书号") + "\r\n");
  r = Run({"to-sheet", dir.File("in.iso"), dir.File("b.xlsx"), "--map", dir.File("map.txt")});
  ASSERT_EQ(r.code, 0) << r.err;
  // With this mapping file the sheet gets one column, headed 书号, holding the 010a value.
  EXPECT_EQ(SheetOf(dir.File("b.xlsx"), "Sheet1"), (Rows{{"书号"}, {"7-5006-3772-1"}}));

  // A malformed tag such as 20a, or --map together with --field, is a usage error. No fields at
  // all, or a map that cannot be opened, is refused at run time. None of these runs writes c.xlsx.
  EXPECT_EQ(Run({"to-sheet", dir.File("in.iso"), dir.File("c.xlsx"), "--field", "20a=x"}).code, 2);
  EXPECT_EQ(
      Run({"to-sheet", dir.File("in.iso"), dir.File("c.xlsx"), "--map", dir.File("map.txt"), "--field", "200a=x"}).code,
      2);
  r = Run({"to-sheet", dir.File("in.iso"), dir.File("c.xlsx")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("请设置要输出的MARC字段，和对应在EXCEL表格中的表头名称！"), std::string::npos);
  r = Run({"to-sheet", dir.File("in.iso"), dir.File("c.xlsx"), "--map", dir.File("none.txt")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Cannot open file " + dir.File("none.txt")), std::string::npos);
  EXPECT_FALSE(store.Exists(dir.File("c.xlsx")));
}

TEST_F(SheetCommandsTest, FromSheetByProposalOrByColumn) {
  // The third row is two empty cells, and it is the one blank row the output reports as skipped.
  WriteBook(dir.File("books.xlsx"), {{"ISBN", "书名", "出版日期"}, {"7500637721", "T", "2006.5"}, {"", ""}});
  // Without --field the command proposes the columns itself and suggests on stderr that they be
  // named. The digits 7500637721 come out hyphenated in $a and the --org text goes into $b.
  CliResult r = Run({"from-sheet", dir.File("books.xlsx"), dir.File("a.iso"), "--org", "某馆"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("建议指定"), std::string::npos);
  EXPECT_NE(r.out.find("共1条记录"), std::string::npos);
  EXPECT_NE(r.out.find("跳过了1个空行"), std::string::npos);
  const std::string a = ReadFile(dir.File("a.iso"));
  EXPECT_NE(a.find("\x1F"
                   "a7-5006-3772-1"),
            std::string::npos);
  EXPECT_NE(a.find("\x1F"
                   "b" +
                   Gbk("某馆")),
            std::string::npos);
  EXPECT_NE(a.find("d2006    ekm"), std::string::npos);

  // Columns can be named by letter (B) or by number (1). With --first-row the header row is read
  // as data, so two records come out, and the first has 书名 as its title.
  r = Run({"from-sheet", dir.File("books.xlsx"), dir.File("b.iso"), "--field", "B=200a", "--field", "1=010a",
           "--first-row"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("共2条记录"), std::string::npos);
  const std::string b = ReadFile(dir.File("b.iso"));
  EXPECT_NE(b.find("\x1F"
                   "a" +
                   Gbk("书名")),
            std::string::npos);

  // 2000 is no tag-plus-subfield code, so it is a usage error. A run without 200a, or with a
  // missing workbook, is refused at run time. None of these runs creates c.iso.
  EXPECT_EQ(Run({"from-sheet", dir.File("books.xlsx"), dir.File("c.iso"), "--field", "B=2000"}).code, 2);
  r = Run({"from-sheet", dir.File("books.xlsx"), dir.File("c.iso"), "--field", "A=010a"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("必需指定书名字段200a！"), std::string::npos);
  r = Run({"from-sheet", dir.File("none.xlsx"), dir.File("c.iso")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("请指定原始EXCEL文件。"), std::string::npos);
  EXPECT_FALSE(FileExists(dir.File("c.iso")));
}

}  // namespace
