// check-sheet --mark-sources and convert-isbn-sheet --mark-source on order
// lists made by a real client (openpyxl), read back by it: every sheet the
// user had keeps its cells, formulas, numbers, dates, styles, widths and
// merges; the marked table is a sheet of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli_harness.h"
#include "support/temp_dir.h"
#include "support/workbook_client.h"

using namespace lumarin;

namespace {

// Each test gets a fresh fixture and so its own TempDir, which holds the workbooks, the error log
// and the database of that test only.
class WorkbookInPlaceCommandsTest : public ::testing::Test {
 protected:
  // Every command line gets an error log and a database inside the test's directory, so a run
  // writes nothing outside it.
  CliResult Run(std::vector<std::string> args) {
    args.insert(args.end(), {"--error-log", dir.File("ErrorLog.txt"), "--db", dir.File("lumdata.mdb")});
    return RunCliWith(args);
  }
  // The client writes an order list for the given side, and a byte copy named "before-<name>" is
  // kept for ExpectKept to compare against later. An ASSERT failure here ends only this helper,
  // not the test.
  void MakeOrder(const std::string& name, const char* side) {
    ASSERT_EQ(RunWorkbookClient({"make-order", dir.File(name), side}).code, 0);
    std::filesystem::copy_file(dir.File(name), dir.File("before-" + name));
  }
  // A nonzero exit from the client's sheet comparison fails the test and prints the client's
  // output under the file name.
  void ExpectKept(const std::string& name) {
    const ClientRun same = RunWorkbookClient({"same-sheets", dir.File("before-" + name), dir.File(name)});
    EXPECT_EQ(same.code, 0) << name << "\n" << same.out;
  }
  // Matches whole dump lines only: cell, type letter and value, separated by tabs, as in the
  // expectations below.
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  TempDir dir;
};

TEST_F(WorkbookInPlaceCommandsTest, CheckSheetMarksBothSourcesInPlace) {
  LUMARIN_REQUIRE_WORKBOOK_CLIENT();
  MakeOrder("buyer.xlsx", "buyer");
  MakeOrder("supplier.xlsx", "supplier");
  const CliResult r =
      Run({"check-sheet", "--buyer", dir.File("buyer.xlsx"), "--supplier", dir.File("supplier.xlsx"), "--pair",
           "ISBN=ISBN", "--pair", "书名=题名", "--mark-sources", "--result", dir.File("result.xlsx")});
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectKept("buyer.xlsx");
  ExpectKept("supplier.xlsx");
  // An "f" line carries the formula text, so the user's formula itself must survive, not only its
  // value.
  EXPECT_TRUE(Has(DumpSheet(dir.File("buyer.xlsx"), "订单"), "E5\tf\t=SUM(E2:E4)"));
  const auto marked = DumpSheet(dir.File("supplier.xlsx"), "加了标记之后的表");
  // Row 2 carries the mark in column G and row 3 does not, so only some rows are marked.
  EXPECT_TRUE(Has(marked, "G2\ts\t对方已有")) << r.err;
  EXPECT_FALSE(Has(marked, "G3\ts\t对方已有"));
  // The result workbook is written as well as the two marked sources.
  EXPECT_TRUE(Has(DumpSheet(dir.File("result.xlsx"), "采购方没有供应方有"), "B2\ts\t三国演义"));
}

TEST_F(WorkbookInPlaceCommandsTest, ConvertIsbnSheetMarksItsSourceInPlace) {
  LUMARIN_REQUIRE_WORKBOOK_CLIENT();
  MakeOrder("buyer.xlsx", "buyer");
  const CliResult r =
      Run({"convert-isbn-sheet", dir.File("buyer.xlsx"), "--column", "1", "--form", "ean13", "--mark-source"});
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectKept("buyer.xlsx");
  const auto converted = DumpSheet(dir.File("buyer.xlsx"), "转换后的表");
  // The code is in EAN-13 form in G3, and C2 keeps 59.7 with type letter s.
  EXPECT_TRUE(Has(converted, "G3\ts\t9787500637738")) << r.err;
  EXPECT_TRUE(Has(converted, "C2\ts\t59.7"));
}

}  // namespace
