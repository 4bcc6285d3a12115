// A librarian's own workbooks marked by the jobs, read back by real clients:
// openpyxl, and the office suite where it is installed. The marked sources
// and an earlier result workbook keep every sheet, cell, formula, number,
// date, style, width and merge they had; only the sheets and cells the job
// writes are new.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/text.h"
#include "features/isbn_sheet_convert.h"
#include "features/sheet_check.h"
#include "sheet/workbook_files.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "support/workbook_client.h"
#include "support/workbook_rows.h"

using namespace lumarin;

namespace {

using Lines = std::vector<std::string>;

// The parts that differ between two packages: changed, gone or new.
Lines ChangedParts(const std::string& before, const std::string& after) {
  const auto a = ZipEntries(before, true), b = ZipEntries(after, true);
  Lines changed;
  for (const auto& [name, bytes] : a) {
    auto found = b.find(name);
    if (found == b.end() || found->second != bytes) changed.push_back(name);
  }
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) changed.push_back(name);
  std::sort(changed.begin(), changed.end());
  return changed;
}

bool Has(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Joined(const Lines& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

struct WorkbookInPlaceTest : ::testing::Test {
  TempDir dir;
  TestContext t{dir.path()};
  FileWorkbookStore store;

  // A buyer's and a supplier's order list, with copies of them as they were.
  void MakeOrders(const std::string& folder) {
    ASSERT_EQ(RunWorkbookClient({"make-order", folder + "/buyer.xlsx", "buyer"}).code, 0);
    ASSERT_EQ(RunWorkbookClient({"make-order", folder + "/supplier.xlsx", "supplier"}).code, 0);
  }
  void KeepCopies(const std::string& folder) {
    std::filesystem::copy_file(folder + "/buyer.xlsx", dir.File("buyer.before.xlsx"),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(folder + "/supplier.xlsx", dir.File("supplier.before.xlsx"),
                               std::filesystem::copy_options::overwrite_existing);
  }

  // "利用双方EXCEL文件自动匹配查重" on the two workbooks, paired on ISBN.
  void RunCheck(const std::string& buyer, const std::string& supplier, bool markSources, const std::string& result) {
    SheetCheckSettings s;
    s.buyerFile = buyer;
    s.supplierFile = supplier;
    s.pairs = {{"ISBN", "ISBN"}};
    s.markSources = markSources;
    s.resultFile = result;
    SheetGrid buyerTable = LoadSheetToGrid(store, buyer), supplierTable = LoadSheetToGrid(store, supplier);
    ASSERT_EQ(RunSheetCheck(t.ctx, store, s, &buyerTable, &supplierTable), JobOutcome::Done)
        << GbkToUtf8(t.shell.LastText());
  }

  void ExpectSameSheets(const std::string& before, const std::string& after) {
    const ClientRun same = RunWorkbookClient({"same-sheets", before, after});
    EXPECT_EQ(same.code, 0) << same.out;
  }
};

TEST_F(WorkbookInPlaceTest, MarkedSourcesKeepEverySheetCellFormulaAndStyle) {
  LUMARIN_REQUIRE_WORKBOOK_CLIENT();
  MakeOrders(dir.path());
  KeepCopies(dir.path());
  RunCheck(dir.File("buyer.xlsx"), dir.File("supplier.xlsx"), true, "");

  ExpectSameSheets(dir.File("buyer.before.xlsx"), dir.File("buyer.xlsx"));
  ExpectSameSheets(dir.File("supplier.before.xlsx"), dir.File("supplier.xlsx"));
  // What the order list holds, as the client reads it after the marking.
  const Lines orders = DumpSheet(dir.File("buyer.xlsx"), "订单");
  for (const char* line : {"A1\ts\tISBN\tbold", "C2\tn\t59.7", "D2\tn\t2", "E2\tf\t=C2*D2",
                           "F2\td\t2024-03-02T00:00:00 yyyy-mm-dd", "E5\tf\t=SUM(E2:E4)", "A5\ts\t合计"})
    EXPECT_TRUE(Has(orders, line)) << line << "\n" << Joined(orders);
  EXPECT_TRUE(Has(DumpSheet(dir.File("buyer.xlsx"), "说明"), "B3\tb\tTRUE"));
  // The marked table is a sheet of its own; the one row both have is marked.
  EXPECT_EQ(RunWorkbookClient({"names", dir.File("buyer.xlsx")}).out, "订单\n说明\n加了标记之后的表\n");
  const Lines marked = DumpSheet(dir.File("buyer.xlsx"), "加了标记之后的表");
  for (const char* line : {"G1\ts\t标记", "A3\ts\t9787500637738", "G3\ts\t对方已有", "C2\ts\t59.7"})
    EXPECT_TRUE(Has(marked, line)) << line << "\n" << Joined(marked);
  EXPECT_FALSE(Has(marked, "G2\ts\t对方已有"));
  // Only the parts that list the sheets changed; every other part is the
  // same bytes as stored before.
  EXPECT_EQ(
      ChangedParts(dir.File("buyer.before.xlsx"), dir.File("buyer.xlsx")),
      (Lines{"[Content_Types].xml", "xl/_rels/workbook.xml.rels", "xl/workbook.xml", "xl/worksheets/sheet3.xml"}));

  // Marking again rewrites the marked sheet alone.
  std::filesystem::copy_file(dir.File("buyer.xlsx"), dir.File("buyer.once.xlsx"));
  RunCheck(dir.File("buyer.xlsx"), dir.File("supplier.xlsx"), true, "");
  ExpectSameSheets(dir.File("buyer.once.xlsx"), dir.File("buyer.xlsx"));
  EXPECT_EQ(RunWorkbookClient({"names", dir.File("buyer.xlsx")}).out, "订单\n说明\n加了标记之后的表\n");
}

TEST_F(WorkbookInPlaceTest, AnEarlierResultKeepsItsFormatsAndTheUsersOwnSheet) {
  LUMARIN_REQUIRE_WORKBOOK_CLIENT();
  MakeOrders(dir.path());
  ASSERT_EQ(RunWorkbookClient({"make-result", dir.File("result.xlsx")}).code, 0);
  RunCheck(dir.File("buyer.xlsx"), dir.File("supplier.xlsx"), false, dir.File("result.xlsx"));

  EXPECT_EQ(RunWorkbookClient({"names", dir.File("result.xlsx")}).out,
            "采购方有供应方没有\n汇总\n双方都有（采购方）\n双方都有（供应方）\n采购方没有供应方有\n");
  // The user's sheet keeps its formula over the result sheet.
  EXPECT_TRUE(Has(DumpSheet(dir.File("result.xlsx"), "汇总"), "B1\tf\t=COUNTA(采购方有供应方没有!A:A)-1"));
  // The result sheet: the new rows where the stale ones were, the header's
  // bold kept on the cells written over it, no stale row left below.
  const Lines only = DumpSheet(dir.File("result.xlsx"), "采购方有供应方没有");
  EXPECT_EQ(only, (Lines{"A1\ts\tISBN\tbold", "B1\ts\t书名\tbold", "C1\ts\t单价\tbold", "D1\ts\t数量", "E1\ts\t金额",
                         "F1\ts\t日期", "G1\ts\t标记", "A2\ts\t9787500637721", "B2\ts\t红楼梦", "C2\ts\t59.7",
                         "D2\ts\t2", "F2\ts\t2024-03-02", "A3\ts\t9787500637745", "B3\ts\t水浒传", "C3\ts\t3.5",
                         "D3\ts\t4", "F3\ts\t2024-03-04"}))
      << Joined(only);
  EXPECT_EQ(RunWorkbookClient({"width", dir.File("result.xlsx"), "采购方有供应方没有", "A"}).out, "25\n");
}

TEST_F(WorkbookInPlaceTest, TheIsbnConversionMarksItsSourceInPlace) {
  LUMARIN_REQUIRE_WORKBOOK_CLIENT();
  MakeOrders(dir.path());
  KeepCopies(dir.path());
  IsbnSheetConvertSettings s;
  s.sourceBook = dir.File("buyer.xlsx");
  s.markSource = true;
  SheetGrid table = LoadSheetToGrid(store, s.sourceBook);
  ASSERT_EQ(RunIsbnSheetConversion(t.ctx, store, s, &table, 0), JobOutcome::Done) << GbkToUtf8(t.shell.LastText());

  ExpectSameSheets(dir.File("buyer.before.xlsx"), dir.File("buyer.xlsx"));
  const Lines converted = DumpSheet(dir.File("buyer.xlsx"), "转换后的表");
  EXPECT_TRUE(Has(converted, "G1\ts\t转换后的ISBN")) << Joined(converted);
  EXPECT_TRUE(Has(converted, "G2\ts\t7-5006-3772-1")) << Joined(converted);
}

// An .xls is only read; the .xlsx beside it keeps its numbers as numbers
// and its dates as dates with their format.
TEST_F(WorkbookInPlaceTest, AnXlsSourceGoesToAnXlsxWithNumbersAndDatesTyped) {
  LUMARIN_REQUIRE_WORKBOOK_CLIENT();
  const std::string shared = std::string(LUMARIN_SHARED_DIR) + "/data/sheets/";
  if (!std::filesystem::exists(shared + "xlrd_Formate.xls"))
    GTEST_SKIP() << "the shared workbooks folder is absent: " << shared;
  std::filesystem::copy_file(shared + "xlrd_Formate.xls", dir.File("formats.xls"));
  SheetGrid grid(1, 1);
  grid.at(0, 0) = "mark";
  const SavedWorkbook saved = SaveGridToSheet(store, grid, dir.File("formats.xls"), Gbk("转换后的表"));
  ASSERT_EQ(saved.path, dir.File("formats.xlsx"));

  auto xls = store.OpenWorkbook(dir.File("formats.xls"));
  const Lines sheet = DumpSheet(saved.path, "#0");
  // Every number and date the .xls holds, typed, showing the same text.
  int numbers = 0, dates = 0;
  for (const std::string& line : sheet) {
    numbers += line.find("\tn\t") != std::string::npos;
    dates += line.find("\td\t") != std::string::npos;
  }
  EXPECT_GT(numbers, 0) << Joined(sheet);
  EXPECT_GT(dates, 0) << Joined(sheet);
  EXPECT_TRUE(Has(sheet, "B1\td\t1907-07-03T00:00:00 DD/MM/YYYY")) << Joined(sheet);
  auto back = store.OpenWorkbook(saved.path);
  const SheetRange used = xls->ReadUsedRange(0);
  for (int64_t r = used.firstRow; r <= used.lastRow; ++r)
    for (int64_t c = used.firstColumn; c <= used.lastColumn; ++c)
      EXPECT_EQ(back->ReadCell(0, r, c), xls->ReadCell(0, r, c)) << r << "," << c;
}

// Workbooks the office suite wrote, marked, and opened by it again: the
// formulas still calculate, over the numbers as they were.
TEST_F(WorkbookInPlaceTest, WorkbooksOfTheOfficeSuiteOpenThereAgainAndCalculate) {
  LUMARIN_REQUIRE_WORKBOOK_CLIENT();
  if (!OfficePresent()) GTEST_SKIP() << "soffice is not installed (package libreoffice-calc-nogui)";
  std::filesystem::create_directories(dir.File("made"));
  std::filesystem::create_directories(dir.File("office"));
  std::filesystem::create_directories(dir.File("again"));
  MakeOrders(dir.File("made"));
  ASSERT_TRUE(OfficeResave({dir.File("made/buyer.xlsx"), dir.File("made/supplier.xlsx")}, dir.File("office"),
                           dir.File("profile")));
  KeepCopies(dir.File("office"));
  RunCheck(dir.File("office/buyer.xlsx"), dir.File("office/supplier.xlsx"), true, dir.File("office/result.xlsx"));
  ExpectSameSheets(dir.File("buyer.before.xlsx"), dir.File("office/buyer.xlsx"));
  ExpectSameSheets(dir.File("supplier.before.xlsx"), dir.File("office/supplier.xlsx"));

  ASSERT_TRUE(OfficeResave({dir.File("office/buyer.xlsx"), dir.File("office/result.xlsx")}, dir.File("again"),
                           dir.File("profile")));
  const Lines values = DumpSheet(dir.File("again/buyer.xlsx"), "订单", true);
  for (const char* line : {"E2\tn\t119.4", "E4\tn\t14", "E5\tn\t143.4", "C2\tn\t59.7"})
    EXPECT_TRUE(Has(values, line)) << line << "\n" << Joined(values);
  EXPECT_TRUE(Has(DumpSheet(dir.File("again/buyer.xlsx"), "加了标记之后的表"), "G3\ts\t对方已有"));
  EXPECT_TRUE(Has(DumpSheet(dir.File("again/result.xlsx"), "双方都有（采购方）"), "A2\ts\t9787500637738"));
}

}  // namespace
