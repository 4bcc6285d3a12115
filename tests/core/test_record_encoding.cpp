// Which encoding each file and each record is read in: the real files as
// their provenance lists them, mixed and mis-declared files, the user's
// choice, and MARC-8 through libyaz.
#include <gtest/gtest.h>

#include "core/marc8.h"
#include "core/marc_reader.h"
#include "core/record_encoding.h"
#include "core/text.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

std::string RealFile(const std::string& name) { return RealDataFile(name); }

EncodingSurvey::Report Survey(Context& ctx, const std::string& file, EncodingChoice choice = EncodingChoice::Auto) {
  EncodingSurvey survey;
  ScanMarcFile(ctx, file, [&](int64_t no, const std::string& record, bool&) { survey.Add(no, record); });
  return survey.Summarize(choice);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += GbkToUtf8(l) + "\n";
  return all;
}

TEST(RealFileEncodings, EachIsDetectedAsItsProvenanceLists) {
  LUMARIN_REQUIRE_REAL_DATA();
  TempDir dir;
  TestContext t(dir.path());
  const struct {
    std::string file;
    TextEncoding encoding;
    int64_t unimarc, marc21;
    bool mixed, misdeclared, undecodable;
  } cases[] = {
      // UTF-8 UNIMARC; many 100 $a name another set (or none) for UTF-8 bytes
      {"unimarc_fr_serials_sciencespo_utf8.mrc", TextEncoding::Utf8, 3063, 0, false, true, false},
      {"unimarc_it_sbn_embedded4xx.dat", TextEncoding::Utf8, 1, 0, false, false, false},
      {"rusmarc_utf8_embedded461.mrc", TextEncoding::Utf8, 1, 0, false, true, false},  // 100 $a says "01"
      {"cmarc_tw_proquest_ebooks_utf8.mrc", TextEncoding::Utf8, 38, 0, false, true, false},
      {"marc21_utf8_cjk_880_rlin.marc", TextEncoding::Utf8, 0, 19, false, false, false},
      {"marc21_multi_isbn.dat", TextEncoding::Utf8, 0, 1, false, false, false},  // ASCII, leader/09 'a'
      {"marc21_marc8_cjk_eacc.marc", TextEncoding::Marc8, 0, 1, false, false, false},
      {"marc21_pymarc_batch20.dat", TextEncoding::Marc8, 0, 20, false, false, false},  // ASCII, leader/09 blank
      {"marc21_camel10.usmarc", TextEncoding::Marc8, 0, 10, false, false, false},
      // A legacy code page behind a blank leader/09: read as declared, the
      // bytes MARC-8 has no character for reported.
      {"marc21_cp1251_cyrillic.dat", TextEncoding::Marc8, 0, 6, false, false, true},
      // leader/09 blank (MARC-8) on UTF-8 bytes in some records
      {"marc21_marc8_cjk_mangled.mrc", TextEncoding::Utf8, 0, 4, false, false, false},
      // leader/09 'a', 74 records with bytes that are not UTF-8
      {"broken_pride_prejudice_many_errors.mrc", TextEncoding::Utf8, 33, 336, true, true, false},
      {"broken_utf8_bad_bytes.marc", TextEncoding::Utf8, 0, 1, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EncodingSurvey::Report r = Survey(t.ctx, RealFile(c.file));
    EXPECT_EQ(r.file.encoding, c.encoding) << Joined(EncodingReportLines(r));
    EXPECT_EQ(r.unimarcRecords, c.unimarc);
    EXPECT_EQ(r.marc21Records, c.marc21);
    EXPECT_EQ(r.otherEncoding.count > 0, c.mixed) << Joined(EncodingReportLines(r));
    EXPECT_EQ(r.misdeclared.count > 0, c.misdeclared) << Joined(EncodingReportLines(r));
    EXPECT_EQ(r.undecodable.count > 0, c.undecodable) << Joined(EncodingReportLines(r));
    // A job's look at the first records decides the same.
    EXPECT_EQ(DecideFileEncoding(t.ctx, RealFile(c.file)).encoding, c.encoding);
  }
  EXPECT_TRUE(t.shell.messages.empty());
  EXPECT_TRUE(t.shell.recordErrors.empty());
}

TEST(RealFileEncodings, Marc8IsDecodedThroughTheLibrary) {
  LUMARIN_REQUIRE_REAL_DATA();
  const std::string record = ReadFile(RealFile("marc21_marc8_cjk_eacc.marc"));
  std::string utf8;
  int64_t lost = 0;
  EXPECT_TRUE(Marc8ToUtf8(record, &utf8, &lost));
  EXPECT_EQ(lost, 0);
  EXPECT_NE(utf8.find("金田一 京助 と アイヌ語"), std::string::npos);  // EACC in 880
  EXPECT_NE(utf8.find("Taisho\xCC\x84"), std::string::npos);           // an ANSEL macron, as a combining mark
}

TEST(Marc8Decoding, CountsWhatItCannotDecodeAndNeverInventsIt) {
  const struct {
    std::string marc8;
    std::string utf8;
    int64_t lost;
  } cases[] = {
      {"plain", "plain", 0},
      {"Ta\xE5ish\xE5o", "Tai\xCC\x84sho\xCC\x84", 0},  // a macron before its letter
      {"ab\xC9\xD0 cd", "ab cd", 2},                    // two unassigned bytes left out
      {"\x1B$1\x21\x30\x64\x1B(B.", "人.", 0},          // an EACC ideograph
  };
  for (const auto& c : cases) {
    std::string out;
    int64_t lost = 0;
    EXPECT_EQ(Marc8ToUtf8(c.marc8, &out, &lost), c.lost == 0) << c.marc8;
    EXPECT_EQ(out, c.utf8) << c.marc8;
    EXPECT_EQ(lost, c.lost) << c.marc8;
  }
}

// A GBK file with UTF-8 records in it, and a UTF-8 file with a GBK record.
TEST(FileEncodingSurvey, ReportsMixedFilesWithTheirFirstRecordNumbers) {
  TempDir dir;
  TestContext t(dir.path());
  BookGenerator books(7);
  std::string gbkFile, utf8File;
  for (int n = 1; n <= 12; ++n) {
    const std::string gbk = books.Next(n);
    gbkFile += (n == 4 || n == 9 ? Utf8Twin(gbk) : gbk) + "\r\n";
    utf8File += (n == 2 ? gbk : Utf8Twin(gbk)) + "\r\n";
  }
  WriteFile(dir.File("gbk.iso"), gbkFile);
  WriteFile(dir.File("utf8.iso"), utf8File);

  EncodingSurvey::Report r = Survey(t.ctx, dir.File("gbk.iso"));
  EXPECT_EQ(r.file.encoding, TextEncoding::Gbk);
  EXPECT_EQ(r.otherEncoding.count, 2);
  EXPECT_EQ(r.otherEncoding.first, (std::vector<int64_t>{4, 9}));
  // The generated GBK records carry "50" in 100 $a/26-27, as many do.
  EXPECT_EQ(r.misdeclared.count, 10);
  EXPECT_EQ(Joined(EncodingReportLines(r)),
            "编码：GBK（按内容判断）\n"
            "格式：CNMARC/UNIMARC\n"
            "文件混用了编码：2条记录是UTF-8，按各自的编码读取（第4、9条）\n"
            "声明的编码与内容不符：10条记录（第1、2、3、5、6条等）\n");
  EXPECT_EQ(GbkToUtf8(EncodingReportSummary(r)),
            "GBK，CNMARC/UNIMARC；混有UTF-8记录（第4、9条）；声明的编码与内容不符（第1、2、3条等）");

  r = Survey(t.ctx, dir.File("utf8.iso"));
  EXPECT_EQ(r.file.encoding, TextEncoding::Utf8);
  EXPECT_EQ(r.otherEncoding.first, (std::vector<int64_t>{2}));
  EXPECT_EQ(r.otherEncodingIs, TextEncoding::Gbk);

  // Each record is read in its own encoding all the same.
  FileEncoding gbk = DecideFileEncoding(t.ctx, dir.File("gbk.iso"));
  std::vector<TextEncoding> seen;
  ScanMarcFile(t.ctx, dir.File("gbk.iso"),
               [&](int64_t, const std::string& rec, bool&) { seen.push_back(gbk.Of(rec)); });
  ASSERT_EQ(seen.size(), 12u);
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], i == 3 || i == 8 ? TextEncoding::Utf8 : TextEncoding::Gbk) << i;
}

TEST(FileEncodingSurvey, TheUsersChoiceReadsEveryRecordAsChosen) {
  TempDir dir;
  TestContext t(dir.path());
  BookGenerator books(3);
  const std::string gbk = books.Next(1), utf8 = Utf8Twin(gbk);
  WriteFile(dir.File("twin.iso"), utf8 + "\r\n");
  const struct {
    EncodingChoice choice;
    TextEncoding file;
    bool chosen;
  } cases[] = {
      {EncodingChoice::Auto, TextEncoding::Utf8, false},
      {EncodingChoice::Gbk, TextEncoding::Gbk, true},
      {EncodingChoice::Utf8, TextEncoding::Utf8, true},
  };
  for (const auto& c : cases) {
    t.ctx.encodingChoice = c.choice;
    FileEncoding f = DecideFileEncoding(t.ctx, dir.File("twin.iso"));
    EXPECT_EQ(f.encoding, c.file);
    EXPECT_EQ(f.chosen, c.chosen);
    EXPECT_EQ(f.Of(gbk), c.chosen ? c.file : TextEncoding::Gbk);
    EXPECT_EQ(f.Of(utf8), c.file);
    EncodingSurvey::Report r = Survey(t.ctx, dir.File("twin.iso"), c.choice);
    EXPECT_EQ(GbkToUtf8(EncodingReportLines(r)[0]), std::string("编码：") + std::string(EncodingName(c.file)) +
                                                        (c.chosen ? "（按指定的编码）" : "（按内容判断）"));
  }
  // A missing file reads as GBK.
  t.ctx.encodingChoice = EncodingChoice::Auto;
  EXPECT_EQ(DecideFileEncoding(t.ctx, dir.File("none.iso")).encoding, TextEncoding::Gbk);
}

TEST(FileEncodingSurvey, ARecordIsUtf8OnlyWhenItsBytesPlainlySaySo) {
  auto record = [](const std::string& title, const std::string& set) {
    return MakeRecord(
        {{"100", "  " + Sf('a', "20260301d2026    em y0chiy" + set + "      ea")}, {"200", "1 " + Sf('a', title)}});
  };
  const FileEncoding gbkFile{TextEncoding::Gbk, false}, utf8File{TextEncoding::Utf8, false};
  const struct {
    std::string record;
    TextEncoding inGbkFile, inUtf8File;
  } cases[] = {
      {record("红楼梦新编", "01"), TextEncoding::Utf8, TextEncoding::Utf8},     // five UTF-8 characters
      {record("红楼", "01"), TextEncoding::Gbk, TextEncoding::Utf8},            // two: chance is not ruled out
      {record("红楼", "50"), TextEncoding::Utf8, TextEncoding::Utf8},           // ... unless declared
      {record(Gbk("红楼梦新编"), "50"), TextEncoding::Gbk, TextEncoding::Gbk},  // declared, but GBK
      {record("\xC3(\xE7\xBA\xA2"
              "abc",
              "50"),
       TextEncoding::Gbk, TextEncoding::Utf8},  // declared, damaged
      {record(Gbk("红楼梦新编"), "01"), TextEncoding::Gbk, TextEncoding::Gbk},
      {record("Hong lou meng", "01"), TextEncoding::Gbk, TextEncoding::Utf8},
      {MakeRecord({{"245", "10" + Sf('a', "Ta\xE5ish\xE5o")}}, "nam  22   4500"), TextEncoding::Gbk,
       TextEncoding::Marc8},
  };
  int i = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(gbkFile.Of(c.record), c.inGbkFile) << "case " << i;
    EXPECT_EQ(gbkFile.Of(ExamineRecord(c.record)), c.inGbkFile) << "case " << i;
    EXPECT_EQ(utf8File.Of(c.record), c.inUtf8File) << "case " << i;
    ++i;
  }
}

}  // namespace
