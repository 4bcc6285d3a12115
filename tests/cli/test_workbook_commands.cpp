// lumarin-cli convert-isbn-sheet and tally export-sheet: the workbook jobs of
// two pages from the command line.
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "core/common.h"
#include "data/main_data.h"
#include "sheet/workbook_files.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

class WorkbookCommandTest : public ::testing::Test {
 protected:
  // Sheet 0 gets a header row, a 10-digit ISBN and the ISSN-form code 1234-5679.
  void SetUp() override {
    MemoryWorkbook book;
    const char* rows[][2] = {{"书名", "ISBN"}, {"围城", "7500637721"}, {"期刊", "1234-5679"}};
    // Rows and columns start at 1 here, hence r + 1 and c + 1.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 2; ++c) book.SetCell(0, r + 1, c + 1, Gbk(rows[r][c]));
    FileWorkbookStore().SaveWorkbook(book, in);
  }
  CliResult Run(std::vector<std::string> args) {
    args.insert(args.end(), {"--db", dir.File("lumdata.mdb"), "--error-log", dir.File("ErrorLog.txt")});
    return RunCliWith(args);
  }
  // Reads one column from row 1 down to the last used row, converted to UTF-8.
  std::vector<std::string> Column(const std::string& path, int sheet, int column) {
    auto book = FileWorkbookStore().OpenWorkbook(path);
    std::vector<std::string> out;
    for (int64_t r = 1; r <= book->ReadUsedRange(sheet).lastRow; ++r)
      out.push_back(GbkToUtf8(book->ReadCell(sheet, r, column)));
    return out;
  }
  TempDir dir;
  std::string in = dir.File("in.xlsx");
};

TEST_F(WorkbookCommandTest, ConvertsTheNamedColumnIntoANewWorkbookAndTheSource) {
  CliResult r = Run(
      {"convert-isbn-sheet", in, "--column", "2", "--form", "ean13", "--out", dir.File("out.xlsx"), "--mark-source"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "转换完成!\n");
  // With ean13, 7500637721 becomes 9787500637721 and 1234-5679 becomes 9771234567003. The result
  // fills column 3 of the new workbook. With --mark-source it also fills column 3 of the source's
  // second sheet, while the source's own column 2 stays as it was.
  const std::vector<std::string> want = {"转换后的ISBN", "9787500637721", "9771234567003"};
  EXPECT_EQ(Column(dir.File("out.xlsx"), 0, 3), want);
  EXPECT_EQ(Column(in, 1, 3), want);
  EXPECT_EQ(Column(in, 0, 2), (std::vector<std::string>{"ISBN", "7500637721", "1234-5679"}));
}

TEST_F(WorkbookCommandTest, RefusalsAndFailuresExitOneNamingTheFile) {
  // page.xls holds HTML rather than a workbook. taken.xlsx is an existing file whose bytes must
  // survive.
  WriteFile(dir.File("page.xls"), "<html><table><tr><td>7500637721</td></tr></table></html>");
  WriteFile(dir.File("taken.xlsx"), "someone else's file");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"convert-isbn-sheet", dir.File("none.xls"), "--out", dir.File("o.xlsx")},
       "找不到'" + dir.File("none.xls") + "'文件，请确定该文件是否存在？！\n"},
      {{"convert-isbn-sheet", in}, "请指定转换后的结果\n\n是输出到文件，还是保存到原文件!\n"},
      {{"convert-isbn-sheet", in, "--column", "3", "--out", dir.File("o.xlsx")}, "请将表格焦点指向ISBN所在的列！\n"},
      {{"convert-isbn-sheet", dir.File("page.xls"), "--out", dir.File("o.xlsx")},
       "Excel OLE server not found\n文件“" + dir.File("page.xls") +
           "”不是EXCEL工作簿：这是网页或XML表格，请先用EXCEL打开并另存为EXCEL工作簿.\n"},
      {{"convert-isbn-sheet", in, "--out", dir.File("taken.xls")},
       "Excel OLE server not found\n文件“" + dir.File("taken.xlsx") + "”已经存在，没有覆盖它.\n"},
  };
  // Asking for taken.xls makes the command target taken.xlsx, which exists, so it refuses. Each
  // case compares the whole stderr text.
  for (const auto& c : cases) {
    CliResult r = Run(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(FileExists(dir.File("o.xlsx")));
  EXPECT_EQ(ReadFile(dir.File("taken.xlsx")), "someone else's file");
}

TEST_F(WorkbookCommandTest, TallyExportSheetWritesTheFourColumns) {
  {
    FixedClock clock({2026, 3, 4, 5, 6, 7});
    TMainData data(dir.File("lumdata.mdb"), clock);
    data.AddToTally("7500637721", 2);
    data.AddToTally("0201633612", 1);
  }
  CliResult r = Run({"tally", "export-sheet", dir.File("t.xls")});
  ASSERT_EQ(r.code, 0) << r.err;
  // Asked for t.xls, the command saves t.xlsx and says so. A second export then finds t.xlsx and
  // refuses to overwrite it.
  EXPECT_EQ(r.out, "导出完成!\n工作簿已按.xlsx格式保存为“" + dir.File("t.xlsx") + "”\n");
  EXPECT_EQ(Column(dir.File("t.xlsx"), 0, 1), (std::vector<std::string>{"序号", "1", "2"}));
  // Column 4 holds the fixed clock's time for every row; column 1 numbers the rows from 1.
  EXPECT_EQ(Column(dir.File("t.xlsx"), 0, 4),
            (std::vector<std::string>{"时间", "2026-03-04 05:06:07", "2026-03-04 05:06:07"}));
  r = Run({"tally", "export-sheet", dir.File("t.xls")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Excel无法启动！\n文件“" + dir.File("t.xlsx") + "”已经存在，没有覆盖它.\n");
}

}  // namespace
