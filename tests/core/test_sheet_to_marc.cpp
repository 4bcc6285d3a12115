// "EXCEL转MARC": the proposal, the record bytes of each row, the conversion
// of a used range and the checks before it.
#include <gtest/gtest.h>

#include "core/text.h"
#include "features/sheet_to_marc.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// A fixed clock makes every dated field reproducible: 10:20:30 on this day yields
// "20080501102030.0" in 005 and "20080501" in 100 and 801.
const LocalDateTime kMay1st{2008, 5, 1, 10, 20, 30};
const std::string kMark = "\xA1\xF6";  // "■"

// A workbook whose first sheet holds the rows (UTF-8 texts) from the given
// row and column on; an empty text still extends the used range.
MemoryWorkbook Sheet(int64_t firstRow, int64_t firstColumn, std::vector<std::vector<std::string>> rows) {
  // Every cell goes to sheet 0 after conversion to GBK; rows may have different lengths.
  MemoryWorkbook book;
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      book.SetCell(0, firstRow + static_cast<int64_t>(r), firstColumn + static_cast<int64_t>(c), Gbk(rows[r][c]));
  return book;
}

// The default fields of a record made on 2008-05-01, in tag order, with the
// given 001 and publication date; `extra` fields go in by tag.
std::string ExpectedRecord(std::vector<TestField> mapped, const std::string& id = "012008000001",
                           const std::string& date1 = "    ", const std::string& org = "") {
  // The defaults are already in tag order; date1 is spliced into the 100 $a fixed data after
  // "20080501d", and org becomes 801 $b.
  std::vector<TestField> fields = {
      {"001", id},
      {"005", "20080501102030.0"},
      {"100", "  " + Sf('a', "20080501d" + date1 + "    ekmy0chiy0110    ea")},
      {"101", "0 " + Sf('a', "chi")},
      {"102", "  " + Sf('a', "CN")},
      {"105", "  " + Sf('a', "a   z   000yy")},
      {"106", "  " + Sf('a', "r")},
      {"801", " 0" + Sf('a', "CN") + Sf('b', org) + Sf('c', "20080501")},
  };
  for (auto& f : mapped) {
    // Tags compare as strings, so "010" lands before "100"; a mapped field with an existing tag
    // such as "001" or "100" replaces the default, any other is inserted at its place.
    auto at = std::find_if(fields.begin(), fields.end(), [&](const TestField& g) { return g.tag >= f.tag; });
    if (at != fields.end() && at->tag == f.tag)
      *at = f;
    else
      fields.insert(at, f);
  }
  return MakeRecord(fields);
}

TEST(SheetToMarcTest, ProposalFromFirstRowTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"ISBN", "010a"},     {"isbn", "010a"}, {" 书名 ", "200a"}, {"作者", "200f"}, {"出版社", "210c"},
      {"出版日期", "210d"}, {"定价", "010d"}, {"单价", "010d"},   {"备注", ""},     {"Isbn", ""},
  };
  // Header texts are trimmed and match "ISBN" or "isbn" but not "Isbn"; unknown texts such as "备注"
  // propose an empty spec.
  for (const auto& [text, spec] : cases) EXPECT_EQ(ProposeFieldSpec(Gbk(text)), spec) << text;
  // The header sits at row 3 from column 2, so five header texts give columns 2 to 6; the unmapped
  // note column is still listed, with its title, and the short data row does not matter.
  auto mappings = ProposeMappings(Sheet(3, 2, {{"ISBN", "书名", "作者", "定价", "备注"}, {"1", "T"}}), 0);
  ASSERT_EQ(mappings.size(), 5u);
  EXPECT_EQ(mappings[0].column, 2);
  EXPECT_EQ(mappings[4].column, 6);
  EXPECT_EQ(mappings[4].title, Gbk("备注"));
  std::vector<std::string> specs;
  for (const auto& m : mappings) specs.push_back(m.spec);
  EXPECT_EQ(specs, (std::vector<std::string>{"010a", "200a", "200f", "010d", ""}));
}

TEST(SheetToMarcTest, ABookRowGetsItsFieldsAndEveryDefaultInTagOrder) {
  FixedClock clock(kMay1st);
  // Sequence number 1 yields 001 "012008000001"; the ten-digit ISBN gains hyphens, the price 25
  // becomes "CNY25.00" and the library name fills 801 $b.
  const std::string record =
      BuildSheetRecord({{"010a", "7500637721"}, {"200a", "T"}, {"010d", "25"}}, 1, Gbk("某图书馆"), clock);
  EXPECT_EQ(record, ExpectedRecord(
                        {{"010", "  " + Sf('a', "7-5006-3772-1") + Sf('d', "CNY25.00")}, {"200", "  " + Sf('a', "T")}},
                        "012008000001", "    ", Gbk("某图书馆")));
}

struct CellCase {
  const char* name;
  MappedCells cells;
  std::vector<TestField> fields;
  // Four blanks are what 100 carries when no 210d gives a year.
  std::string date1 = "    ";
};

TEST(SheetToMarcTest, CellRules) {
  // A bare number price becomes CNY with two decimals, while a unit, a CNY prefix or 0 keeps the
  // text. The year in 100 is the first four bytes of 210d, padded with blanks ("98" to "98  "),
  // and a cut that would split a two-byte character stops before it: "1" plus two such characters
  // is five bytes, so one character and a blank remain.
  const std::vector<CellCase> cases = {
      {"price 12.5", {{"010d", "12.5"}}, {{"010", "  " + Sf('d', "CNY12.50")}}},
      {"price with a unit stays", {{"010d", Gbk("25元")}}, {{"010", "  " + Sf('d', Gbk("25元"))}}},
      {"price CNY25 stays", {{"010d", "CNY25"}}, {{"010", "  " + Sf('d', "CNY25")}}},
      {"price 0 stays", {{"010d", "0"}}, {{"010", "  " + Sf('d', "0")}}},
      {"thirteen-digit ISBN unchanged", {{"010a", "9787500637721"}}, {{"010", "  " + Sf('a', "9787500637721")}}},
      {"210d 2006.5", {{"210d", "2006.5"}}, {{"210", "  " + Sf('d', "2006.5")}}, "2006"},
      {"210d 98", {{"210d", "98"}}, {{"210", "  " + Sf('d', "98")}}, "98  "},
      {"210d empty", {{"210d", ""}, {"200a", "T"}}, {{"200", "  " + Sf('a', "T")}, {"210", "  " + Sf('d', "")}}},
      {"210d of two whole characters",
       {{"210d", Gbk("二〇〇六年")}},
       {{"210", "  " + Sf('d', Gbk("二〇〇六年"))}},
       Gbk("二〇")},
      {"210d cut before a character",
       {{"210d", "1" + Gbk("九九")}},
       {{"210", "  " + Sf('d', "1" + Gbk("九九"))}},
       "1" + Gbk("九") + " "},
      {"whole field from a 3-character spec",
       {{"200", kMark + "aT" + kMark + "eS"}},
       {{"200", "  " + Sf('a', "T") + Sf('e', "S")}}},
      {"subfields go into a field mapped whole",
       {{"200", kMark + "aT" + kMark + "eS"}, {"200f", "F"}},
       {{"200", "  " + Sf('a', "T") + Sf('e', "S") + Sf('f', "F")}}},
      {"a mapped 100 suppresses the default", {{"100", kMark + "aX"}}, {{"100", "  " + Sf('a', "X")}}},
  };
  FixedClock clock(kMay1st);
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses sequence number 1 and an empty organisation.
    EXPECT_EQ(BuildSheetRecord(c.cells, 1, "", clock), ExpectedRecord(c.fields, "012008000001", c.date1));
  }
}

TEST(SheetToMarcTest, AMapped001SuppressesTheSequenceNumber) {
  FixedClock clock(kMay1st);
  // A mapped 001 replaces the generated identifier; without it sequence number 3 gives
  // "012008000003".
  EXPECT_EQ(BuildSheetRecord({{"001", "B77"}}, 3, "", clock), ExpectedRecord({{"001", "B77"}}));
  EXPECT_EQ(BuildSheetRecord({{"200a", "T"}}, 3, "", clock),
            ExpectedRecord({{"200", "  " + Sf('a', "T")}}, "012008000003"));
}

// Members initialise in declaration order, so the temp dir exists before the context built on its
// path, and shell, clock and ctx are aliases into that context.
struct Converted {
  Converted() { t.clock.Set(kMay1st); }
  TempDir dir;
  TestContext t{dir.path()};
  RecordingShell& shell = t.shell;
  FixedClock& clock = t.clock;
  Context& ctx = t.ctx;
  SheetToMarcReport report;
  // Columns 1 and 2 map to 010a and 200a, column 3 is unmapped; the output file is read back after
  // each conversion.
  std::string Run(const MemoryWorkbook& book, bool firstRow) {
    SheetToMarcSettings s;
    s.mappings = {{1, "ISBN", "010a"}, {2, Gbk("书名"), "200a"}, {3, Gbk("备注"), ""}};
    s.convertFirstRow = firstRow;
    ConvertSheetRows(ctx, book, 0, s, dir.File("out.iso"), &report);
    return ReadFile(dir.File("out.iso"));
  }
};

TEST(SheetToMarcTest, BlankRowsMakeNoRecordAndTakeNoNumber) {
  Converted c;
  const std::string out =
      c.Run(Sheet(1, 1, {{"ISBN", "书名", "备注"}, {"", "A"}, {" ", "", "note"}, {""}, {"", "C"}}), false);
  EXPECT_EQ(out, BuildSheetRecord({{"010a", ""}, {"200a", "A"}}, 1, "", c.clock) + "\r\n" +
                     BuildSheetRecord({{"010a", ""}, {"200a", "C"}}, 2, "", c.clock) + "\r\n");
  EXPECT_EQ(c.report.written, 2);
  EXPECT_EQ(c.report.skippedBlank, 2);
}

TEST(SheetToMarcTest, FirstRowOptionAndHeaderOnlySheets) {
  // A range holding only the header at row 4 writes nothing unless the first row is converted, in
  // which case the header texts become record 1.
  const MemoryWorkbook range = Sheet(4, 1, {{"ISBN", "书名"}});
  Converted headerOnly;
  EXPECT_EQ(headerOnly.Run(range, false), "");
  EXPECT_EQ(headerOnly.report.written, 0);
  Converted withHeader;
  EXPECT_EQ(withHeader.Run(range, true),
            BuildSheetRecord({{"010a", "ISBN"}, {"200a", Gbk("书名")}}, 1, "", withHeader.clock) + "\r\n");
  EXPECT_EQ(withHeader.report.written, 1);
}

TEST(SheetToMarcTest, ChecksInPageOrderThenTheSuggestion) {
  Converted c;
  WriteFile(c.dir.File("in.xlsx"), "x");
  struct Case {
    const char* name;
    std::string source, output;
    std::vector<SheetColumnMapping> mappings;
    JobOutcome outcome;
    MessageStyle style;
    std::string message;
  };
  const std::vector<SheetColumnMapping> titleOnly = {{1, "", "200a"}};
  // Each missing suggested field is one line, joined by "、", a carriage return and ten blanks, and
  // the text ends with a blank.
  const std::string suggestion =
      Gbk("建议指定：ISBN     (010a)、\r          出版社   (210c)、\r          作者     (200f)、\r"
          "          单价     (010d)、\r          出版日期 (210d)、\r          著作语种 (101a) ");
  // The cases follow the order of the checks: source exists, output is not blank ("  " counts as
  // blank), 200a is mapped, output differs from source; only then does a missing suggestion warn,
  // and that still returns Done.
  const std::vector<Case> cases = {
      {"no source", c.dir.File("none.xlsx"), c.dir.File("o.iso"), titleOnly, JobOutcome::Refused, MessageStyle::Error,
       Gbk("请指定原始EXCEL文件。")},
      {"no output", c.dir.File("in.xlsx"), "  ", titleOnly, JobOutcome::Refused, MessageStyle::Error,
       Gbk("请指定要输出的文件名及路径！")},
      {"no title",
       c.dir.File("in.xlsx"),
       c.dir.File("o.iso"),
       {{1, "", "010a"}},
       JobOutcome::Refused,
       MessageStyle::Error,
       Gbk("必需指定书名字段200a！")},
      {"output is the source", c.dir.File("in.xlsx"), c.dir.File("in.xlsx"), titleOnly, JobOutcome::Refused,
       MessageStyle::Error,
       Gbk("输出的MARC文件“") + Utf8ToGbk(c.dir.File("in.xlsx")) + Gbk("”不能是EXCEL文件本身，请另选一个文件。")},
      {"suggested fields missing", c.dir.File("in.xlsx"), c.dir.File("o.iso"), titleOnly, JobOutcome::Done,
       MessageStyle::Warning, suggestion},
      // Only the fields missing are named, in the same order and lines.
      {"only 101a missing",
       c.dir.File("in.xlsx"),
       c.dir.File("o.iso"),
       {{1, "", "200a"}, {2, "", "010a"}, {3, "", "210c"}, {4, "", "200f"}, {5, "", "010d"}, {6, "", "210d"}},
       JobOutcome::Done,
       MessageStyle::Warning,
       Gbk("建议指定：著作语种 (101a) ")},
      {"210c and 101a missing",
       c.dir.File("in.xlsx"),
       c.dir.File("o.iso"),
       {{1, "", "200a"}, {2, "", "010a"}, {3, "", "200f"}, {4, "", "010d"}, {5, "", "210d"}},
       JobOutcome::Done,
       MessageStyle::Warning,
       Gbk("建议指定：出版社   (210c)、\r          著作语种 (101a) ")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c.shell.messages.clear();
    SheetToMarcSettings s{k.source, k.output, k.mappings, false, ""};
    SheetToMarcReport report;
    EXPECT_EQ(CheckSheetToMarc(c.ctx, s, &report), k.outcome);
    // Each case must produce exactly one message, so a refusal stops further checks.
    ASSERT_EQ(c.shell.messages.size(), 1u);
    EXPECT_EQ(c.shell.messages[0].style, k.style);
    EXPECT_EQ(c.shell.messages[0].text, k.message);
    // The report asks to clear the source only when the source file is missing.
    EXPECT_EQ(report.clearSource, std::string(k.name) == "no source");
  }
  c.shell.messages.clear();
  SheetToMarcSettings all{c.dir.File("in.xlsx"), c.dir.File("o.iso"), {}, false, ""};
  // All seven suggested specs mapped, even onto one column, pass every check without any message.
  for (const char* spec : {"010a", "200a", "210c", "200f", "010d", "210d", "101a"})
    all.mappings.push_back({1, "", spec});
  SheetToMarcReport report;
  EXPECT_EQ(CheckSheetToMarc(c.ctx, all, &report), JobOutcome::Done);
  EXPECT_TRUE(c.shell.messages.empty());
}

}  // namespace

namespace {

TEST(SheetToMarcRunTest, ConvertsTheActiveSheetAndRefusesAnUnreadableWorkbook) {
  TempDir dir;
  TestContext t(dir.path());
  t.clock.Set(kMay1st);
  MemoryWorkbookStore store;
  MemoryWorkbook book = Sheet(1, 1, {{"ISBN", "书名"}, {"7500637721", "T"}});
  store.Put(dir.File("in.xlsx"), book);
  WriteFile(dir.File("in.xlsx"), "x");  // the checks look for the file on disk
  SheetToMarcSettings s{dir.File("in.xlsx"), dir.File("out.iso"), {}, false, ""};
  // Mappings come from the stored workbook's header row, so ISBN maps to 010a and 书名 to 200a.
  ASSERT_TRUE(ProposeSheetMappings(t.ctx, store, dir.File("in.xlsx"), &s.mappings));
  SheetToMarcReport report;
  ASSERT_EQ(RunSheetToMarc(t.ctx, store, s, &report), JobOutcome::Done);
  EXPECT_EQ(ReadFile(dir.File("out.iso")),
            ExpectedRecord({{"010", "  " + Sf('a', "7-5006-3772-1")}, {"200", "  " + Sf('a', "T")}}) + "\r\n");
  EXPECT_EQ(t.shell.messages.back().text, Gbk("EXCEL转MARC完成！\r\r共1条记录"));

  store.Refuse(dir.File("in.xlsx"), WorkbookFailure::Damaged);
  try {
    RunSheetToMarc(t.ctx, store, s);
    ADD_FAILURE() << "ran";
  } catch (const EWorkbookError& e) {
    // rfind at position 0 tests that the message starts with this text; whatever follows it is
    // left unchecked.
    EXPECT_EQ(std::string(e.what()).rfind(Gbk("Excel无法启动！或获取数据错误"), 0), 0u);
  }
  // The busy depth returns to 0 even though the run ended in an exception.
  EXPECT_EQ(t.shell.busyDepth, 0);
  EXPECT_THROW(ProposeSheetMappings(t.ctx, store, dir.File("in.xlsx"), &s.mappings), EWorkbookError);
}

}  // namespace
