// The workbook jobs of the ISBN conversion page and the maintenance page:
// input checks, the cells they write, and where the workbooks go.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/common.h"
#include "data/main_data.h"
#include "features/isbn_sheet_convert.h"
#include "features/tally_sheet_export.h"
#include "features/workbook_job.h"
#include "sheet/workbook_files.h"
#include "support/file_database.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// Builds the table the same way as the grids in the other file; each table here has two columns.
SheetGrid Table(std::initializer_list<std::vector<std::string>> rows) {
  SheetGrid g;
  for (const auto& r : rows) g.AppendRow(r);
  return g;
}

// Reads one one-based column over the rows of the sheet's used range, turning each GBK cell into
// UTF-8 so expectations can be UTF-8 literals. A column outside the used columns reads as empties.
std::vector<std::string> Column(const Workbook& book, int sheet, int64_t column) {
  std::vector<std::string> out;
  SheetRange used = book.ReadUsedRange(sheet);
  for (int64_t r = used.firstRow; r <= used.lastRow; ++r) out.push_back(GbkToUtf8(book.ReadCell(sheet, r, column)));
  return out;
}

// Each test gets its own temporary folder, a TestContext rooted there and an empty in-memory
// store. The five-row table has a header, a ten-digit ISBN, an ISSN, a code differing from the
// ISBN only in its last digit, and five Chinese characters in the ISBN column.
class IsbnSheetTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestContext tc{dir.path()};
  MemoryWorkbookStore store;
  SheetGrid table = Table({{Gbk("书名"), "ISBN"},
                           {Gbk("红楼梦"), "7500637721"},
                           {Gbk("期刊"), "1234-5679"},
                           {Gbk("错的"), "7500637722"},
                           {Gbk("五个汉字啊"), Gbk("五个汉字啊")}});
};

// Each case fails exactly one check. The first is an all-empty 5 by 5 table. The second has no
// marking and a blank-only target, so no output is chosen. The third has column 2, one past the
// table's last zero-based column. Each refusal is a Warning, leaves the table's width alone, and
// comes before any busy state, as busyEntered stays 0.
TEST_F(IsbnSheetTest, InputsAreCheckedInPageOrder) {
  IsbnSheetConvertSettings s;
  s.sourceBook = dir.File("in.xlsx");
  struct Case {
    const char* name;
    SheetGrid table;
    bool mark;
    std::string target;
    int64_t column;
    const char* message;
  };
  const Case cases[] = {
      {"no table", SheetGrid(5, 5), true, dir.File("out.xlsx"), 1, "请指定带有ISBN列的EXCEL文件!"},
      {"no output", table, false, " ", 1, "请指定转换后的结果\n\n是输出到文件，还是保存到原文件!"},
      {"column outside", table, true, "", 2, "请将表格焦点指向ISBN所在的列！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.markSource = c.mark;
    s.targetBook = c.target;
    SheetGrid t = c.table;
    tc.shell.messages.clear();
    EXPECT_EQ(RunIsbnSheetConversion(tc.ctx, store, s, &t, c.column), JobOutcome::Refused);
    EXPECT_EQ(tc.shell.LastText(), c.message);
    EXPECT_EQ(tc.shell.messages.back().style, MessageStyle::Warning);
    EXPECT_EQ(t.columnCount(), c.table.columnCount());
  }
  EXPECT_EQ(tc.shell.busyEntered, 0);
}

// Both in.xls and in.xlsx exist, and db-link.xlsx is a hard link to the database, so only a check
// by file identity, not by name, can catch it. After all the refusals, in.xlsx still has one
// sheet, the database still reads "db" and no error log has been created.
TEST_F(IsbnSheetTest, NoWorkbookWrittenIsTheSourceTheDatabaseOrTheLog) {
  store.Put(dir.File("in.xls"), MemoryWorkbook());
  store.Put(dir.File("in.xlsx"), MemoryWorkbook());
  WriteFile(tc.ctx.databasePath, "db");
  ASSERT_EQ(link(tc.ctx.databasePath.c_str(), dir.File("db-link.xlsx").c_str()), 0);
  struct Case {
    const char* name;
    std::string source;
    bool mark;
    std::string target;
    std::string message;  // UTF-8
  };
  const std::string onSource = "不能是原EXCEL文件，请另选一个文件。";
  // With markSource set, the .xls source is saved as in.xlsx, so naming in.xlsx as the target
  // clashes. A "/./" spelling of the source must also be recognised, and each message quotes the
  // target as it was typed.
  const Case cases[] = {
      {"the .xlsx the marked .xls goes to", dir.File("in.xls"), true, dir.File("in.xlsx"),
       "转换后的EXCEL文件“" + dir.File("in.xlsx") + "”" + onSource},
      {"the source spelt otherwise", dir.File("in.xlsx"), false, dir.path() + "/./in.xlsx",
       "转换后的EXCEL文件“" + dir.path() + "/./in.xlsx”" + onSource},
      {"the marked source itself", dir.File("in.xlsx"), true, dir.File("in.xlsx"),
       "转换后的EXCEL文件“" + dir.File("in.xlsx") + "”" + onSource},
      {"the database by a hard link", dir.File("in.xlsx"), false, dir.File("db-link.xlsx"),
       "输出文件“" + dir.File("db-link.xlsx") + "”不能是本系统的数据库文件，请另选一个文件。"},
      {"the error log", dir.File("in.xlsx"), false, tc.ctx.errorLogPath,
       "输出文件“" + tc.ctx.errorLogPath + "”不能是错误日志文件，请另选一个文件。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IsbnSheetConvertSettings s;
    s.sourceBook = c.source;
    s.markSource = c.mark;
    s.targetBook = c.target;
    SheetGrid t = table;
    EXPECT_EQ(RunIsbnSheetConversion(tc.ctx, store, s, &t, 1), JobOutcome::Refused);
    EXPECT_EQ(tc.shell.LastText(), c.message);
    EXPECT_EQ(t.columnCount(), table.columnCount());
    EXPECT_EQ(store.Find(dir.File("in.xlsx"))->SheetCount(), 1);
  }
  EXPECT_EQ(tc.shell.busyEntered, 0);
  EXPECT_EQ(ReadFile(tc.ctx.databasePath), "db");
  EXPECT_FALSE(FileExists(tc.ctx.errorLogPath));
}

// With the Ean13 form, the ISBN becomes 9787500637721 and the ISSN 9771234567003, while the
// mismatched code and the Chinese text are copied unchanged. The result is zero-based column 2,
// read as one-based column 3. The marked .xls is saved as in.xlsx, keeping sheet 0 and adding a
// 转换后的表 sheet. busyDepth 0 and a hidden progress bar show the busy state was left.
TEST_F(IsbnSheetTest, ConvertsTheColumnIntoANewOneAndSavesBothWorkbooks) {
  MemoryWorkbook source;
  source.SetCell(0, 1, 1, "keep");
  store.Put(dir.File("in.xls"), source);
  IsbnSheetConvertSettings s;
  s.sourceBook = dir.File("in.xls");
  s.markSource = true;
  s.targetBook = dir.File("out.xlsx");
  s.form = IsbnTargetForm::Ean13;
  IsbnSheetConvertReport report;
  ASSERT_EQ(RunIsbnSheetConversion(tc.ctx, store, s, &table, 1, &report), JobOutcome::Done);
  EXPECT_EQ(report.resultColumn, 2);
  const std::vector<std::string> want = {"转换后的ISBN", "9787500637721", "9771234567003", "7500637722", "五个汉字啊"};
  const MemoryWorkbook* out = store.Find(dir.File("out.xlsx"));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Column(*out, 0, 3), want);
  const MemoryWorkbook* marked = store.Find(dir.File("in.xlsx"));  // the .xls itself is not written
  ASSERT_NE(marked, nullptr);
  EXPECT_EQ(marked->ReadCell(0, 1, 1), "keep");
  EXPECT_EQ(GbkToUtf8(marked->SheetName(1)), "转换后的表");
  EXPECT_EQ(Column(*marked, 1, 3), want);
  EXPECT_EQ(tc.shell.LastText(), "转换完成!\n工作簿已按.xlsx格式保存为“" + dir.File("in.xlsx") + "”");
  EXPECT_EQ(tc.shell.busyDepth, 0);
  EXPECT_FALSE(tc.shell.progressVisible);

  // A second run appends a second result column, read from the column given.
  ASSERT_EQ(
      RunIsbnSheetConversion(tc.ctx, store,
                             {dir.File("in.xls"), dir.File("out.xlsx"), false, IsbnTargetForm::Hyphenated}, &table, 2),
      JobOutcome::Done);
  // The second run reads column 2, the first result, and appends column 3. Its Hyphenated form
  // turns 9787500637721 back into the ten-digit 7-5006-3772-1.
  EXPECT_EQ(table.at(0, 3), Gbk("转换后的ISBN"));
  EXPECT_EQ(table.at(1, 3), "7-5006-3772-1");
}

// A damaged source makes the run throw rather than return Refused. rfind(..., 0) == 0 checks that
// the message begins with the fixed first line, then the damaged-workbook text naming the file.
// Nothing is stored at the path, and the busy depth is back at zero after the throw.
TEST_F(IsbnSheetTest, AnUnreadableSourceIsNeverReplaced) {
  store.Refuse(dir.File("in.xlsx"), WorkbookFailure::Damaged);
  IsbnSheetConvertSettings s{dir.File("in.xlsx"), "", true};
  try {
    RunIsbnSheetConversion(tc.ctx, store, s, &table, 1);
    ADD_FAILURE() << "no error";
  } catch (const EWorkbookError& e) {
    EXPECT_EQ(GbkToUtf8(e.what()).rfind("Excel OLE server not found\n工作簿“" + dir.File("in.xlsx") + "”已损坏", 0), 0u)
        << GbkToUtf8(e.what());
  }
  EXPECT_EQ(store.Find(dir.File("in.xlsx")), nullptr);
  EXPECT_EQ(tc.shell.busyDepth, 0);
}

// A missing file gives Refused with a Plain message, not a Warning, quoting the path in single
// quotes, and the table passed in keeps its rows.
TEST_F(IsbnSheetTest, LoadingAMissingWorkbookSaysSoAndKeepsTheTable) {
  SheetGrid t = table;
  EXPECT_EQ(LoadIsbnSheet(tc.ctx, store, dir.File("none.xls"), &t), JobOutcome::Refused);
  EXPECT_EQ(tc.shell.LastText(), "找不到'" + dir.File("none.xls") + "'文件，请确定该文件是否存在？！");
  EXPECT_EQ(tc.shell.messages.back().style, MessageStyle::Plain);
  EXPECT_EQ(t.rowCount(), table.rowCount());
}

// Uses the file store, so results are checked through the file system as well as by opening them.
class TallySheetTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestContext tc{dir.path()};
  FileWorkbookStore store;
};

// Three tally entries give a header row plus three rows over four columns, A1:D4: the number from
// recno, the ISBN, the quantity (a zero is kept) and the time from indate. The name tally.xls is
// written as tally.xlsx, and no .xls appears.
TEST_F(TallySheetTest, ThreeTallyRowsFillA1ToD4) {
  TMainData& db = FileData(tc.ctx);
  db.AddToTally("7500637721", 2);
  db.AddToTally("0201633612", 1);
  db.AddToTally("12345679", 0);
  ASSERT_EQ(ExportTallySheet(tc.ctx, store, {dir.File("tally.xls")}), JobOutcome::Done);
  auto book = store.OpenWorkbook(dir.File("tally.xlsx"));
  SheetRange used = book->ReadUsedRange(0);
  EXPECT_EQ(std::vector<int64_t>({used.firstRow, used.firstColumn, used.lastRow, used.lastColumn}),
            std::vector<int64_t>({1, 1, 4, 4}));
  EXPECT_EQ(Column(*book, 0, 2), (std::vector<std::string>{"ISBN", "7500637721", "0201633612", "12345679"}));
  EXPECT_EQ(Column(*book, 0, 3), (std::vector<std::string>{"采购数量", "2", "1", "0"}));
  std::vector<TallyRow> rows = db.TallyRows();
  EXPECT_EQ(GbkToUtf8(book->ReadCell(0, 1, 1)), "序号");
  EXPECT_EQ(book->ReadCell(0, 2, 1), ToDecimal(rows[0].recno));
  EXPECT_EQ(GbkToUtf8(book->ReadCell(0, 1, 4)), "时间");
  EXPECT_EQ(book->ReadCell(0, 4, 4), rows[2].indate);
  EXPECT_EQ(tc.shell.LastText(), "导出完成!\n工作簿已按.xlsx格式保存为“" + dir.File("tally.xlsx") + "”");
  EXPECT_FALSE(FileExists(dir.File("tally.xls")));

  // The .xlsx is there now: not replaced unless the caller says so.
  EXPECT_THROW(ExportTallySheet(tc.ctx, store, {dir.File("tally.xls")}), EWorkbookError);
  // The second options field is the replace flag; with it set, the existing tally.xlsx is
  // overwritten.
  EXPECT_EQ(ExportTallySheet(tc.ctx, store, {dir.File("tally.xls"), true}), JobOutcome::Done);
}

// With no tally rows, the job reports Done without writing a file or showing any message.
TEST_F(TallySheetTest, AnEmptyTallyDoesNothing) {
  ASSERT_EQ(ExportTallySheet(tc.ctx, store, {dir.File("t.xlsx")}), JobOutcome::Done);
  EXPECT_FALSE(FileExists(dir.File("t.xlsx")));
  EXPECT_TRUE(tc.shell.messages.empty());
}

// The "no" subfolder does not exist. The refusal names the file and the system's reason, and it
// comes before any busy state or progress display.
TEST_F(TallySheetTest, AFolderThatCannotTakeTheFileIsRefusedNamingIt) {
  FileData(tc.ctx).AddToTally("7500637721", 1);
  EXPECT_EQ(ExportTallySheet(tc.ctx, store, {dir.File("no/t.xlsx")}), JobOutcome::Refused);
  EXPECT_EQ(tc.shell.LastText(), "无法创建文件“" + dir.File("no/t.xlsx") + "”：系统找不到指定的路径");
  EXPECT_EQ(tc.shell.busyEntered, 0);
  EXPECT_FALSE(tc.shell.progressVisible);
}

TEST_F(TallySheetTest, TheDatabaseAndTheErrorLogAreRefusedByAnyName) {
  FileData(tc.ctx).AddToTally("7500637721", 1);
  WriteFile(tc.ctx.errorLogPath, "entry\r\n");
  ASSERT_EQ(link(tc.ctx.databasePath.c_str(), dir.File("db-link.xlsx").c_str()), 0);
  ASSERT_EQ(link(tc.ctx.errorLogPath.c_str(), dir.File("log-link.xlsx").c_str()), 0);
  const std::string dbBytes = ReadFile(tc.ctx.databasePath);
  const std::string db = "”不能是本系统的数据库文件，请另选一个文件。", log = "”不能是错误日志文件，请另选一个文件。";
  const struct {
    std::string path, message;
  } cases[] = {
      {dir.path() + "/./" + "lumdata.mdb", "输出文件“" + dir.path() + "/./lumdata.mdb" + db},
      {dir.File("db-link.xlsx"), "输出文件“" + dir.File("db-link.xlsx") + db},
      {dir.File("db-link.xls"), "输出文件“" + dir.File("db-link.xlsx") + db},  // written as the .xlsx
      {dir.path() + "/sub/../ErrorLog.txt", "输出文件“" + dir.path() + "/sub/../ErrorLog.txt" + log},
      {dir.File("log-link.xlsx"), "输出文件“" + dir.File("log-link.xlsx") + log},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExportTallySheet(tc.ctx, store, {c.path, true}), JobOutcome::Refused);
    EXPECT_EQ(tc.shell.LastText(), c.message);
  }
  EXPECT_EQ(tc.shell.busyEntered, 0);
  EXPECT_EQ(ReadFile(tc.ctx.databasePath), dbBytes);
  EXPECT_EQ(ReadFile(tc.ctx.errorLogPath), "entry\r\n");
}

}  // namespace

// A question comes only when an .xls name would be written over an existing .xlsx beside it; it
// names that .xlsx, the path plus "x". The answer decides both whether the job may run and what
// *replace becomes. With nothing beside it, an .xlsx named directly, or only the .xls present, no
// question is asked, the job may run, and replace is false.
TEST(MayReplaceSaveTarget, AsksOnlyWhenAnXlsNameWouldReplaceTheXlsxBesideIt) {
  struct {
    const char* path;
    const char* existing;  // the file already in the store
    bool answer;           // the user's answer, when asked
    bool asked, mayRun, replace;
  } cases[] = {
      {"/d/a.xls", "/d/a.xlsx", true, true, true, true},     {"/d/a.XLS", "/d/a.XLSx", false, true, false, false},
      {"/d/a.xls", "/d/b.xlsx", true, false, true, false},    // nothing beside it
      {"/d/a.xlsx", "/d/a.xlsx", false, false, true, false},  // written where it was named
      {"/d/a.xls", "/d/a.xls", false, false, true, false},    // the .xls itself is only read
  };
  for (const auto& c : cases) {
    RecordingShell shell;
    shell.questionAnswers = {c.answer};
    MemoryWorkbookStore store;
    store.Put(c.existing, MemoryWorkbook());
    // replace starts as the opposite of the expected value, so every case shows the function wrote
    // it.
    bool replace = !c.replace;
    EXPECT_EQ(MayReplaceSaveTarget(shell, store, c.path, &replace), c.mayRun) << c.path;
    EXPECT_EQ(replace, c.replace) << c.path;
    ASSERT_EQ(shell.questions.size(), c.asked ? 1u : 0u) << c.path;
    if (c.asked)
      EXPECT_EQ(GbkToUtf8(shell.questions[0]), std::string("文件“") + c.path + "x”已经存在，要替换它吗？") << c.path;
  }
}
