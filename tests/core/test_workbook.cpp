// The workbook model and the grid operations, over the in-memory store.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <utility>

#include "core/errors.h"
#include "core/text.h"
#include "sheet/workbook.h"

using namespace lumarin;

namespace {

// Rows go in through AppendRow, so the grid takes whatever width the append rules give it; every
// call in this file passes rows of equal length.
SheetGrid Grid(std::initializer_list<std::vector<std::string>> rows) {
  SheetGrid g;
  for (const auto& r : rows) g.AppendRow(r);
  return g;
}

// Flattens a grid into nested vectors so whole grids compare with EXPECT_EQ and print on failure;
// it walks rowCount() by columnCount() with zero-based at(), so a grid with no columns gives empty
// rows and one with no rows gives nothing.
std::vector<std::vector<std::string>> Rows(const SheetGrid& g) {
  std::vector<std::vector<std::string>> out;
  for (int64_t r = 0; r < g.rowCount(); ++r) {
    out.emplace_back();
    for (int64_t c = 0; c < g.columnCount(); ++c) out.back().push_back(g.at(r, c));
  }
  return out;
}

// AppendColumn returns the new column's zero-based index, 2 for a two-column grid. Resize(3, 1)
// keeps the top-left cells, drops columns 1 and 2 and adds an empty third row.
TEST(SheetGrid, ResizeKeepsTheCellsInsideAndAppendColumnAddsEmptyCells) {
  SheetGrid g = Grid({{"a", "b"}, {"c", "d"}});
  EXPECT_EQ(g.AppendColumn(), 2);
  g.at(1, 2) = "x";
  EXPECT_EQ(Rows(g), (std::vector<std::vector<std::string>>{{"a", "b", ""}, {"c", "d", "x"}}));
  g.Resize(3, 1);
  EXPECT_EQ(Rows(g), (std::vector<std::vector<std::string>>{{"a"}, {"c"}, {""}}));
  g.AppendRow({"p", "q"});  // cut to the grid's one column
  EXPECT_EQ(g.at(3, 0), "p");
}

// Sheet addresses are one-based, as WriteBlock landing at ReadCell(0, 1, 1) shows, and an empty
// sheet's used range is empty rather than A1.
TEST(MemoryWorkbook, UsedRangeIsTheBoundingBlockOfRecordedCells) {
  MemoryWorkbook book;
  EXPECT_TRUE(book.ReadUsedRange(0).empty());
  book.SetCell(0, 3, 2, "only");
  SheetRange one = book.ReadUsedRange(0);  // one cell: its own address, not A1
  EXPECT_EQ((std::vector<int64_t>{one.firstRow, one.firstColumn, one.lastRow, one.lastColumn}),
            (std::vector<int64_t>{3, 2, 3, 2}));
  book.SetCell(0, 7, 5, "");  // a formatted empty cell counts
  book.SetCell(0, 1, 4, "x");
  SheetRange r = book.ReadUsedRange(0);
  EXPECT_EQ((std::vector<int64_t>{r.firstRow, r.firstColumn, r.lastRow, r.lastColumn}),
            (std::vector<int64_t>{1, 2, 7, 5}));
  // Counts are inclusive: cells at (3,2), (7,5) and (1,4) span rows 1 to 7, giving 7, and columns
  // 2 to 5, giving 4.
  EXPECT_EQ(r.rowCount(), 7);
  EXPECT_EQ(r.columnCount(), 4);
}

// ReadCell strips leading and trailing blanks but keeps the inner one. An unset cell reads as
// empty whether it lies inside the used range, as (1,2) does, or far outside it. CellCount counts
// set cells, three here.
TEST(MemoryWorkbook, ReadCellTrimsBlanksAndAnswersEmptyOutsideTheCells) {
  MemoryWorkbook book;
  book.SetCell(0, 2, 2, Gbk("  中文 书名 "));
  book.SetCell(0, 2, 1, "7500637721");
  book.SetCell(0, 1, 1, "first");  // rows set out of order stay sorted
  EXPECT_EQ(book.ReadCell(0, 2, 2), Gbk("中文 书名"));
  EXPECT_EQ(book.ReadCell(0, 2, 1), "7500637721");
  EXPECT_EQ(book.ReadCell(0, 1, 1), "first");
  EXPECT_EQ(book.ReadCell(0, 1, 2), "");
  EXPECT_EQ(book.ReadCell(0, 99, 99), "");
  EXPECT_EQ(book.CellCount(), 3);
}

// Seven SetCell calls touch five addresses: (2,3) and (5,2) are each set twice and keep their
// later text. ForEachCell visits them in row order, then column order, whatever order they were
// set in.
TEST(MemoryWorkbook, CellsSetOutOfOrderReadBackSortedWithTheLastTextWinning) {
  MemoryWorkbook book;
  const struct {
    int64_t row, col;
    const char* text;
  } sets[] = {{5, 2, "e"}, {5, 1, "d"}, {2, 3, "old"}, {9, 9, "z"}, {2, 3, "new"}, {1, 1, "a"}, {5, 2, "E"}};
  for (const auto& c : sets) book.SetCell(0, c.row, c.col, c.text);
  std::vector<std::string> seen;
  book.ForEachCell(0, [&](int64_t r, int64_t c, const std::string& t) {
    seen.push_back(std::to_string(r) + "," + std::to_string(c) + "=" + t);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"1,1=a", "2,3=new", "5,1=d", "5,2=E", "9,9=z"}));
  EXPECT_EQ(book.CellCount(), 5);
  EXPECT_EQ(book.ReadCell(0, 2, 3), "new");
  book.SetCell(0, 3, 1, "c");  // after sorting, cells go on being set as before
  EXPECT_EQ(book.ReadCell(0, 3, 1), "c");
  // A cell set after the walk must leave the cells already there, such as (9,9), as they were.
  EXPECT_EQ(book.ReadCell(0, 9, 9), "z");
}

// A name matches exactly first, then ignoring letter case, so "sheet1" finds the default sheet 0;
// a new name gets the next index. Each bad name (empty, containing '/' or brackets, 32 characters,
// starting with an apostrophe) throws BadSheetName and adds no sheet, so the count stays 2.
TEST(MemoryWorkbook, FindOrAddSheetMatchesExactlyThenIgnoringLetterCase) {
  MemoryWorkbook book;
  EXPECT_EQ(book.FindOrAddSheet("Sheet1"), 0);
  EXPECT_EQ(book.FindOrAddSheet("sheet1"), 0);  // a workbook cannot hold both
  int added = book.FindOrAddSheet(Gbk("转换后的表"));
  EXPECT_EQ(added, 1);
  EXPECT_EQ(book.SheetName(1), Gbk("转换后的表"));
  EXPECT_EQ(book.FindOrAddSheet(Gbk("转换后的表")), 1);
  for (std::string bad :
       {std::string(), std::string("a/b"), std::string("x[1]"), std::string(32, 'n'), std::string("'q")}) {
    SCOPED_TRACE(bad);
    try {
      book.FindOrAddSheet(bad);
      ADD_FAILURE() << "no error";
    } catch (const EWorkbookError& e) {
      EXPECT_EQ(e.reason(), WorkbookFailure::BadSheetName);
    }
  }
  EXPECT_EQ(book.SheetCount(), 2);
  // 31 Chinese characters are a good name: the limit counts characters.
  std::string longName;
  // Each 表 is two GBK bytes, so this name is 62 bytes, well past the 32-byte name refused above.
  for (int i = 0; i < 31; ++i) longName += Gbk("表");
  EXPECT_EQ(book.FindOrAddSheet(longName), 2);
}

// Grid cell (0,0) lands at A1, read as (1,1), and an empty grid cell reads back empty. ClearSheet
// then removes every cell, including (5,5) outside the block, leaving an empty used range and a
// cell count of zero.
TEST(MemoryWorkbook, WriteBlockLandsFromA1AndClearSheetEmptiesTheSheet) {
  MemoryWorkbook book;
  book.SetCell(0, 5, 5, "old");
  book.WriteBlock(0, Grid({{"h1", "h2"}, {"1", ""}}));
  EXPECT_EQ(book.ReadCell(0, 1, 1), "h1");
  EXPECT_EQ(book.ReadCell(0, 2, 2), "");
  EXPECT_EQ(book.ReadCell(0, 5, 5), "old");  // nothing is cleared by a block
  book.ClearSheet(0);
  EXPECT_TRUE(book.ReadUsedRange(0).empty());
  EXPECT_EQ(book.CellCount(), 0);
}

// A block given up is written as a kept one is; a kept one stays whole.
TEST(MemoryWorkbook, AKeptBlockAndAGivenUpOneLandAlike) {
  const std::string title = Gbk("一个比短文本长得多的书名");
  MemoryWorkbook kept, given;
  SheetGrid block = Grid({{"h1", title}, {"", "2"}});
  kept.WriteBlock(0, block);
  EXPECT_EQ(Rows(block), (std::vector<std::vector<std::string>>{{"h1", title}, {"", "2"}}));
  given.WriteBlock(0, std::move(block));
  // Both books are compared over a 3 by 3 window, one row and column larger than the 2 by 2 block,
  // so any stray cell outside the block would show.
  EXPECT_EQ(given.CellCount(), kept.CellCount());
  for (int64_t r = 1; r <= 3; ++r)
    for (int64_t c = 1; c <= 3; ++c) EXPECT_EQ(given.ReadCell(0, r, c), kept.ReadCell(0, r, c)) << r << "," << c;
  EXPECT_EQ(given.ReadUsedRange(0).lastRow, 2);
  EXPECT_EQ(given.ReadUsedRange(0).lastColumn, 2);
}

// A name ending in .xls in any letter case gets an "x" appended, keeping the case given ("a.XLS"
// becomes "a.XLSx"), and is marked redirected. An .xlsx name, a name with no extension and a bare
// "xls" with no dot stay as asked.
TEST(WorkbookSaveTarget, OnlyXlsNamesMoveToXlsx) {
  const struct {
    const char* asked;
    const char* path;
    bool redirected;
  } cases[] = {
      {"/d/a.xls", "/d/a.xlsx", true}, {"/d/a.XLS", "/d/a.XLSx", true}, {"/d/a.xlsx", "/d/a.xlsx", false},
      {"/d/a", "/d/a", false},         {"xls", "xls", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    SaveTarget t = WorkbookSaveTarget(c.asked);
    EXPECT_EQ(t.path, c.path);
    EXPECT_EQ(t.redirected, c.redirected);
  }
}

// Sheet 0 holds a decoy cell and "data" is made active, so the load must follow the active sheet.
// The grid starts at the used range's top-left, B2 here, not A1. Cells come trimmed as ReadCell
// trims them, and the unset (3,3) reads as an empty cell in the rectangle.
TEST(GridOperations, LoadSheetToGridReadsTheActiveSheetsUsedRange) {
  MemoryWorkbookStore store;
  MemoryWorkbook book;
  book.SetCell(0, 1, 1, "not this sheet");
  int second = book.FindOrAddSheet("data");
  book.SetCell(second, 2, 2, "ISBN");
  book.SetCell(second, 2, 3, Gbk("书名"));
  book.SetCell(second, 3, 2, " 7500637721 ");
  book.SetActiveSheet(second);
  store.Put("/in.xlsx", book);
  SheetGrid g = LoadSheetToGrid(store, "/in.xlsx");
  EXPECT_EQ(Rows(g), (std::vector<std::vector<std::string>>{{"ISBN", Gbk("书名")}, {"7500637721", ""}}));
  // Loading a second time from the same store gives the same two rows.
  EXPECT_TRUE(LoadSheetToGrid(store, "/in.xlsx").rowCount() == 2);
}

// The grid taken from a workbook in one pass holds what asking the workbook
// for each cell of the used range gives: cells set out of order and twice,
// blanks and control characters to trim, sparse rows, a range away from A1.
TEST(GridOperations, LoadSheetToGridHoldsWhatReadCellGivesForEveryCell) {
  // A fixed seed makes every round reproducible, and SCOPED_TRACE reports the failing round.
  std::mt19937 rng(20261213);
  static const char* kTexts[] = {"",
                                 " ",
                                 "x",
                                 " 7500637721 ",
                                 "\x01"
                                 "a\x1f",
                                 "\t\r\n",
                                 "书名",
                                 "长长长长长长长长长长长长长长长长"};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    MemoryWorkbook book;
    // The first row and column each fall in 1 to 4, so the range usually starts away from A1. Up
    // to 59 cells fall in a 12-row by 5-column area, and n can be zero, leaving a book with no
    // cells.
    const int64_t firstRow = 1 + rng() % 4, firstColumn = 1 + rng() % 4;
    for (int n = static_cast<int>(rng() % 60); n > 0; --n)
      book.SetCell(0, firstRow + rng() % 12, firstColumn + rng() % 5, Gbk(kTexts[rng() % std::size(kTexts)]));
    const SheetRange used = book.ReadUsedRange(0);
    // The expected grid is filled cell by cell from ReadCell, offset by the used range's first row
    // and column. The one-pass load must match it.
    SheetGrid want(used.rowCount(), used.columnCount());
    for (int64_t r = 0; r < want.rowCount(); ++r)
      for (int64_t c = 0; c < want.columnCount(); ++c)
        want.at(r, c) = book.ReadCell(0, used.firstRow + r, used.firstColumn + c);
    MemoryWorkbookStore store;
    store.Put("/in.xlsx", book);
    const SheetGrid got = LoadSheetToGrid(store, "/in.xlsx");
    EXPECT_EQ(Rows(got), Rows(want));
    // Width is checked apart from Rows because a grid with no rows flattens to nothing and would
    // hide a column-count mismatch.
    EXPECT_EQ(got.columnCount(), want.columnCount());
  }
}

// Sheet 0 holds a cell to keep, and the named sheet holds ten stale rows. After a two-row grid is
// saved, its used range ends at row 2, so the sheet was emptied before the block went in. Without
// that, rows 3 to 10 would still read "stale".
TEST(GridOperations, SaveGridToSheetReplacesOnlyTheNamedSheetAndClearsItFirst) {
  MemoryWorkbookStore store;
  MemoryWorkbook book;
  book.SetCell(0, 1, 1, "keep me");
  int out = book.FindOrAddSheet(Gbk("转换后的表"));
  for (int r = 1; r <= 10; ++r) book.SetCell(out, r, 1, "stale");
  store.Put("/book.xlsx", book);

  SavedWorkbook saved = SaveGridToSheet(store, Grid({{"h"}, {"v"}}), "/book.xlsx", Gbk("转换后的表"));
  EXPECT_EQ(saved.path, "/book.xlsx");
  EXPECT_FALSE(saved.redirected);
  const MemoryWorkbook* written = store.Find("/book.xlsx");
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->ReadCell(0, 1, 1), "keep me");
  EXPECT_EQ(written->ReadUsedRange(out).lastRow, 2);  // no stale rows under the new block
  EXPECT_EQ(written->ReadCell(out, 2, 1), "v");
}

// When the store has nothing at the path, the new workbook's single sheet is the named one; no
// default sheet is left beside it.
TEST(GridOperations, SaveGridToSheetMakesANewWorkbookWithJustTheNamedSheet) {
  MemoryWorkbookStore store;
  SaveGridToSheet(store, Grid({{"a"}}), "/new.xlsx", Gbk("结果"));
  const MemoryWorkbook* written = store.Find("/new.xlsx");
  ASSERT_NE(written, nullptr);
  ASSERT_EQ(written->SheetCount(), 1);
  EXPECT_EQ(written->SheetName(0), Gbk("结果"));
}

// For each refusal reason, the error carries the store's own reason and its message names the
// path. The store still has nothing at that path afterwards.
TEST(GridOperations, AWorkbookThatCannotBeOpenedIsNeverReplaced) {
  for (WorkbookFailure reason : {WorkbookFailure::Damaged, WorkbookFailure::Locked, WorkbookFailure::NotAWorkbook}) {
    MemoryWorkbookStore store;
    store.Refuse("/bad.xlsx", reason);
    try {
      SaveGridToSheet(store, Grid({{"a"}}), "/bad.xlsx", "x");
      ADD_FAILURE() << "no error";
    } catch (const EWorkbookError& e) {
      EXPECT_EQ(e.reason(), reason);
      EXPECT_NE(std::string(e.what()).find("/bad.xlsx"), std::string::npos);
    }
    EXPECT_EQ(store.Find("/bad.xlsx"), nullptr);
  }
}

// Saving to "/s.xls" reads the .xls but writes "/s.xlsx": a copy whose sheet 0 is the source and
// whose sheet 1 holds the grid. The .xls itself keeps its single sheet.
TEST(GridOperations, AnXlsIsWrittenAsXlsxBesideItAndNeverReplacesAFileSilently) {
  MemoryWorkbookStore store;
  MemoryWorkbook source;
  source.SetCell(0, 1, 1, "source");
  store.Put("/s.xls", source);

  SavedWorkbook saved = SaveGridToSheet(store, Grid({{"m"}}), "/s.xls", Gbk("转换后的表"));
  EXPECT_EQ(saved.path, "/s.xlsx");
  EXPECT_TRUE(saved.redirected);
  EXPECT_EQ(store.Find("/s.xls")->SheetCount(), 1);  // the .xls is as it was
  ASSERT_NE(store.Find("/s.xlsx"), nullptr);
  EXPECT_EQ(store.Find("/s.xlsx")->ReadCell(0, 1, 1), "source");
  EXPECT_EQ(store.Find("/s.xlsx")->ReadCell(1, 1, 1), "m");

  // Now /s.xlsx exists: refused unless the caller says to replace it.
  try {
    // The redirected target now exists, so a second save throws TargetExists naming the .xlsx, and
    // the earlier result "m" stays in place.
    SaveGridToSheet(store, Grid({{"n"}}), "/s.xls", Gbk("转换后的表"));
    ADD_FAILURE() << "no error";
  } catch (const EWorkbookError& e) {
    EXPECT_EQ(e.reason(), WorkbookFailure::TargetExists);
    EXPECT_NE(std::string(e.what()).find("/s.xlsx"), std::string::npos);
  }
  EXPECT_EQ(store.Find("/s.xlsx")->ReadCell(1, 1, 1), "m");
  // With replaceRedirectedTarget set, SaveGridToNewWorkbook overwrites the existing .xlsx, and its
  // first sheet holds the new grid, "n" at A1.
  GridSaveOptions replace;
  replace.replaceRedirectedTarget = true;
  SaveGridToNewWorkbook(store, Grid({{"n"}}), "/s.xls", replace);
  EXPECT_EQ(store.Find("/s.xlsx")->ReadCell(0, 1, 1), "n");
}

// A missing path throws Missing. WorkbookFailureText puts the caller's GBK heading first, then a
// newline, then the reason text naming the file, as the UTF-8 comparison shows.
TEST(GridOperations, MissingWorkbookNamesTheFile) {
  MemoryWorkbookStore store;
  try {
    LoadSheetToGrid(store, "/nowhere.xls");
    ADD_FAILURE() << "no error";
  } catch (const EWorkbookError& e) {
    EXPECT_EQ(e.reason(), WorkbookFailure::Missing);
    EXPECT_EQ(GbkToUtf8(WorkbookFailureText(Gbk("Excel无法启动！"), e)),
              "Excel无法启动！\n找不到工作簿文件“/nowhere.xls”");
  }
}

// The reference always starts at A1 and counts both rows and columns from one. Columns use
// bijective base-26 letters: 26 is Z, 27 AA, 702 ZZ, 703 AAA and 16384 XFD. Zero columns throws
// EConvertError.
TEST(SheetRangeRef, ColumnLettersAndRow) {
  const struct {
    long long row, columns;
    const char* want;
  } cases[] = {
      {10, 3, "A1:C10"}, {5, 1, "A1:A5"},    {5, 26, "A1:Z5"},    {5, 27, "A1:AA5"},     {5, 52, "A1:AZ5"},
      {5, 53, "A1:BA5"}, {1, 702, "A1:ZZ1"}, {1, 703, "A1:AAA1"}, {1, 16384, "A1:XFD1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(SheetRangeRef(c.row, c.columns), c.want);
  }
  EXPECT_THROW(SheetRangeRef(5, 0), EConvertError);
}

// The column letters agree with the plain rule (one letter up to 26, then
// div/mod 26 with the Z correction) over its whole range.
TEST(SheetRangeRef, AgreesWithTheTwoLetterRuleUpToZZ) {
  // When n is a multiple of 26, n / 26 overshoots by one, so the first letter uses 63 rather than
  // 64. For example, n = 52 gives 63 + 2 = 'A', then 'Z', so AZ; n = 27 gives 64 + 1 and 64 + 1,
  // so AA.
  for (long long n = 1; n <= 702; ++n) {
    std::string letters;
    if (n < 27) {
      letters = std::string(1, static_cast<char>(64 + n));
    } else if (n % 26 != 0) {
      letters = {static_cast<char>(64 + n / 26), static_cast<char>(64 + n % 26)};
    } else {
      letters = {static_cast<char>(63 + n / 26), 'Z'};
    }
    ASSERT_EQ(SheetRangeRef(7, n), "A1:" + letters + "7") << n;
  }
}

}  // namespace
