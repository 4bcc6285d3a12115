// The batch modification: the per-record engine, renumbering, the table
// rules and file, and the job.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "core/common.h"
#include "features/batch_edit.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// Whole-field content starts each subfield with this mark followed by its code, as in kMark +
// "aCN".
const std::string kMark = "\xA1\xF6";  // "■" in GBK

// Operations are written in UTF-8 here and stored GBK-encoded, which is the form the table file
// reads back (see rows[2].operation below).
EditInstruction Row(const char* field, const char* opUtf8, const char* ind, const std::string& content) {
  return EditInstruction{field, Gbk(opUtf8), ind, content};
}

// Compares whole records, leader and directory included, because the expectations are built with
// the same MakeRecord. With a counter, renumbering runs as well, and the counter advances across
// calls.
std::string Edit(const std::vector<EditInstruction>& rows, const std::vector<TestField>& fields,
                 AccessionCounter* counter = nullptr) {
  // A fixed clock keeps the edited bytes independent of when the test runs.
  FixedClock clock{LocalDateTime{2026, 3, 4, 5, 6, 7}};
  return RecordEditor(rows).EditRecord(MakeRecord(fields), clock, counter);
}

}  // namespace

TEST(BatchEditTest, OperationsApplyRowByRowToEveryRecord) {
  struct Case {
    const char* name;
    std::vector<EditInstruction> rows;
    std::vector<TestField> input, expected;
  };
  const std::string t = Sf('a', "T") + Sf('e', "S");
  // Each case name states the rule it checks; input and expected are field lists that become full
  // records.
  Case cases[] = {
      {"later row prevails",
       {Row("200a", "修改", "", "One"), Row("200a", "修改", "", "Two")},
       {{"200", "1 " + Sf('a', "Old") + Sf('f', "A")}},
       {{"200", "1 " + Sf('a', "Two") + Sf('f', "A")}}},
      {"whole field added before the fields of its tag",
       {Row("801", "增加", "0", kMark + "aCN" + kMark + "bLIB")},
       {{"801", " 1" + Sf('a', "XX")}},
       {{"801", "0 " + Sf('a', "CN") + Sf('b', "LIB")}, {"801", " 1" + Sf('a', "XX")}}},
      {"subfield into every field, in code order",
       {Row("200d", "增加", "", "P")},
       {{"200", "1 " + t}, {"200", "  " + Sf('a', "U")}},
       {{"200", "1 " + Sf('a', "T") + Sf('d', "P") + Sf('e', "S")}, {"200", "  " + Sf('a', "U") + Sf('d', "P")}}},
      {"new subfield goes before one with the same code",
       {Row("200a", "增加", "", "N")},
       {{"200", "1 " + t}},
       {{"200", "1 " + Sf('a', "N") + t}}},
      {"subfield of a missing field makes the field",
       {Row("210c", "增加", "1", Gbk("科学出版社"))},
       {{"200", "1 " + t}},
       {{"200", "1 " + t}, {"210", "1 " + Sf('c', Gbk("科学出版社"))}}},
      {"indicators change only where the subfield is",
       {Row("101a", "修改", "0", "chi")},
       {{"101", "1 " + Sf('a', "eng")}, {"101", "2 " + Sf('c', "fre")}},
       {{"101", "0 " + Sf('a', "chi")}, {"101", "2 " + Sf('c', "fre")}}},
      {"whole field modified, indicators kept when none given",
       {Row("200", "修改", "", kMark + "aNew")},
       {{"200", "1 " + t}},
       {{"200", "1 " + Sf('a', "New")}}},
      {"whole field deleted everywhere",
       {Row("905", "删除", "9", "ignored")},
       {{"200", "1 " + t}, {"905", "  " + Sf('a', "X")}, {"905", "  " + Sf('a', "Y")}},
       {{"200", "1 " + t}}},
      {"subfield deleted once per field; an emptied field stays",
       {Row("905a", "删除", "", "")},
       {{"905", "  " + Sf('a', "1") + Sf('a', "2")}, {"905", "  " + Sf('a', "3")}},
       {{"905", "  " + Sf('a', "2")}, {"905", "  "}}},
      {"an emptied field keeps a delimiter after its indicators, so they are read back as indicators",
       {Row("200a", "删除", "", "")},
       {{"200", "1 " + Sf('a', "T")}},
       {{"200", "1 \x1F"}}},
      {"a field named -01 is deleted",
       {Row("-01", "删除", "", "")},
       {{"-01", "junk"}, {"200", "1 " + t}},
       {{"200", "1 " + t}}},
      {"tag changed, indicators and data kept",
       {Row("200", "改字段号", "", "225")},
       {{"200", "1 " + t}, {"300", "  " + Sf('a', "N")}},
       {{"225", "1 " + t}, {"300", "  " + Sf('a', "N")}}},
      {"tag change with a subfield spec or a bad tag does nothing",
       {Row("200a", "改字段号", "", "225"), Row("200", "改字段号", "", "22"), Row("200", "改字段号", "", "2251")},
       {{"200", "1 " + t}},
       {{"200", "1 " + t}}},
      {"rows that do nothing are passed over",
       {Row("", "增加", "", "x"), Row("200a", "", "", "x"), Row("200a", "修改", "", ""), Row("20a", "修改", "", "x"),
        Row("200A", "修改", "", "x")},
       {{"200", "1 " + t}},
       {{"200", "1 " + t}}},
      {"a mark that is part of the data stays a mark",
       {Row("200e", "修改", "", "Z")},
       {{"200", "1 " + Sf('a', Gbk("甲■乙")) + Sf('e', "S")}, {"300", "  " + Sf('a', kMark)}},
       {{"200", "1 " + Sf('a', Gbk("甲■乙")) + Sf('e', "Z")}, {"300", "  " + Sf('a', kMark)}}},
      {"the modified subfield keeps what follows it",
       {Row("010d", "修改", "", "CNY9")},
       {{"010", "  " + Sf('a', "7-5") + Sf('d', "CNY1") + Sf('z', "q")}},
       {{"010", "  " + Sf('a', "7-5") + Sf('d', "CNY9") + Sf('z', "q")}}},
      {"control fields get no indicators", {Row("001", "修改", "12", "ID2")}, {{"001", "ID1"}}, {{"001", "ID2"}}},
  };
  // Every case builds its own editor and record, so no case sees another's result.
  for (const Case& c : cases) EXPECT_EQ(Edit(c.rows, c.input), MakeRecord(c.expected)) << c.name;
}

TEST(BatchEditTest, RenumberingHandsOutEveryNumberOnce) {
  struct Case {
    const char* name;
    const char* start;
    std::vector<std::vector<TestField>> records;
    std::vector<std::string> ranges;  // 905 $b of each record, in order
    const char* last;
  } cases[] = {
      {"copies 3, 1, 2",
       "L0001",
       {{{"905", "  " + Sf('b', "OLD") + Sf('f', "3")}},
        {{"905", "  " + Sf('f', "1")}},
        {{"905", "  " + Sf('f', "2")}}},
       {"L0001-03", "L0004", "L0005-06"},
       "L0005-06"},
      {"a start field holding a range",
       "L0010-12",
       {{{"905", "  " + Sf('f', "1")}}, {{"905", "  "}}},
       {"L0012", "L0013"},
       "L0013"},
      {"two 905 fields in the first record",
       "L0001",
       {{{"905", "  " + Sf('f', "3")}, {"905", "  " + Sf('f', "2")}}, {{"905", "  " + Sf('a', "x")}}},
       {"L0001-03", "L0004-05", "L0006"},
       "L0006"},
  };
  // One counter runs through all the records of a case. For example, copies 3, 1 and 2 from L0001
  // give L0001-03, L0004 and L0005-06.
  for (const Case& c : cases) {
    AccessionCounter counter{c.start, false};
    std::vector<std::string> got;
    for (const auto& fields : c.records) {
      // Every 905 field of a record yields a $b. In the third case the two fields take L0001-03
      // and L0004-05, and the next record, with no $f, counts as one copy: L0006.
      MarcFieldTable table = ParseMarcRecord(Edit({}, fields, &counter), FieldDataForm::Raw);
      for (const MarcFieldRow& row : table.rows)
        if (row.Code == "905") got.push_back(GetSubfield("b", row.Data));
    }
    EXPECT_EQ(got, c.ranges) << c.name;
    // running holds the last range handed out, which is where the next run continues.
    EXPECT_EQ(counter.running, c.last) << c.name;
  }
}

TEST(BatchEditTest, RenumberingPlacesTheNumberInSubfieldB) {
  AccessionCounter counter{"L0001", false};
  // $b replaced where it is, inserted in code order where it is missing, and
  // a record without 905 gains one holding only $b.
  EXPECT_EQ(Edit({}, {{"905", "  " + Sf('a', "A") + Sf('b', "OLD") + Sf('d', "D")}}, &counter),
            MakeRecord({{"905", "  " + Sf('a', "A") + Sf('b', "L0001") + Sf('d', "D")}}));
  // The same counter carries over, so the three calls number L0001, L0002 and L0003.
  EXPECT_EQ(Edit({}, {{"905", "  " + Sf('a', "A") + Sf('d', "D")}}, &counter),
            MakeRecord({{"905", "  " + Sf('a', "A") + Sf('b', "L0002") + Sf('d', "D")}}));
  EXPECT_EQ(Edit({}, {{"200", "1 " + Sf('a', "T")}}, &counter),
            MakeRecord({{"200", "1 " + Sf('a', "T")}, {"905", "  " + Sf('b', "L0003")}}));
}

// A field key takes three tag characters, digits or '-' as shown. Only after three may a single
// lower-case code follow, and a fifth character is refused. Backspace always passes.
TEST(BatchEditTest, KeyAndCellRules) {
  EXPECT_TRUE(AcceptFieldKey("", false, '2'));
  EXPECT_TRUE(AcceptFieldKey("2", false, '-'));
  EXPECT_FALSE(AcceptFieldKey("20", false, 'a'));
  EXPECT_TRUE(AcceptFieldKey("200", false, 'a'));
  EXPECT_FALSE(AcceptFieldKey("200", false, '1'));
  EXPECT_FALSE(AcceptFieldKey("200", false, 'A'));
  EXPECT_FALSE(AcceptFieldKey("200a", false, 'b'));
  EXPECT_TRUE(AcceptFieldKey("200a", false, '\b'));
  EXPECT_TRUE(AcceptFieldKey("200a", true, 'x'));  // replaces the selection
  // A valid cell is a three-character tag, or a tag plus one lower-case subfield code.
  for (const char* ok : {"200", "200a", "-01", "---"}) EXPECT_TRUE(IsValidFieldCell(ok)) << ok;
  for (const char* bad : {"", "20", "200A", "200ab", "2x0"}) EXPECT_FALSE(IsValidFieldCell(bad)) << bad;
  // For an add, an indicator digit is accepted, but a space and backspace are refused. A tag
  // change takes no indicator at all.
  EXPECT_TRUE(AcceptIndicatorKey(Gbk("增加"), '0'));
  EXPECT_FALSE(AcceptIndicatorKey(Gbk("增加"), ' '));
  EXPECT_FALSE(AcceptIndicatorKey(Gbk("增加"), '\b'));
  EXPECT_FALSE(AcceptIndicatorKey(Gbk("改字段号"), '1'));
  // Backslash types the mark in these whole-field tags, but not for 001, 008, a subfield spec, -01
  // or an empty cell.
  for (const char* mark : {"009", "010", "200", "905"}) EXPECT_TRUE(BackslashTypesMark(mark)) << mark;
  for (const char* plain : {"001", "008", "210c", "-01", ""}) EXPECT_FALSE(BackslashTypesMark(plain)) << plain;
}

TEST(BatchEditTest, TableFileRoundTrip) {
  InstructionTable table;
  table.rows = {Row("801", "增加", "0", kMark + "aCN," + kMark + "b"), Row("", "", "", ""), Row("905a", "删除", "", ""),
                Row("", "", "", "")};
  table.widths = {60, 70, 50, 250};
  // The size line counts columns then rows, and the header row is included: 4 rows plus headers
  // gives "4,5". Cells follow as "column,row,text" lines, and widths as "cw column,width".
  const std::string text = WriteInstructionTable(table);
  EXPECT_EQ(text.substr(0, 5), "4,5\r\n");
  EXPECT_NE(text.find("cw 3,250\r\n"), std::string::npos);
  EXPECT_NE(text.find("0,0," + Gbk("字段") + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("3,1," + kMark + "aCN," + kMark + "b\r\n"), std::string::npos);
  InstructionTable back;
  std::string error;
  ASSERT_TRUE(ReadInstructionTable(text, &back, &error)) << error;
  // The two blank rows come back too, so the row count stays 4.
  ASSERT_EQ(back.rows.size(), 4u);
  EXPECT_EQ(back.rows[0].content, table.rows[0].content);
  EXPECT_EQ(back.rows[2].operation, Gbk("删除"));
  EXPECT_EQ(back.widths, table.widths);
}

TEST(BatchEditTest, TableFilesOfAnotherShapeAreRefusedWhole) {
  // The four expected header cells, GBK-encoded, that a well-formed file carries in row 0.
  const std::string head = Gbk("0,0,字段\r\n1,0,操作\r\n2,0,指示符\r\n3,0,内容\r\n");
  struct {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"fewer columns", "3,3\r\ncw 0,48\r\n0,1,200a\r\n1,1," + Gbk("修改") + "\r\n", "3列"},
      {"more columns", "5,2\r\n" + head + "4,0,x\r\n0,1,200a\r\n", "5列"},
      {"other headers", "4,2\r\n0,0,ISBN\r\n", "ISBN"},
      {"an unknown operation", "4,3\r\n" + head + "0,1,200a\r\n1,1,x\r\n1,2," + Gbk("增加"), "x"},
      {"a cell outside the table", "4,2\r\n" + head + "0,2,200a\r\n", "第6行"},
      {"no size line", "hello\r\n", "第1行"},
      {"empty", "", "空"},
      {"a huge row count", "4,999999999\r\n", "第1行"},
  };
  for (const auto& c : cases) {
    InstructionTable table;
    table.rows = {Row("200a", "修改", "", "keep")};
    std::string error;
    // The error names what was wrong with the file: the column count, the unknown header or
    // operation text, the line, or that the file is empty.
    EXPECT_FALSE(ReadInstructionTable(c.text, &table, &error)) << c.name;
    EXPECT_NE(error.find(Gbk(c.says)), std::string::npos) << c.name << ": " << GbkToUtf8(error);
    ASSERT_EQ(table.rows.size(), 1u) << c.name;  // nothing half-loaded
    EXPECT_EQ(table.rows[0].content, "keep");
  }
}

namespace {

// The source holds two records, and only the second has 905 $f 2. The default rule adds 200 $b x
// to every record.
class BatchEditJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(source, MakeRecord({{"001", "1"}, {"200", "1 " + Sf('a', "A")}}) + "\r\n" +
                          MakeRecord({{"001", "2"}, {"200", "1 " + Sf('a', "B")}, {"905", "  " + Sf('f', "2")}}) +
                          "\r\n");
    settings.sourceFile = source;
    settings.outputFile = output;
    settings.rows = {Row("200b", "增加", "", "x")};
  }
  TempDir dir;
  // The context carries the error log path and a recording shell that keeps each message, question
  // and busy level for inspection.
  TestContext tc{dir.path()};
  std::string source = dir.File("in.iso"), output = dir.File("out.iso");
  BatchEditSettings settings;
};

}  // namespace

TEST_F(BatchEditJobTest, WritesEveryRecordAndTheLastRange) {
  // An output that already exists is overwritten, not appended to.
  WriteFile(output, "old");
  settings.renumber = true;
  settings.startNumber = "L0001";
  BatchEditReport report;
  EXPECT_EQ(RunBatchEdit(tc.ctx, settings, &report), JobOutcome::Done);
  // Record 1 has no 905, so it gains one holding L0001. Record 2, with 2 copies, gets L0002-03,
  // inserted before its $f in code order.
  EXPECT_EQ(ReadFile(output),
            MakeRecord({{"001", "1"}, {"200", "1 " + Sf('a', "A") + Sf('b', "x")}, {"905", "  " + Sf('b', "L0001")}}) +
                "\r\n" +
                MakeRecord({{"001", "2"},
                            {"200", "1 " + Sf('a', "B") + Sf('b', "x")},
                            {"905", "  " + Sf('b', "L0002-03") + Sf('f', "2")}}) +
                "\r\n");
  // The start number is updated to the last range handed out, so a later run continues from it.
  EXPECT_EQ(settings.startNumber, "L0002-03");
  EXPECT_EQ(report.count, 2);
  EXPECT_EQ(tc.shell.LastText(), "MARC文件批量修改完成！\r\r共2条");
  // A depth of 0 means every busy state the job entered was left again.
  EXPECT_EQ(tc.shell.busyDepth, 0);
}

// Each case fails one check, in the order the checks run. A missing source is refused first, then
// a blank output. Renumbering with no start number is refused next, since startNumber is empty by
// default. After that comes an output that is the source, even by another spelling of the path,
// and last an output that is the error log.
TEST_F(BatchEditJobTest, InputsAreCheckedInPageOrder) {
  struct {
    std::string sourceFile, outputFile;
    bool renumber;
    std::string message;
  } cases[] = {
      {dir.File("missing.iso"), "", true, "请指定原始MARC文件。"},
      {source, "  ", true, "请指定要输出的文件名及路径！"},
      {source, output, true, "请输入起始登录号！"},
      {source, source, false, "修改后的文件不能是原始MARC文件，请另指定一个文件。"},
      {source, dir.path() + "/./in.iso", false, "修改后的文件不能是原始MARC文件，请另指定一个文件。"},
      {source, tc.ctx.errorLogPath, false, "输出文件“" + tc.ctx.errorLogPath + "”不能是错误日志文件，请另选一个文件。"},
  };
  const std::string before = ReadFile(source);
  for (const auto& c : cases) {
    settings.sourceFile = c.sourceFile;
    settings.outputFile = c.outputFile;
    settings.renumber = c.renumber;
    EXPECT_EQ(RunBatchEdit(tc.ctx, settings), JobOutcome::Refused);
    EXPECT_EQ(tc.shell.LastText(), c.message);
  }
  // Refusals touch neither the source nor the output.
  EXPECT_EQ(ReadFile(source), before);
  EXPECT_FALSE(FileExists(output));
}

// Links name the same file under another path, so the check compares more than the path text.
TEST_F(BatchEditJobTest, AnOutputThatIsTheSourceThroughALinkIsRefused) {
  const std::string before = ReadFile(source);
  std::filesystem::create_symlink(source, dir.File("sym.iso"));
  std::filesystem::create_hard_link(source, dir.File("hard.iso"));
  for (const char* name : {"sym.iso", "hard.iso"}) {
    settings.outputFile = dir.File(name);
    EXPECT_EQ(RunBatchEdit(tc.ctx, settings), JobOutcome::Refused) << name;
  }
  EXPECT_EQ(ReadFile(source), before);
}

TEST_F(BatchEditJobTest, ARecordThatGrowsTooLongTakesTheErrorPathAndIsNotWritten) {
  // The added field holds over 10000 bytes of data.
  settings.rows = {Row("200", "增加", "", kMark + "a" + std::string(10000, 'x'))};
  WriteFile(source, MakeRecord({{"001", "1"}}) + "\r\n");
  // The job still completes and counts the record, but it reports error record 1, writes the error
  // log and leaves it out of the output.
  EXPECT_EQ(RunBatchEdit(tc.ctx, settings), JobOutcome::Done);
  ASSERT_EQ(tc.shell.recordErrors.size(), 1u);
  EXPECT_EQ(tc.shell.recordErrors[0].recordNo, 1);
  EXPECT_EQ(ReadFile(output), "");
  EXPECT_TRUE(FileExists(tc.ctx.errorLogPath));
  EXPECT_EQ(tc.shell.LastText(), "MARC文件批量修改完成！\r\r共1条");
}

TEST_F(BatchEditJobTest, AFailedRecordUsesNoAccessionNumbers) {
  std::string bad = MakeRecord({{"905", "  " + Sf('f', "5")}});
  // A base address that is not a number makes this record fail.
  bad.replace(12, 5, "0x041");
  WriteFile(source, bad + "\r\n" + MakeRecord({{"905", "  "}}) + "\r\n");
  settings.rows.clear();
  settings.renumber = true;
  settings.startNumber = "L0001";
  EXPECT_EQ(RunBatchEdit(tc.ctx, settings), JobOutcome::Done);
  // The failed record used no number, so the second record still starts at L0001.
  EXPECT_EQ(ReadFile(output), MakeRecord({{"905", "  " + Sf('b', "L0001")}}) + "\r\n");
}

TEST_F(BatchEditJobTest, AnOutputThatFailsHalfWayIsAnErrorNamingItAndNoCompletion) {
  std::string many;
  // Two thousand records of over 200 bytes each go far past the 64 KiB limit set below.
  for (int i = 0; i < 2000; ++i) many += MakeRecord({{"200", "1 " + Sf('a', std::string(200, 'x'))}}) + "\r\n";
  WriteFile(source, many);
  WriteFile(output, "precious");
  // A file-size limit stands in for a full disk.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
  // process.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 64 * 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  std::string message;
  try {
    RunBatchEdit(tc.ctx, settings);
  } catch (const EInOutError& e) {
    message = e.what();
  }
  // Limits and the signal are restored right after the run, before any other file is written.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_NE(message.find(Utf8ToGbk(output)), std::string::npos) << GbkToUtf8(message);
  // The earlier output file still holds its old bytes after the failed run, and no completion
  // message was shown.
  EXPECT_EQ(ReadFile(output), "precious");
  EXPECT_TRUE(tc.shell.messages.empty());
  EXPECT_EQ(tc.shell.busyDepth, 0);
}
