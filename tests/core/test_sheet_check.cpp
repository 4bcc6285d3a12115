// "利用双方EXCEL文件自动匹配查重" run on workbooks kept in memory: the marks in
// the tables, the four-sheet result, the marked sources, the stop and the
// checks before a run.
#include <gtest/gtest.h>

#include "core/text.h"
#include "features/sheet_check.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "support/workbook_rows.h"

using namespace lumarin;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A sheet of a workbook as UTF-8 rows over its used range.
Rows SheetRows(const Workbook& book, const std::string& utf8Name) {
  // Only the sheet whose GBK name matches is read, over its used range. A missing sheet records a
  // failure and returns no rows so the test goes on.
  for (int s = 0; s < book.SheetCount(); ++s) {
    if (book.SheetName(s) != Gbk(utf8Name)) continue;
    const SheetRange used = book.ReadUsedRange(s);
    Rows rows;
    for (int64_t r = used.firstRow; r <= used.lastRow; ++r) {
      rows.emplace_back();
      for (int64_t c = used.firstColumn; c <= used.lastColumn; ++c)
        rows.back().push_back(GbkToUtf8(book.ReadCell(s, r, c)));
    }
    return rows;
  }
  ADD_FAILURE() << "no sheet " << utf8Name;
  return {};
}

Rows GridRows(const SheetGrid& g) {
  // Converts every cell from GBK, so expected rows can be written as UTF-8 literals.
  Rows rows(static_cast<size_t>(g.rowCount()));
  for (int64_t r = 0; r < g.rowCount(); ++r)
    for (int64_t c = 0; c < g.columnCount(); ++c) rows[static_cast<size_t>(r)].push_back(GbkToUtf8(g.at(r, c)));
  return rows;
}

MemoryWorkbook Book(const std::string& utf8Sheet, const Rows& rows) {
  MemoryWorkbook book;
  book.RenameSheet(0, Gbk(utf8Sheet));
  book.WriteBlock(0, GridFromRows(rows));
  return book;
}

// The tables live in memory apart from the store. The store holds the source workbooks, the
// supplier's with only a header, so marked sources can be checked against them.
struct SheetCheckTest : ::testing::Test {
  TempDir dir;
  TestContext t{dir.path()};
  MemoryWorkbookStore store;
  SheetCheckTables tables;
  SheetCheckSettings s;

  void SetUp() override {
    tables.buyer = GridFromRows({{"ISBN", "书名"}, {"1", "A"}, {"2", "B"}, {"3", "C"}});
    tables.supplier = GridFromRows({{"ISBN", "题名", "定价"}, {"2", "B", "10"}, {"1", "X", "11"}, {"2", "B", "12"}});
    s.buyerFile = dir.File("buyer.xlsx");
    s.supplierFile = dir.File("supplier.xlsx");
    // The third pair lacks a buyer column, so rows match only on ISBN with 书名/题名. The supplier's
    // two ISBN 2 rows differ in 定价 yet both get marked.
    s.pairs = {{Gbk("ISBN"), Gbk("ISBN")}, {Gbk("书名"), Gbk("题名")}, {"", Gbk("定价")}};
    store.Put(s.buyerFile, Book("书目", {{"ISBN", "书名"}, {"1", "A"}, {"2", "B"}, {"3", "C"}}));
    store.Put(s.supplierFile, Book("报订", {{"ISBN", "题名", "定价"}}));
  }
};

TEST_F(SheetCheckTest, MarksBothTablesAndWritesFourSheetsAndTheMarkedSources) {
  s.resultFile = dir.File("result.xlsx");
  s.markSources = true;
  SheetCheckReport report;
  ASSERT_EQ(RunSheetCheck(t.ctx, store, s, &tables, &report), JobOutcome::Done);
  // Buyer row 1/A is unmarked because the supplier's ISBN 1 row has title X.
  const Rows buyer = {{"ISBN", "书名", "标记"}, {"1", "A", ""}, {"2", "B", "对方已有"}, {"3", "C", ""}};
  const Rows supplier = {{"ISBN", "题名", "定价", "标记"},
                         {"2", "B", "10", "对方已有"},
                         {"1", "X", "11", ""},
                         {"2", "B", "12", "对方已有"}};
  EXPECT_EQ(GridRows(tables.buyer), buyer);
  EXPECT_EQ(GridRows(tables.supplier), supplier);
  EXPECT_EQ(report.buyerCurrentRow, 2);
  EXPECT_EQ(report.supplierCurrentRow, 3);

  const MemoryWorkbook* result = store.Find(dir.File("result.xlsx"));
  ASSERT_NE(result, nullptr);
  // Each result sheet repeats the header row, then holds the rows of one side split by their mark.
  EXPECT_EQ(SheetRows(*result, "采购方有供应方没有"), (Rows{buyer[0], buyer[1], buyer[3]}));
  EXPECT_EQ(SheetRows(*result, "双方都有（采购方）"), (Rows{buyer[0], buyer[2]}));
  EXPECT_EQ(SheetRows(*result, "双方都有（供应方）"), (Rows{supplier[0], supplier[1], supplier[3]}));
  EXPECT_EQ(SheetRows(*result, "采购方没有供应方有"), (Rows{supplier[0], supplier[2]}));

  const MemoryWorkbook* buyerBook = store.Find(s.buyerFile);
  // The marked table is added as a new sheet, and the original 书目 sheet stays as it was.
  EXPECT_EQ(SheetRows(*buyerBook, "加了标记之后的表"), buyer);
  EXPECT_EQ(SheetRows(*buyerBook, "书目"), (Rows{{"ISBN", "书名"}, {"1", "A"}, {"2", "B"}, {"3", "C"}}));
  EXPECT_EQ(SheetRows(*store.Find(s.supplierFile), "加了标记之后的表"), supplier);
  ASSERT_EQ(t.shell.messages.size(), 1u);
  EXPECT_TRUE(t.shell.messages[0].result);
  EXPECT_EQ(report.written.size(), 3u);
}

TEST_F(SheetCheckTest, AReusedResultLosesItsStaleRowsAndKeepsItsOtherSheets) {
  s.resultFile = dir.File("result.xlsx");
  MemoryWorkbook old = Book("备注", {{"keep"}});
  int stale = old.FindOrAddSheet(Gbk("双方都有（采购方）"));
  // The stale sheet holds six rows. After the run, only the header and the one matched row remain.
  old.WriteBlock(stale, GridFromRows({{"a", "b", "c", "d"}, {"1"}, {"2"}, {"3"}, {"4"}, {"5"}}));
  store.Put(s.resultFile, old);
  ASSERT_EQ(RunSheetCheck(t.ctx, store, s, &tables), JobOutcome::Done);
  const MemoryWorkbook* result = store.Find(s.resultFile);
  EXPECT_EQ(SheetRows(*result, "双方都有（采购方）"), (Rows{{"ISBN", "书名", "标记"}, {"2", "B", "对方已有"}}));
  EXPECT_EQ(SheetRows(*result, "备注"), (Rows{{"keep"}}));
  // Five sheets: the kept 备注 plus the four result sheets.
  EXPECT_EQ(result->SheetCount(), 5);
}

TEST_F(SheetCheckTest, AResultThatCannotBeOpenedIsNeverReplaced) {
  s.resultFile = dir.File("locked.xlsx");
  // The store refuses this path as locked, so opening the result fails before anything is written.
  store.Refuse(s.resultFile, WorkbookFailure::Locked);
  try {
    RunSheetCheck(t.ctx, store, s, &tables);
    ADD_FAILURE() << "ran";
  } catch (const EWorkbookError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(Gbk("输出失败，Excel无法启动！"), 0), 0u);
  }
  EXPECT_EQ(store.Find(s.resultFile), nullptr);
  EXPECT_EQ(t.shell.busyDepth, 0);
  // The marks applied to the tables before the failed write are not undone.
  EXPECT_EQ(tables.buyer.at(2, 2), Gbk("对方已有"));  // the marks stay in the tables
}

TEST_F(SheetCheckTest, StopRestoresTheTablesAndWritesNothing) {
  s.resultFile = dir.File("result.xlsx");
  s.markSources = true;
  // Enough rows for the shell to be asked twice whether to stop.
  for (int i = 0; i < 40; ++i) tables.buyer.AppendRow({std::to_string(i + 4), "D"});
  const Rows buyerBefore = GridRows(tables.buyer), supplierBefore = GridRows(tables.supplier);
  t.shell.stopAfterChecks = 1;
  SheetCheckReport report;
  EXPECT_THROW(RunSheetCheck(t.ctx, store, s, &tables, &report), EJobStopped);
  EXPECT_EQ(t.shell.stopChecks, 2);
  EXPECT_TRUE(report.stopped);
  // After a stop, both tables are back as they were, and neither a result nor a marked source
  // sheet was written.
  EXPECT_EQ(GridRows(tables.buyer), buyerBefore);
  EXPECT_EQ(GridRows(tables.supplier), supplierBefore);
  EXPECT_EQ(report.buyerCurrentRow, 1);
  EXPECT_EQ(store.Find(s.resultFile), nullptr);
  EXPECT_EQ(store.Find(s.buyerFile)->SheetCount(), 1);
  EXPECT_TRUE(t.shell.messages.empty());
  EXPECT_EQ(t.shell.busyDepth, 0);
}

TEST_F(SheetCheckTest, PairsNameTheColumnsTheTablesHadAndHeaderlessRowsAreMatched) {
  // An earlier run's mark column is an ordinary column now.
  tables.buyer = GridFromRows({{"标记"}, {"对方已有"}, {""}});
  tables.supplier = GridFromRows({{"标记"}, {""}});
  s.pairs = {{Gbk("标记"), Gbk("标记")}};
  s.buyerHeader = false;
  s.resultFile = dir.File("result.xlsx");
  ASSERT_EQ(RunSheetCheck(t.ctx, store, s, &tables), JobOutcome::Done);
  EXPECT_EQ(GridRows(tables.buyer), (Rows{{"标记", "标记"}, {"对方已有", ""}, {"", "对方已有"}}));
  EXPECT_EQ(GridRows(tables.supplier), (Rows{{"标记", "标记"}, {"", "对方已有"}}));
  const MemoryWorkbook* result = store.Find(s.resultFile);
  EXPECT_EQ(SheetRows(*result, "采购方有供应方没有"), (Rows{{"标记", "标记"}, {"对方已有", ""}}));
  EXPECT_EQ(SheetRows(*result, "双方都有（采购方）"), (Rows{{"", "对方已有"}}));
}

TEST_F(SheetCheckTest, InputsAreCheckedInPageOrder) {
  struct Case {
    const char* name;
    std::function<void(SheetCheckSettings&, SheetCheckTables&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no buyer table",
       [](auto&, auto& t) {
         // A table whose only row is blank counts as no buyer table.
         t.buyer = GridFromRows({{"", ""}});
       },
       "请指定采购方文件!"},
      {"no supplier table", [](auto&, auto& t) { t.supplier = SheetGrid(); }, "请指定供应方文件!"},
      {"no whole pair",
       [](auto& s, auto&) {
         // Each pair leaves one side blank, so no pair can match.
         s.pairs = {{"", Gbk("ISBN")}, {Gbk("ISBN"), ""}};
       },
       "请设置匹配字段!"},
      {"no output", [](auto& s, auto&) { s.resultFile = "  "; },
       "请指定查重结果\r\n\r\n是输出到文件，还是保存到原文件!"},
      {"unknown column",
       [](auto& s, auto&) {
         s.pairs = {{Gbk("作者"), Gbk("ISBN")}};
       },
       "采购方表中没有名为“作者”的列!"},
      {"one workbook on both sides", [](auto& s, auto&) { s.supplierFile = s.buyerFile; },
       "采购方和供应方不能是同一个EXCEL文件，请另选一个文件。"},
      {"result over a source", [](auto& s, auto&) { s.resultFile = s.supplierFile; },
       "查重结果“" + s.supplierFile + "”不能保存到采购方或供应方的EXCEL文件，请另选一个文件。"},
      {"result as the .xlsx of a source",
       [&](auto& s, auto&) {
         // A result named as the .xlsx of a .xls source is refused like the source itself.
         s.supplierFile = dir.File("supplier.xls");
         s.resultFile = dir.File("supplier.xlsx");
       },
       "查重结果“" + dir.File("supplier.xlsx") + "”不能保存到采购方或供应方的EXCEL文件，请另选一个文件。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the fixture's valid settings and tables with one fault, so the message
    // shows which check comes first.
    SheetCheckSettings settings = s;
    settings.resultFile = dir.File("result.xlsx");
    SheetCheckTables copy = tables;
    c.change(settings, copy);
    const Rows before = GridRows(copy.buyer);
    t.shell.messages.clear();
    EXPECT_EQ(RunSheetCheck(t.ctx, store, settings, &copy), JobOutcome::Refused);
    ASSERT_EQ(t.shell.messages.size(), 1u);
    EXPECT_EQ(t.shell.messages[0].style, MessageStyle::Warning);
    EXPECT_EQ(GbkToUtf8(t.shell.messages[0].text), c.message);
    EXPECT_EQ(GridRows(copy.buyer), before);
  }
  EXPECT_EQ(store.Find(dir.File("result.xlsx")), nullptr);
}

TEST_F(SheetCheckTest, OpeningASide) {
  SheetGrid table = GridFromRows({{"old"}});
  // A missing file gives a plain message and leaves the table as it was.
  EXPECT_FALSE(LoadSheetSide(t.ctx, store, dir.File("none.xls"), &table));
  ASSERT_EQ(t.shell.messages.size(), 1u);
  EXPECT_EQ(t.shell.messages[0].style, MessageStyle::Plain);
  EXPECT_EQ(GbkToUtf8(t.shell.messages[0].text), "找不到'" + dir.File("none.xls") + "'文件，请确定该文件是否存在？！");
  EXPECT_EQ(GridRows(table), (Rows{{"old"}}));
  ASSERT_TRUE(LoadSheetSide(t.ctx, store, s.buyerFile, &table));
  EXPECT_EQ(GridRows(table), (Rows{{"ISBN", "书名"}, {"1", "A"}, {"2", "B"}, {"3", "C"}}));
  // Blank header cells are left out of the column choices.
  EXPECT_EQ(PairChoices(GridFromRows({{"ISBN", "", "书名"}})), (std::vector<std::string>{"ISBN", Gbk("书名")}));
  store.Refuse(dir.File("bad.xls"), WorkbookFailure::NotAWorkbook);
  // A file that is no workbook throws and leaves the table from the last successful load.
  EXPECT_THROW(LoadSheetSide(t.ctx, store, dir.File("bad.xls"), &table), EWorkbookError);
  EXPECT_EQ(table.rowCount(), 4);
  EXPECT_EQ(t.shell.busyDepth, 0);
}

}  // namespace
