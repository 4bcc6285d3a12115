// Records keep the encoding they were read in: the merge of files of two
// encodings asks first and converts only when told to, the text the batch
// modification adds goes into each record in the record's own encoding,
// and EXCEL转MARC writes GBK or, when asked, UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/common.h"
#include "core/marc8.h"
#include "core/marc_record.h"
#include "core/record_encoding.h"
#include "core/text_encoding.h"
#include "features/batch_edit.h"
#include "features/encoding_convert.h"
#include "features/sheet_to_marc.h"
#include "features/split_merge.h"
#include "support/marc_builder.h"
#include "support/record_files.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "support/yaz_marcdump.h"

using namespace lumarin;

namespace {

// The program's text of a UTF-8 text, a character GBK lacks kept as its
// four-byte code (as a workbook cell brings it in).
std::string ProgramText(std::string_view utf8) {
  // The four-byte mode makes a test cell hold a character GBK lacks, such as 𠀀, instead of losing
  // it. Comparisons against Gbk(...) then work on the same kind of text.
  std::string gbk;
  TranscodeUtf8ToGbk(utf8, &gbk, TranscodeMode::FourByte);
  return gbk;
}

// The encoding a file reads in, and how many of its records read in another.
struct FileReading {
  TextEncoding encoding;
  // Zero means every record agreed with the file's encoding. The merge tests require exactly that
  // after a conversion.
  int64_t otherEncoding;
};
// Feeds each record's number and raw bytes into an EncodingSurvey as ScanMarcFile walks the file.
// It then summarises once, so the result reflects every record and not only the first.
FileReading ReadingOf(Context& ctx, const std::string& path) {
  EncodingSurvey survey;
  ScanMarcFile(ctx, path, [&](int64_t n, const std::string& r, bool&) { survey.Add(n, r); });
  const EncodingSurvey::Report report = survey.Summarize(EncodingChoice::Auto);
  return {report.file.encoding, report.otherEncoding.count};
}

// The first value of tag's subfield in a record, read through the record's
// encoding into the program's text.
std::string SubfieldText(std::string_view record, const std::string& tag, char code, TextEncoding encoding) {
  // Walks the directory entries in order. The first entry with the tag that also holds the
  // subfield wins. An entry of the tag without it is passed over for the next.
  DirectoryWalker walker(record);
  MarcDirectoryEntry e;
  while (walker.Next(&e)) {
    if (e.tag != tag) continue;
    const std::string field(e.fieldText);
    // The subfield starts at its delimiter 0x1F followed by the code. In "1 \x1FaHamlet\x1E", the
    // subfield a is found at 2.
    const size_t at = field.find(std::string("\x1F") + code);
    if (at == std::string::npos) continue;
    // The value ends at the next delimiter or the field terminator, or at the end of the text if
    // neither follows. For "1 \x1FaHamlet\x1E", end is 10, so substr(4, 10-2-2) gives "Hamlet".
    const size_t end = field.find_first_of("\x1E\x1F", at + 2);
    // Decoding through the record's own encoding lets one expected Gbk(...) value check GBK, UTF-8
    // and MARC-8 records alike.
    return ToProgramText(field.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2), encoding);
  }
  // A missing subfield gives this marker rather than an empty string. A test expecting an empty
  // value therefore still fails visibly.
  return "<none>";
}

// Reads the output with yaz-marcdump. It must count exactly the given number of records and print
// no complaint about any of them.
void ExpectReadWholeByYaz(const std::string& path, long long records) {
  if (!YazMarcdumpPresent()) return;  // the tests that need it say so by skipping
  const YazReading yaz = ReadWithYaz(path);
  EXPECT_EQ(yaz.records, records) << path;
  EXPECT_EQ(yaz.complaints, "") << path;
}

// Before each test, two GBK book records are written to g.iso and their two UTF-8 counterparts to
// u.iso. Merges write to out.iso in the same temporary folder.
class MergeEncodingsTest : public ::testing::Test {
 protected:
  MergeEncodingsTest() {
    // The records are kept as well as written, so tests can look for their exact bytes in the
    // merged output.
    gbk = {MakeBookRecord("1", "7500637721", "红楼梦", "曹雪芹"),
           MakeBookRecord("2", "7020002207", "西游记", "吴承恩")};
    utf8 = {Utf8Twin(MakeBookRecord("3", "7101003044", "水浒传", "施耐庵")),
            Utf8Twin(MakeBookRecord("4", "7532723870", "三国演义", "罗贯中"))};
    WriteFile(gbkFile, RecordFileText(gbk));
    WriteFile(utf8File, RecordFileText(utf8));
  }
  // With replace set, characters the target encoding lacks become replacement characters instead
  // of refusing the merge. The report pointer may be left null.
  JobOutcome Merge(std::vector<std::string> inputs, MixedEncodings mixed, bool replace = false,
                   MergeReport* report = nullptr) {
    MergeSettings s;
    s.inputFiles = std::move(inputs);
    s.outputFile = out;
    s.mixed = mixed;
    s.replace = replace;
    return RunMerge(tc.ctx, s, report);
  }
  TempDir dir;
  // Members are built in declaration order. dir must therefore come before tc and the file names,
  // which all take its path.
  TestContext tc{dir.path()};
  std::string gbkFile = dir.File("g.iso"), utf8File = dir.File("u.iso"), out = dir.File("out.iso");
  std::vector<std::string> gbk, utf8;
};

}  // namespace

TEST_F(MergeEncodingsTest, FilesOfTwoEncodingsAskFirstAndGoOutAsAnswered) {
  struct Case {
    size_t button;  // 转换为GBK, 转换为UTF-8, 按原编码写出, 取消
    JobOutcome outcome;
    std::optional<TextEncoding> oneEncoding;  // what the whole output reads in, when converted
  } cases[] = {
      {0, JobOutcome::Done, TextEncoding::Gbk},
      {1, JobOutcome::Done, TextEncoding::Utf8},
      {2, JobOutcome::Done, std::nullopt},
      {3, JobOutcome::Refused, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // Removing the previous case's output keeps the cancelled case's check for a missing file
    // honest.
    std::filesystem::remove(out);
    // Clearing the recorded questions makes the size check below count only this run's question.
    // choiceAnswers supplies the button index the shell returns.
    tc.shell.choices.clear();
    tc.shell.choiceAnswers = {c.button};
    ASSERT_EQ(Merge({gbkFile, utf8File}, MixedEncodings::Ask), c.outcome);
    ASSERT_EQ(tc.shell.choices.size(), 1u);
    // The shell records the question in program text (GBK). It is converted so it can be searched
    // with UTF-8 literals.
    const std::string question = GbkToUtf8(tc.shell.choices[0]);
    EXPECT_NE(question.find("要合并的文件编码不同："), std::string::npos) << question;
    EXPECT_NE(question.find("“" + gbkFile + "”：GBK"), std::string::npos) << question;
    EXPECT_NE(question.find("“" + utf8File + "”：UTF-8"), std::string::npos) << question;
    if (c.outcome == JobOutcome::Refused) {
      EXPECT_FALSE(FileExists(out));
      continue;
    }
    // The keep-encodings answer writes the two files back to back, GBK file first, with no
    // conversion.
    if (!c.oneEncoding) {
      EXPECT_EQ(ReadFile(out), RecordFileText(gbk) + RecordFileText(utf8));  // every byte as it was
      EXPECT_EQ(tc.shell.LastText(), "合并完成！");
      continue;
    }
    const std::vector<std::string> merged = RecordsOfFile(tc.ctx, out);
    ASSERT_EQ(merged.size(), 4u);
    const FileReading reading = ReadingOf(tc.ctx, out);
    EXPECT_EQ(reading.encoding, *c.oneEncoding);
    EXPECT_EQ(reading.otherEncoding, 0);
    // The records already in the target go as they were; every title reads
    // as it did.
    const std::vector<std::string>& kept = *c.oneEncoding == TextEncoding::Gbk ? gbk : utf8;
    for (const std::string& r : kept) EXPECT_NE(std::find(merged.begin(), merged.end(), r), merged.end());
    const char* titles[] = {"红楼梦", "西游记", "水浒传", "三国演义"};
    // The merge keeps input order, GBK records first. Each of the four titles, read in the one
    // target encoding, must match the original.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(SubfieldText(merged[i], "200", 'a', *c.oneEncoding), Gbk(titles[i])) << i;
    // The count is 2 because only the other file's two records needed converting.
    EXPECT_EQ(tc.shell.LastText(),
              "合并完成！\r\r其中2条记录已转换为" + std::string(EncodingName(*c.oneEncoding)) + "。");
    ExpectReadWholeByYaz(out, 4);
  }
}

TEST_F(MergeEncodingsTest, FilesOfOneEncodingAndAsciiFilesAreCopiedWithoutAQuestion) {
  const std::string ascii = dir.File("a.iso");
  WriteFile(ascii, RecordFileText({MakeRecord({{"001", "9"}, {"200", "1 " + Sf('a', "Hamlet")}})}));
  const std::string utf8Too = dir.File("u2.iso");
  WriteFile(utf8Too, RecordFileText({utf8[1]}));
  // Records of plain ASCII read the same in either encoding. Pairing them with GBK or UTF-8 is
  // therefore no mix, even under Refuse, which refuses any real mix.
  const std::vector<std::string> cases[] = {
      {gbkFile, gbkFile}, {utf8File, utf8Too}, {ascii, utf8File}, {gbkFile, ascii}, {ascii}};
  for (const std::vector<std::string>& inputs : cases) {
    tc.shell.choices.clear();
    // Naming the last input identifies which case failed.
    ASSERT_EQ(Merge(inputs, MixedEncodings::Refuse), JobOutcome::Done) << inputs.back();
    std::string concatenated;
    for (const std::string& f : inputs) concatenated += ReadFile(f);
    EXPECT_EQ(ReadFile(out), concatenated);
    EXPECT_TRUE(tc.shell.choices.empty());
  }
}

TEST_F(MergeEncodingsTest, TheCommandLinesRefusalNamesTheFilesTheirEncodingsAndTheOption) {
  ASSERT_EQ(Merge({gbkFile, utf8File}, MixedEncodings::Refuse), JobOutcome::Refused);
  EXPECT_FALSE(FileExists(out));
  EXPECT_TRUE(tc.shell.choices.empty());
  EXPECT_EQ(tc.shell.LastText(), "要合并的文件编码不同：\r“" + gbkFile + "”：GBK\r“" + utf8File +
                                     "”：UTF-8\r\r请用 --to-encoding gbk、utf-8 或 keep 指定：都转换为GBK、"
                                     "都转换为UTF-8，或按各自原来的编码写出。");
  // Keep writes both files' bytes unchanged, one after the other, without asking.
  ASSERT_EQ(Merge({gbkFile, utf8File}, MixedEncodings::Keep), JobOutcome::Done);
  EXPECT_EQ(ReadFile(out), RecordFileText(gbk) + RecordFileText(utf8));
}

TEST_F(MergeEncodingsTest, WhatGbkLacksRefusesTheMergeUnlessReplacementsAreAskedFor) {
  // The second record's title has two characters GBK lacks, 😀 and 𠀀. This gives the 2 characters
  // and the "第2条记录" in the refusal below.
  WriteFile(utf8File,
            RecordFileText({utf8[0], MakeRecord({{"100", "  " + Sf('a', "20260101d2026    ekmy0chiy50      ea")},
                                                 {"200", "1 " + Sf('a', "笑😀话𠀀")}})}));
  // Without replacements, converting to GBK refuses the whole merge and leaves no output file.
  ASSERT_EQ(Merge({gbkFile, utf8File}, MixedEncodings::ToGbk), JobOutcome::Refused);
  EXPECT_FALSE(FileExists(out));
  EXPECT_EQ(tc.shell.LastText(), "无法转换为GBK：“" + utf8File +
                                     "”中2个字符GBK中没有（第2条记录）。\r\r没有写出合并后的文件。可以选择按原编码"
                                     "写出，或先用“转换MARC文件编码”（无法转换的字符用替代符写出）转换该文件。");
  MergeReport report;
  // With replacements, both UTF-8 records are converted (2), but only the one record held the 2
  // missing characters.
  ASSERT_EQ(Merge({gbkFile, utf8File}, MixedEncodings::ToGbk, true, &report), JobOutcome::Done);
  EXPECT_EQ(report.converted, 2);
  EXPECT_EQ(report.problems.unrepresentable, 2);
  const std::vector<std::string> merged = RecordsOfFile(tc.ctx, out);
  ASSERT_EQ(merged.size(), 4u);
  // merged[3] is the second record of the UTF-8 file. Each missing character became 〓.
  EXPECT_EQ(SubfieldText(merged[3], "200", 'a', TextEncoding::Gbk), Gbk("笑〓话〓"));
  EXPECT_EQ(tc.shell.LastText(),
            "合并完成！\r\r其中2条记录已转换为GBK。\r2个无法转换的字符（1条记录）已写成替代符“〓”。");
}

TEST_F(MergeEncodingsTest, RealFilesOfThreeEncodingsMergedIntoUtfEightAreReadWholeByYaz) {
  LUMARIN_REQUIRE_REAL_DATA();
  const std::string cnmarc = RealDataFile("cmarc_tw_proquest_ebooks_utf8.mrc");
  const std::string marc8 = RealDataFile("marc21_marc8_cjk_eacc.marc");
  // The record count of the real UTF-8 file is read first so the expected total below can be
  // computed.
  const size_t cnmarcRecords = RecordsOfFile(tc.ctx, cnmarc).size();
  ASSERT_GT(cnmarcRecords, 0u);
  tc.shell.choiceAnswers = {1};  // 转换为UTF-8
  ASSERT_EQ(Merge({gbkFile, cnmarc, marc8}, MixedEncodings::Ask), JobOutcome::Done);
  ASSERT_EQ(tc.shell.choices.size(), 1u);
  // With three files, the question also names the MARC-8 one with its encoding.
  EXPECT_NE(GbkToUtf8(tc.shell.choices[0]).find("marc21_marc8_cjk_eacc.marc”：MARC-8"), std::string::npos);
  const std::vector<std::string> merged = RecordsOfFile(tc.ctx, out);
  // The total is 2 GBK records, the UTF-8 file's records, and one MARC-8 record. merged.back() is
  // that MARC-8 record.
  ASSERT_EQ(merged.size(), 2 + cnmarcRecords + 1);
  const FileReading reading = ReadingOf(tc.ctx, out);
  EXPECT_EQ(reading.encoding, TextEncoding::Utf8);
  EXPECT_EQ(reading.otherEncoding, 0);
  // Finding the Japanese text as UTF-8 bytes shows the MARC-8 CJK characters were converted, not
  // copied.
  EXPECT_NE(merged.back().find("金田一 京助 と アイヌ語"), std::string::npos);
  ExpectReadWholeByYaz(out, static_cast<long long>(merged.size()));
}

namespace {

// tail is the leader from position 5 on, so tail[4] is leader/09. In MARC 21, a blank there means
// MARC-8 and 'a' means Unicode.
std::string Marc21(const std::vector<TestField>& fields, char leader09) {
  std::string tail = "nam a22   4500";  // leader/05 on
  tail[4] = leader09;
  return MakeRecord(fields, tail);
}

}  // namespace

TEST(BatchEditEncodingTest, TheTextTheTableAndTheRenumberingAddIsWrittenInEachRecordsEncoding) {
  const std::string gbkBook = MakeBookRecord("1", "7500637721", "红楼梦", "曹雪芹");
  struct Case {
    const char* name;
    std::string record;
    TextEncoding encoding;
  } cases[] = {
      {"GBK", gbkBook, TextEncoding::Gbk},
      {"UTF-8", Utf8Twin(gbkBook), TextEncoding::Utf8},
      {"MARC-8", Marc21({{"001", "7"}, {"245", "10" + Sf('a', "Hamlet /")}}, ' '), TextEncoding::Marc8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TestContext tc(dir.path());
    // Two copies of the record let the renumbering show its increment from the first record to the
    // second.
    WriteFile(dir.File("in.iso"), RecordFileText({c.record, c.record}));
    BatchEditSettings s;
    s.sourceFile = dir.File("in.iso");
    s.outputFile = dir.File("out.iso");
    // ■a before the text gives the added 300 a subfield a. The checks below read 精装本 from 300a in
    // every encoding.
    s.rows = {{"300", Gbk("增加"), "", Gbk("■a精装本")}, {"245a", Gbk("修改"), "", Gbk("哈姆雷特")}};
    s.renumber = true;
    s.startNumber = Gbk("馆L0001");
    ASSERT_EQ(RunBatchEdit(tc.ctx, s), JobOutcome::Done);
    const std::vector<std::string> edited = RecordsOfFile(tc.ctx, dir.File("out.iso"));
    ASSERT_EQ(edited.size(), 2u);
    EXPECT_EQ(SubfieldText(edited[0], "300", 'a', c.encoding), Gbk("精装本"));
    EXPECT_EQ(SubfieldText(edited[0], "905", 'b', c.encoding), Gbk("馆L0001"));
    EXPECT_EQ(SubfieldText(edited[1], "905", 'b', c.encoding), Gbk("馆L0002"));
    // Only the MARC-8 case's record has a 245. The book records carry their title in 200 instead.
    if (c.encoding == TextEncoding::Marc8) EXPECT_EQ(SubfieldText(edited[0], "245", 'a', c.encoding), Gbk("哈姆雷特"));
    // Each record still reads in its own encoding, the added text with it.
    EXPECT_EQ(FileEncoding{}.Of(edited[0]) == TextEncoding::Utf8, c.encoding == TextEncoding::Utf8);
    // startNumber is left at the last number given out. Two records numbered from 馆L0001 leave
    // 馆L0002.
    EXPECT_EQ(s.startNumber, Gbk("馆L0002"));
    ExpectReadWholeByYaz(dir.File("out.iso"), 2);
  }
}

namespace {

// A fixed clock makes the dates in 005, 100 and 801 predictable, for example 20080501102030.0 in
// 005.
const LocalDateTime kMay1st{2008, 5, 1, 10, 20, 30};

class SheetToMarcEncodingTest : public ::testing::Test {
 protected:
  // A workbook of a header row and the rows given (the program's text).
  // A third cell in any row maps the third column to 210d.
  JobOutcome Convert(const std::vector<std::vector<std::string>>& rows, TextEncoding encoding,
                     SheetToMarcReport* report = nullptr) {
    MemoryWorkbook book;
    // The header takes row 1 and columns count from 1. The data rows therefore start at row 2,
    // hence r + 2 and c + 1 below.
    book.SetCell(0, 1, 1, "ISBN");
    book.SetCell(0, 1, 2, Gbk("书名"));
    book.SetCell(0, 1, 3, Gbk("出版日期"));
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c)
        book.SetCell(0, static_cast<int64_t>(r) + 2, static_cast<int64_t>(c) + 1, rows[r][c]);
    store.Put(dir.File("in.xlsx"), book);
    WriteFile(dir.File("in.xlsx"), "x");  // the checks look for the file on disk
    SheetToMarcSettings s;
    s.sourceFile = dir.File("in.xlsx");
    s.outputFile = out;
    s.mappings = {{1, "ISBN", "010a"}, {2, Gbk("书名"), "200a"}};
    // The date column is mapped to 210d only when some row gives a third cell. Otherwise the
    // header cell 出版日期 stays unmapped.
    if (std::any_of(rows.begin(), rows.end(), [](const auto& row) { return row.size() > 2; }))
      s.mappings.push_back({3, Gbk("出版日期"), "210d"});
    s.organisation = Gbk("某馆");
    s.encoding = encoding;
    return RunSheetToMarc(tc.ctx, store, s, report);
  }
  TempDir dir;
  TestContext tc{dir.path()};
  MemoryWorkbookStore store;
  std::string out = dir.File("out.iso");
  // The clock is set before each test, so every record built in this fixture carries 2008-05-01
  // 10:20:30.
  void SetUp() override { tc.clock.Set(kMay1st); }
};

// A record as EXCEL转MARC makes it on 2008-05-01 in UTF-8, every text
// given in UTF-8.
std::string ExpectedUtf8Record(const std::string& isbn, const std::string& title) {
  // Without a date cell, 100a keeps blanks at positions 9-12, and its character-set positions read
  // 50 as for UTF-8.
  return MakeRecord({
      {"001", "012008000001"},
      {"005", "20080501102030.0"},
      {"010", "  " + Sf('a', isbn)},
      {"100", "  " + Sf('a', "20080501d        ekmy0chiy50      ea")},
      {"101", "0 " + Sf('a', "chi")},
      {"102", "  " + Sf('a', "CN")},
      {"105", "  " + Sf('a', "a   z   000yy")},
      {"106", "  " + Sf('a', "r")},
      {"200", "  " + Sf('a', title)},
      {"801", " 0" + Sf('a', "CN") + Sf('b', "某馆") + Sf('c', "20080501")},
  });
}

}  // namespace

TEST_F(SheetToMarcEncodingTest, UtfEightWhenAskedDeclaredInTheRecordAndKeepingWhatGbkLacks) {
  ASSERT_EQ(Convert({{"7500637721", ProgramText("红楼梦𠀀")}}, TextEncoding::Utf8), JobOutcome::Done);
  // The ISBN cell 7500637721 comes out hyphenated, and 𠀀 is written in UTF-8. The file ends with
  // "\r\n" after the record.
  EXPECT_EQ(ReadFile(out), ExpectedUtf8Record("7-5006-3772-1", "红楼梦𠀀") + "\r\n");
  EXPECT_EQ(tc.shell.LastText(), "EXCEL转MARC完成！\r\r共1条记录");
  ExpectReadWholeByYaz(out, 1);
}

TEST_F(SheetToMarcEncodingTest, GbkByDefaultRefusingCellsWithCharactersGbkLacks) {
  SheetToMarcSettings defaults;
  // A default-built setting writes GBK.
  EXPECT_EQ(defaults.encoding, TextEncoding::Gbk);
  ASSERT_EQ(Convert({{"7500637721", ProgramText("红楼梦")}}, TextEncoding::Gbk), JobOutcome::Done);
  // GBK output puts 0110 where UTF-8 output puts 50.
  EXPECT_NE(ReadFile(out).find("ekmy0chiy0110    ea"), std::string::npos);
  EXPECT_NE(ReadFile(out).find(Gbk("红楼梦")), std::string::npos);

  std::filesystem::remove(out);
  SheetToMarcReport report;
  // Sheet row 2 (笑😀) has 1 missing character and row 4 (𠀀和𠀁) has 2, giving 3 on rows 2 and 4. Row
  // 3 (T) converts fine, yet nothing is written.
  ASSERT_EQ(Convert({{"1", ProgramText("笑😀")}, {"2", "T"}, {"3", ProgramText("𠀀和𠀁")}}, TextEncoding::Gbk, &report),
            JobOutcome::Refused);
  EXPECT_FALSE(FileExists(out));
  EXPECT_EQ(report.problems.unrepresentable, 3);
  // The refusal is shown as a warning, not as a plain message.
  EXPECT_EQ(tc.shell.messages.back().style, MessageStyle::Warning);
  EXPECT_EQ(tc.shell.LastText(),
            "无法写成GBK：3个字符GBK中没有（第2、4行）。\r\r没有写出MARC文件。可选择输出编码UTF-8后再转换。");
}

TEST_F(SheetToMarcEncodingTest, TheDateIn100KeepsEveryFixedPositionInBothEncodings) {
  // The date takes the whole characters that fit in four bytes of the
  // written encoding, padded with blanks, so positions 13 on stay put.
  const struct {
    const char* name;
    const char* cell;  // UTF-8
    TextEncoding encoding;
    const char* date1;  // UTF-8, as written at positions 9-12
  } cases[] = {
      {"digits, GBK", "2006", TextEncoding::Gbk, "2006"},
      {"digits, UTF-8", "2006", TextEncoding::Utf8, "2006"},
      {"Chinese date, GBK", "二〇〇六年", TextEncoding::Gbk, "二〇"},
      {"Chinese date, UTF-8", "二〇〇六年", TextEncoding::Utf8, "二 "},
      {"digit then Chinese, GBK", "1九九", TextEncoding::Gbk, "1九 "},
      {"digit then Chinese, UTF-8", "1九九", TextEncoding::Utf8, "1九"},
      {"two digits then Chinese, UTF-8", "19九", TextEncoding::Utf8, "19  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out);
    ASSERT_EQ(Convert({{"7500637721", "T", ProgramText(c.cell)}}, c.encoding), JobOutcome::Done);
    const std::string written = ReadFile(out);
    // The trailing "\r\n" is cut off before parsing. Raw form keeps the bytes in the written
    // encoding.
    const MarcFieldTable table = ParseMarcRecord(written.substr(0, written.size() - 2), FieldDataForm::Raw);
    std::string field100;
    for (const MarcFieldRow& row : table.rows)
      if (row.Code == "100") field100 = GetSubfield("a", row.Data);
    const std::string date1 = c.encoding == TextEncoding::Gbk ? Gbk(c.date1) : std::string(c.date1);
    const std::string charset = c.encoding == TextEncoding::Gbk ? "0110" : "50  ";
    // For "1九九" in GBK, 1 takes one byte and 九 two; the next 九 would make five, so a blank pads to
    // 4. For "二〇〇六年" in UTF-8, 二 takes 3 bytes and one blank follows.
    EXPECT_EQ(field100, "20080501d" + date1 + "    ekmy0chiy" + charset + "    ea");
    // 36 bytes: 9 date bytes, 4 date1, 4 blanks, 9 codes, 4 charset, 4 blanks, 2 more. This holds
    // only if date1 took exactly four bytes.
    EXPECT_EQ(field100.size(), 36u);
    if (c.encoding == TextEncoding::Utf8) ExpectReadWholeByYaz(out, 1);
  }
}
