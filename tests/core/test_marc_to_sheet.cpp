// "MARC转EXCEL": the cells of a record, the block of a file, and the job.
#include <gtest/gtest.h>

#include "core/text.h"
#include "features/marc_to_sheet.h"
#include "sheet/workbook_files.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "support/workbook_client.h"

using namespace lumarin;

namespace {

// This two-byte mark stands in for each subfield delimiter in whole-field cells.
const std::string kMark = "\xA1\xF6";

// Subfield specs read the first field with the tag. That is why 010d is empty even though the
// second 010 has $d. Whole-field specs read the last field, shown without indicators and with
// marks in place of delimiters. A missing tag gives "" in both forms.
TEST(MarcToSheetTest, CellsFollowTheFirstFieldForSubfieldsAndTheLastForWholeFields) {
  const std::string record = MakeRecord({{"001", "X1"},
                                         {"010", "  " + Sf('a', "7-5006-3772-1")},
                                         {"010", "  " + Sf('a', "7-111-23456-7") + Sf('d', "CNY12.00")},
                                         {"200", "1 " + Sf('a', "First") + Sf('f', "A")},
                                         {"200", "1 " + Sf('a', "Second") + Sf('e', "S")}});
  const struct {
    const char* spec;
    std::string cell;
  } cases[] = {
      {"200a", "First"}, {"200", kMark + "aSecond" + kMark + "eS"},
      {"010d", ""},      {"010a", "7-5006-3772-1"},
      {"001", "X1"},     {"690a", ""},
      {"690", ""},
  };
  std::vector<std::string> specs;
  for (const auto& c : cases) specs.push_back(c.spec);
  const std::vector<std::string> cells = RecordCells(record, specs);
  for (size_t i = 0; i < specs.size(); ++i) EXPECT_EQ(cells[i], cases[i].cell) << specs[i];
}

// The mapping with an empty spec is dropped, leaving two columns. The 010a column keeps its empty
// name in the header row. The damaged second record gets a row of empty cells, so the records keep
// their places. The grid has the header plus three records, four rows in all, and the damage is
// reported once under record number 2.
TEST(MarcToSheetTest, BlockHasTheNamesAndOneRowPerRecordWithDamagedRecordsEmpty) {
  TempDir dir;
  TestContext t(dir.path());
  std::string bad = MakeRecord({{"200", "  " + Sf('a', "Bad")}});
  bad.replace(12, 5, "00x49");  // a base address that is not a number
  WriteFile(dir.File("in.iso"), MakeRecord({{"200", "  " + Sf('a', "A")}}) + "\r\n" + bad + "\r\n" +
                                    MakeRecord({{"010", "  " + Sf('a', "7")}, {"200", "  " + Sf('a', "C")}}) + "\r\n");
  MarcToSheetSettings s{dir.File("in.iso"), "", {{"200a", Gbk("书名")}, {"", Gbk("无")}, {"010a", ""}}};
  const SheetGrid block = BuildMarcBlock(t.ctx, s, 3);
  const std::vector<std::vector<std::string>> expected = {{Gbk("书名"), ""}, {"A", ""}, {"", ""}, {"C", "7"}};
  ASSERT_EQ(block.rowCount(), 4);
  ASSERT_EQ(block.columnCount(), 2);
  for (int64_t r = 0; r < 4; ++r)
    for (int64_t c = 0; c < 2; ++c) EXPECT_EQ(block.at(r, c), expected[r][c]) << r << "," << c;
  ASSERT_EQ(t.shell.recordErrors.size(), 1u);
  EXPECT_EQ(t.shell.recordErrors[0].recordNo, 2);
}

}  // namespace

namespace {

// The fixture's source holds two CRLF-separated records, and the settings map 200a to a column
// named "T". Tests adjust a copy or the fields they need.
struct MarcToSheetRunTest : ::testing::Test {
  TempDir dir;
  TestContext t{dir.path()};
  MemoryWorkbookStore store;
  MarcToSheetSettings s;
  void SetUp() override {
    WriteFile(dir.File("in.iso"), MakeRecord({{"200", "  " + Sf('a', "A")}}) + "\r\n" +
                                      MakeRecord({{"200", "  " + Sf('a', "B")}}) + "\r\n");
    s = {dir.File("in.iso"), dir.File("out.xlsx"), {{"200a", "T"}}};
  }
};

// The header and then, two rows below it, the second record are read back. busyDepth 0 shows that
// the busy state was closed once the job finished.
TEST_F(MarcToSheetRunTest, WritesTheBlockAndReportsTheCount) {
  MarcToSheetReport report;
  ASSERT_EQ(RunMarcToSheet(t.ctx, store, s, &report), JobOutcome::Done);
  const MemoryWorkbook* book = store.Find(dir.File("out.xlsx"));
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->ReadCell(0, 1, 1), "T");
  EXPECT_EQ(book->ReadCell(0, 3, 1), "B");
  EXPECT_EQ(t.shell.messages.back().text, Gbk("MARC转EXCEL完成！\r\n\r\n共2条"));
  EXPECT_EQ(t.shell.busyDepth, 0);
}

// Appended garbage still lets both records through. The count message comes first, then one
// warning whose text starts with the damage count; rfind(..., 0) == 0 tests for that prefix.
TEST_F(MarcToSheetRunTest, ADamagedSourceIsReportedAfterTheJobAlsoWhenNoRecordIsLeft) {
  WriteFile(dir.File("in.iso"), ReadFile(dir.File("in.iso")) + "GARBAGE-GARBAGE!\r\n");
  ASSERT_EQ(RunMarcToSheet(t.ctx, store, s), JobOutcome::Done);
  ASSERT_EQ(t.shell.messages.size(), 2u);
  EXPECT_EQ(t.shell.messages[0].text, Gbk("MARC转EXCEL完成！\r\n\r\n共2条"));
  EXPECT_EQ(t.shell.messages[1].style, MessageStyle::Warning);
  EXPECT_EQ(GbkToUtf8(t.shell.messages[1].text).rfind("文件中有1处损坏", 0), 0u);
  // Nothing readable at all: the file is not merely empty, and says so.
  WriteFile(dir.File("in.iso"), "this is no record file\r\n");
  s.outputFile = dir.File("other.xlsx");
  EXPECT_EQ(RunMarcToSheet(t.ctx, store, s), JobOutcome::Refused);
  ASSERT_EQ(t.shell.messages.size(), 4u);
  EXPECT_EQ(t.shell.messages[2].text, Gbk("原始MARC文件为空！"));
  EXPECT_EQ(GbkToUtf8(t.shell.messages[3].text).rfind("文件中有1处损坏", 0), 0u);
  EXPECT_EQ(store.Find(dir.File("other.xlsx")), nullptr);
}

// An .xls name is written under the .xlsx name, and the final message gives that path.
TEST_F(MarcToSheetRunTest, AnXlsNameIsWrittenAsXlsxAndSaysSo) {
  s.outputFile = dir.File("out.xls");
  ASSERT_EQ(RunMarcToSheet(t.ctx, store, s), JobOutcome::Done);
  EXPECT_NE(store.Find(dir.File("out.xlsx")), nullptr);
  EXPECT_EQ(store.Find(dir.File("out.xls")), nullptr);
  EXPECT_NE(t.shell.messages.back().text.find(Utf8ToGbk(dir.File("out.xlsx"))), std::string::npos);
  // A second run would replace that .xlsx: refused unless the user agreed.
  EXPECT_THROW(RunMarcToSheet(t.ctx, store, s), EWorkbookError);
  s.replaceRedirected = true;
  EXPECT_EQ(RunMarcToSheet(t.ctx, store, s), JobOutcome::Done);
}

// Each case changes a copy of the fixture settings and must produce exactly one message, leave
// busyDepth at 0 and write no workbook. Only a missing source asks for the source entry to be
// cleared. A blank output name counts as none. A record limit of 1 against the two-record source
// triggers the limit refusal.
TEST_F(MarcToSheetRunTest, RefusalsWriteNothing) {
  WriteFile(dir.File("empty.iso"), "");
  struct Case {
    const char* name;
    std::function<void(MarcToSheetSettings&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no source", [&](auto& x) { x.sourceFile = dir.File("none.iso"); }, "请指定原始MARC文件。"},
      {"no output", [](auto& x) { x.outputFile = " "; }, "请指定要输出的文件名及路径！"},
      {"output is the source", [&](auto& x) { x.outputFile = x.sourceFile; },
       "输出的EXCEL文件“" + s.sourceFile + "”不能是原始MARC文件，请另选一个文件。"},
      {"empty file", [&](auto& x) { x.sourceFile = dir.File("empty.iso"); }, "原始MARC文件为空！"},
      {"too many records", [](auto& x) { x.recordLimit = 1; },
       "MARC文件记录大多，受EXCEL表格行数限制，本功能的处理极限是1条记录，请用分割软件将MARC分解为若干文件后再试！"},
      {"no spec",
       [](auto& x) {
         x.mappings = {{"", "T"}};
       },
       "请设置要输出的MARC字段，和对应在EXCEL表格中的表头名称！"},
      {"a spec the grid would not take",
       [](auto& x) {
         x.mappings = {{"20a", "T"}};
       },
       "“20a”不是MARC字段（如200或200a），请修改后再试！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarcToSheetSettings x = s;
    c.change(x);
    t.shell.messages.clear();
    MarcToSheetReport report;
    EXPECT_EQ(RunMarcToSheet(t.ctx, store, x, &report), JobOutcome::Refused);
    ASSERT_EQ(t.shell.messages.size(), 1u);
    EXPECT_EQ(GbkToUtf8(t.shell.messages[0].text), c.message);
    // clearSource must be set for the missing source and left false for every other refusal.
    EXPECT_EQ(report.clearSource, std::string(c.name) == "no source");
    EXPECT_EQ(t.shell.busyDepth, 0);
  }
  EXPECT_EQ(store.Find(dir.File("out.xlsx")), nullptr);
}

// A store refusal surfaces as an EWorkbookError, not as an outcome. Its text starts with a fixed
// prefix and names the output path in GBK. ADD_FAILURE catches a run that returns instead of
// throwing.
TEST_F(MarcToSheetRunTest, AWorkbookThatCannotBeWrittenNamesTheReason) {
  store.Refuse(dir.File("out.xlsx"), WorkbookFailure::Locked);
  try {
    RunMarcToSheet(t.ctx, store, s);
    ADD_FAILURE() << "ran";
  } catch (const EWorkbookError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(Gbk("Excel无法启动！"), 0), 0u);
    EXPECT_NE(std::string(e.what()).find(Utf8ToGbk(dir.File("out.xlsx"))), std::string::npos);
  }
  EXPECT_EQ(t.shell.busyDepth, 0);
}

}  // namespace

namespace {

// A UTF-8 CNMARC file and its GBK twin give the same workbook cells; a
// character GBK lacks reaches the real .xlsx file whole; a MARC-8 record is
// decoded.
TEST(MarcToSheetEncodings, EachRecordsTextReachesTheWorkbookFromItsOwnEncoding) {
  // Four generated records and their UTF-8 twins must give identical cells over the header row
  // plus four rows and all five columns.
  TempDir dir;
  TestContext t(dir.path());
  BookGenerator books(21);
  std::string gbk, utf8;
  for (int n = 1; n <= 4; ++n) {
    const std::string record = books.Next(n);
    gbk += record + "\r\n";
    utf8 += Utf8Twin(record) + "\r\n";
  }
  const std::vector<SheetFieldMapping> mapping = {
      {"200a", Gbk("题名")}, {"200", Gbk("题名字段")}, {"210c", Gbk("出版者")}, {"010a", "ISBN"}, {"905", "905"}};
  WriteFile(dir.File("gbk.iso"), gbk);
  WriteFile(dir.File("utf8.iso"), utf8);
  const SheetGrid a = BuildMarcBlock(t.ctx, {dir.File("gbk.iso"), "", mapping}, 4);
  const SheetGrid b = BuildMarcBlock(t.ctx, {dir.File("utf8.iso"), "", mapping}, 4);
  ASSERT_EQ(a.rowCount(), 5);
  for (int64_t r = 0; r < 5; ++r)
    for (int64_t c = 0; c < 5; ++c) EXPECT_EQ(a.at(r, c), b.at(r, c)) << r << "," << c;
  // Row 1, column 2 is the first record's 210c.
  EXPECT_EQ(GbkToUtf8(a.at(1, 2)), "人民文学出版社");

  // Characters GBK lacks, in a real workbook file.
  WriteFile(dir.File("more.iso"), utf8 + MakeRecord({{"200", "1 " + Sf('a', "한국어 𠀀")}}) + "\r\n");
  FileWorkbookStore files;
  MarcToSheetSettings s{dir.File("more.iso"), dir.File("out.xlsx"), {{"200a", Gbk("题名")}, {"200", "200"}}};
  ASSERT_EQ(RunMarcToSheet(t.ctx, files, s), JobOutcome::Done);
  if (!WorkbookClientPresent()) GTEST_SKIP() << "python3-openpyxl is missing: the file is not read back";
  const std::vector<std::string> lines = DumpSheet(dir.File("out.xlsx"), "Sheet1");
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("A6\ts\t한국어 𠀀")) << ::testing::PrintToString(lines);
  // The whole-field cell keeps the subfield code after the mark.
  EXPECT_TRUE(has("B6\ts\t■a한국어 𠀀")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(has("A2\ts\t" + GbkToUtf8(a.at(1, 0)))) << ::testing::PrintToString(lines);
}

// MARC-8 puts a diacritic before its base letter, while the Unicode result carries it after "o" as
// a combining mark. In 245c, escape sequences switch the character set for the following bytes and
// back. The cells come back in GBK, hence GbkToUtf8.
TEST(MarcToSheetEncodings, Marc8RecordsAreDecoded) {
  const std::string record = MakeRecord(
      {{"245", "10" + Sf('a', "Kindaichi Ky\xE5oske") + Sf('c', "\x1B$1\x21\x30\x64\x1B(B")}}, "nam  22   4500");
  const std::vector<std::string> cells = RecordCells(record, {"245a", "245c", "245"}, TextEncoding::Marc8);
  EXPECT_EQ(GbkToUtf8(cells[0]), "Kindaichi Kyo\xCC\x84ske");
  EXPECT_EQ(GbkToUtf8(cells[1]), "人");
  EXPECT_EQ(GbkToUtf8(cells[2]), "■aKindaichi Kyo\xCC\x84ske■c人");
}

}  // namespace
