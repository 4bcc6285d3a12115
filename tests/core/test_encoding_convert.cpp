// "转换MARC文件编码": GBK <-> UTF-8 record by record, the structure rewritten,
// what cannot be converted refused or replaced and counted, and the files
// read whole by a reader that is not ours (yaz-marcdump).
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "core/common.h"
#include "core/marc8.h"
#include "core/text_encoding.h"
#include "features/encoding_convert.h"
#include "support/marc_builder.h"
#include "support/record_files.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "support/test_seed.h"
#include "support/yaz_marcdump.h"

using namespace lumarin;

namespace {

struct Field {
  std::string tag, text;
  bool operator==(const Field&) const = default;
};

// Walks the directory in entry order, copying each entry's tag and field text. Two records can
// then be compared by content even when their fields sit at different offsets or their leaders
// differ.
std::vector<Field> FieldsOf(std::string_view record) {
  std::vector<Field> fields;
  DirectoryWalker walker(record);
  MarcDirectoryEntry e;
  while (walker.Next(&e)) fields.push_back({std::string(e.tag), std::string(e.fieldText)});
  return fields;
}

// The fields with 100 $a positions 26-29, which a conversion sets, blanked.
std::vector<Field> FieldsApartFromTheDeclaration(std::string_view record) {
  std::vector<Field> fields = FieldsOf(record);
  for (Field& f : fields) {
    // Only the first "\x1Fa" in the field is used, so a later $a is never blanked.
    const size_t a = f.text.find(
        "\x1F"
        "a");
    // The +2 skips the delimiter and the code letter, so data positions 26-29 are overwritten. For
    // "  \x1Fa…", a is 2 and bytes 30-33 become "####". The size guard requires at least 30 data
    // bytes, so a shorter $a is left alone.
    if (f.tag == "100" && a != std::string::npos && f.text.size() >= a + 2 + 30) f.text.replace(a + 2 + 26, 4, "####");
  }
  return fields;
}

// The leader's length and base address and every entry agree with the bytes.
void ExpectWellFormed(const std::string& record) {
  ASSERT_GE(record.size(), kLeaderLength);
  char length[8];
  // The leader's first five bytes must be the record length, zero-padded: a 312-byte record must
  // start "00312".
  std::snprintf(length, sizeof length, "%05zu", record.size());
  EXPECT_EQ(record.substr(0, 5), length);
  EXPECT_EQ(record.back(), kRecordTerminator);
  EXPECT_FALSE(FindRecordDefect(record));
  // The base address is read from leader bytes 12-16. Every later check is measured from it.
  const size_t base = std::stoul(record.substr(12, 5));
  // The byte just before the base must close the directory.
  EXPECT_EQ(record[base - 1], kFieldTerminator);
  // The directory must hold only whole entries: its length, minus the leader and the closing
  // terminator, divides evenly by the entry length.
  EXPECT_EQ((base - 1 - kLeaderLength) % kDirectoryEntryLength, 0u);
  PlacedDirectory placed(record);
  PlacedEntry p;
  // next is where the following field must start. A gap, an overlap or a field out of order breaks
  // the offset check below.
  size_t next = base;
  while (placed.Next(&p)) {
    ASSERT_FALSE(p.defect);
    EXPECT_EQ(static_cast<size_t>(p.fieldText.data() - record.data()), next);  // fields one after another
    EXPECT_EQ(p.fieldText.back(), kFieldTerminator);
    next += p.fieldText.size();
  }
  // After the last field only the record terminator may remain.
  EXPECT_EQ(next + 1, record.size());
}

// Each test gets its own temporary folder and a context rooted in it. tc.shell records the
// messages, answers and progress state that the checks read back.
class EncodingConvertTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestContext tc{dir.path()};
  // Builds the settings from the arguments and runs the job. report may be null when a test needs
  // only the outcome and the shell's messages.
  JobOutcome Convert(const std::string& in, const std::string& out, TextEncoding to, bool replace = false,
                     EncodingConvertReport* report = nullptr) {
    EncodingConvertSettings s;
    s.inputFile = in;
    s.outputFile = out;
    s.target = to;
    s.replace = replace;
    return RunEncodingConvert(tc.ctx, s, report);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir.File(name);
    WriteFile(path, bytes);
    return path;
  }
  // Returns without checking when yaz-marcdump is absent, so these checks are silently skipped on
  // such machines. Otherwise the external tool must count exactly `records` and report no
  // complaint.
  void ExpectReadWholeByYaz(const std::string& path, size_t records) {
    if (!YazMarcdumpPresent()) return;  // the tests that need it say so by skipping
    const YazReading yaz = ReadWithYaz(path);
    EXPECT_EQ(yaz.records, static_cast<long long>(records)) << path;
    EXPECT_EQ(yaz.complaints, "") << path;
  }
};

std::string Marc21(const std::vector<TestField>& fields, char leader09 = 'a') {
  std::string tail = "nam a22   4500";
  // The given byte is placed at index 3 of the tail before MakeRecord builds the leader. The tests
  // then read the result back at leader byte 9.
  tail[3] = leader09;
  return MakeRecord(fields, tail);
}

}  // namespace

TEST_F(EncodingConvertTest, GbkToUtf8AndBackGivesEveryFieldsTextOfGeneratedRecords) {
  LUMARIN_SEEDED_TEST_SEED(seed);
  BookGenerator books(seed);
  std::vector<std::string> records;
  // 1500 generated records plus the two edge records below. That makes 1502, the count the
  // finishing message must report.
  for (int64_t n = 1; n <= 1500; ++n) records.push_back(books.Next(n));
  // Characters at the edges of the sets: the euro sign, a middle dot, the
  // mark "〓", full-width forms, and a record with no 100 field.
  records.push_back(MakeRecord({{"100", "  " + Sf('a', "20260301d2026    em y0chiy0110    ea")},
                                {"200", "1 " + Sf('a', Gbk("€·〓ＡＢＣ１２３「」")) + Sf('f', Gbk("龘"))}}));
  // This record is pushed last, so the declaration checks below exclude it with i < size - 1.
  records.push_back(MakeRecord({{"200", "1 " + Sf('a', Gbk("无一〇〇字段"))}}));
  const std::string gbk = Write("gbk.iso", RecordFileText(records));

  EncodingConvertReport report;
  ASSERT_EQ(Convert(gbk, dir.File("utf8.iso"), TextEncoding::Utf8, false, &report), JobOutcome::Done);
  EXPECT_EQ(report.written, static_cast<int64_t>(records.size()));
  EXPECT_EQ(tc.shell.LastText(), "MARC文件编码转换完成！\r\r共1502条记录，已转换为UTF-8。");
  const std::vector<std::string> utf8 = RecordsOfFile(tc.ctx, dir.File("utf8.iso"));
  ASSERT_EQ(utf8.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectWellFormed(utf8[i]);
    std::vector<Field> want = FieldsApartFromTheDeclaration(records[i]);
    // The expected UTF-8 fields are the originals with the declaration blanked, then converted.
    // "####" is ASCII and passes through the conversion unchanged.
    for (Field& f : want) f.text = GbkToUtf8(f.text);
    EXPECT_EQ(FieldsApartFromTheDeclaration(utf8[i]), want);
    // Leader bytes 0-4 and 12-16 are skipped: the length and base address change when the field
    // bytes grow in UTF-8. The other leader bytes must stay as they were.
    EXPECT_EQ(utf8[i].substr(5, 7), records[i].substr(5, 7));  // the rest of the leader stays
    EXPECT_EQ(utf8[i].substr(17, 7), records[i].substr(17, 7));
    if (i < records.size() - 1) EXPECT_EQ(DeclaredEncoding(utf8[i], RecordFormat::Unimarc), TextEncoding::Utf8);
  }

  // This conversion runs without replacement. Every character came from GBK, so refusing any of
  // them would be an error.
  ASSERT_EQ(Convert(dir.File("utf8.iso"), dir.File("back.iso"), TextEncoding::Gbk), JobOutcome::Done);
  const std::vector<std::string> back = RecordsOfFile(tc.ctx, dir.File("back.iso"));
  ASSERT_EQ(back.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(FieldsApartFromTheDeclaration(back[i]), FieldsApartFromTheDeclaration(records[i])) << i;
    // Every converted record with a 100 field must now carry "0110" at $a positions 26-29.
    if (i < records.size() - 1) EXPECT_EQ(TMarcRecord(back[i]).GetValue("100a").substr(26, 4), "0110") << i;
  }
  // With no 100 field there is nowhere to write the declaration. The GBK->UTF-8->GBK round trip
  // must then reproduce the original bytes exactly.
  EXPECT_EQ(back.back(), records.back());  // no 100: nothing to say, the record comes back byte for byte
  ExpectReadWholeByYaz(dir.File("utf8.iso"), records.size());
  ExpectReadWholeByYaz(dir.File("back.iso"), records.size());
}

TEST_F(EncodingConvertTest, TheRecordSaysItsNewCharacterSetWhereItsFormatKeepsIt) {
  // A complete 100 $a. Its positions 26-29 hold "50  " before any conversion.
  const std::string full = "20260301d2026    em y0chiy50      ea";
  struct {
    const char* name;
    std::string record;
    TextEncoding to;
    std::string where;  // "100a" (its positions 26-29) or "leader" (position 9)
    std::string says;
  } cases[] = {
      {"CNMARC to GBK", MakeRecord({{"100", "  " + Sf('a', full)}}), TextEncoding::Gbk, "100a", "0110"},
      {"CNMARC to UTF-8", MakeRecord({{"100", "  " + Sf('a', full)}}), TextEncoding::Utf8, "100a", "50  "},
      {"a short 100 $a is padded", MakeRecord({{"100", "  " + Sf('a', "20260301") + Sf('b', "x")}}), TextEncoding::Utf8,
       "100a", "50  "},
      {"MARC 21 to UTF-8", Marc21({{"245", "10" + Sf('a', "Perl.")}}, ' '), TextEncoding::Utf8, "leader", "a"},
      {"MARC 21 to GBK", Marc21({{"245", "10" + Sf('a', "Perl.")}}, 'a'), TextEncoding::Gbk, "leader", " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    ConversionProblems problems;
    // Every case is converted from GBK; only the target differs.
    ConvertRecordEncoding(c.record, TextEncoding::Gbk, c.to, &out, &problems);
    ExpectWellFormed(out);
    // For MARC 21 only leader byte 9 may change. The records hold only ASCII, so the lengths stay
    // the same and every byte from position 10 on must be identical.
    if (c.where == "leader") {
      EXPECT_EQ(out.substr(9, 1), c.says);
      EXPECT_EQ(out.substr(10), c.record.substr(10));
    } else {
      const std::string a = TMarcRecord(out).GetValue("100a");
      ASSERT_GE(a.size(), 30u);
      EXPECT_EQ(a.substr(26, 4), c.says);
      // The date at the start of $a must survive the rewrite of positions 26-29.
      EXPECT_EQ(a.substr(0, 8), "20260301");
    }
  }
  // The padded $a keeps the subfield after it.
  std::string out;
  ConversionProblems problems;
  ConvertRecordEncoding(MakeRecord({{"100", "  " + Sf('a', "20260301") + Sf('b', "x")}}), TextEncoding::Gbk,
                        TextEncoding::Utf8, &out, &problems);
  // The 8-byte $a is padded with 18 blanks to 26 bytes, then gets "50  " for a 30-byte $a. The
  // following $b stays in place.
  EXPECT_EQ(TMarcRecord(out).GetValue("100"), Sf('a', "20260301" + std::string(18, ' ') + "50  ") + Sf('b', "x"));
}

// A record whose directory is written by hand: (tag, start, length) over `data`.
std::string HandMadeRecord(const std::vector<std::tuple<std::string, size_t, size_t>>& entries,
                           const std::string& data) {
  // Each entry is tag + 4-digit length + 5-digit start, in the order given. This lets a test
  // describe overlaps, gaps and reordering that a normal writer never produces.
  std::string directory;
  char entry[16];
  for (const auto& [tag, start, length] : entries) {
    std::snprintf(entry, sizeof entry, "%s%04zu%05zu", tag.c_str(), length, start);
    directory += entry;
  }
  // The base follows the 24-byte leader, the directory and the directory's terminator. The total
  // adds the data and the record terminator.
  const size_t base = kLeaderLength + directory.size() + 1;
  const size_t total = base + data.size() + 1;
  char leader[32];
  // The leader is five digits of length, "nam0 22", five digits of base and "   450 ", which makes
  // 24 bytes.
  std::snprintf(leader, sizeof leader, "%05zunam0 22%05zu   450 ", total, base);
  return leader + directory + "\x1E" + data + "\x1D";
}

TEST_F(EncodingConvertTest, EveryRecordGivesTheFieldsItsFieldTableReadsEachConvertedAndClosed) {
  const std::string a =
      "  \x1F"
      "a" +
      Gbk("红楼梦") + "\x1E";
  const std::string b =
      "  \x1F"
      "b" +
      Gbk("曹雪芹") + "\x1E";
  const std::string inner =
      "  \x1F"
      "a" +
      Gbk("书") + "\x1E" + Gbk("名") + "\x1E";
  struct {
    const char* name;
    std::string record;
  } cases[] = {
      {"as the program writes it", HandMadeRecord({{"200", 0, a.size()}, {"701", a.size(), b.size()}}, a + b)},
      {"a field holding another 0x1E",
       HandMadeRecord({{"200", 0, inner.size()}, {"701", inner.size(), b.size()}}, inner + b)},
      {"fields in another order", HandMadeRecord({{"701", a.size(), b.size()}, {"200", 0, a.size()}}, a + b)},
      {"a gap between fields", HandMadeRecord({{"200", 0, a.size()}, {"701", a.size() + 3, b.size()}}, a + "xyz" + b)},
      {"a field without its 0x1E", HandMadeRecord({{"200", 0, a.size() - 1}, {"701", a.size(), b.size()}}, a + b)},
      {"a field read twice", HandMadeRecord({{"200", 0, a.size()}, {"200", 0, a.size()}}, a)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Field> want = FieldsOf(c.record);
    // The expected output is each field as the directory reads it, converted to UTF-8, with 0x1E
    // added when the source field lacked one.
    for (Field& f : want) f.text = GbkToUtf8(f.text) + (f.text.back() == kFieldTerminator ? "" : "\x1E");
    // Output is pre-filled so the check below can prove the converted record is appended rather
    // than replacing the string's contents.
    std::string out = "kept";
    ConversionProblems problems;
    ConvertRecordEncoding(c.record, TextEncoding::Gbk, TextEncoding::Utf8, &out, &problems);
    ASSERT_EQ(out.substr(0, 4), "kept");  // appended
    const std::string converted = out.substr(4);
    // Whatever the source layout, the output must be rewritten as contiguous fields in entry
    // order.
    ExpectWellFormed(converted);
    EXPECT_EQ(FieldsOf(converted), want);
    // None of these layouts may count as a conversion problem.
    EXPECT_EQ(problems.total(), 0);
  }
}

TEST_F(EncodingConvertTest, CharactersTheTargetLacksAreRefusedByDefaultAndReplacedAndCountedOnRequest) {
  const std::string ok = MakeRecord({{"200", "1 " + Sf('a', "红楼梦")}});
  // The emoji and the U+200E mark are absent from GBK. Together with the U+200E in record 4, that
  // gives the 3 characters and records 2 and 4 in the messages.
  const std::string emoji = MakeRecord({{"200", "1 " + Sf('a', "红楼梦😀") + Sf('f', "曹雪芹\u200E")}});
  const std::string lrm = MakeRecord({{"210", "  " + Sf('a', "Lausanne\u200E")}});
  const std::string utf8 = Write("utf8.iso", RecordFileText({ok, emoji, ok, lrm, ok}));
  // A pre-existing output file proves that a refused job leaves the old contents untouched.
  const std::string out = Write("out.iso", "the old output\r\n");

  EncodingConvertReport report;
  EXPECT_EQ(Convert(utf8, out, TextEncoding::Gbk, false, &report), JobOutcome::Refused);
  EXPECT_EQ(tc.shell.LastText(),
            "无法转换为GBK：3个字符GBK中没有（第2、4条记录）。\r\r"
            "没有写出转换后的MARC文件。可选择“无法转换的字符用替代符写出”后再转换。");
  EXPECT_EQ(tc.shell.messages.back().style, MessageStyle::Warning);
  EXPECT_EQ(ReadFile(out), "the old output\r\n");
  // The refused job must also clean up after itself: only the input and the old output remain.
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"out.iso", "utf8.iso"}));  // no temporary file left

  ASSERT_EQ(Convert(utf8, out, TextEncoding::Gbk, true, &report), JobOutcome::Done);
  EXPECT_EQ(report.problems.unrepresentable, 3);
  // first lists the numbers of the records that had problems: records 2 and 4.
  EXPECT_EQ(report.problems.first, (std::vector<int64_t>{2, 4}));
  EXPECT_EQ(tc.shell.LastText(),
            "MARC文件编码转换完成！\r\r共5条记录，已转换为GBK。\r\r"
            "3个字符GBK中没有（第2、4条记录），已写成替代符“〓”。");
  const std::vector<std::string> gbk = RecordsOfFile(tc.ctx, out);
  ASSERT_EQ(gbk.size(), 5u);
  EXPECT_EQ(TMarcRecord(gbk[1]).GetValue("200a"), Gbk("红楼梦〓"));
  EXPECT_EQ(TMarcRecord(gbk[1]).GetValue("200f"), Gbk("曹雪芹〓"));
  EXPECT_EQ(TMarcRecord(gbk[3]).GetValue("210a"), Gbk("Lausanne〓"));
  EXPECT_EQ(TMarcRecord(gbk[0]).GetValue("200a"), Gbk("红楼梦"));
  // Replacement must use "〓" and never fall back to '?'.
  EXPECT_EQ(ReadFile(out).find('?'), std::string::npos);  // never a silent '?'

  // Going to UTF-8, bytes that are no GBK character are the problem; more
  // records than are named are counted.
  std::vector<std::string> bad;
  // Each of the seven records carries a lead byte 0x81 followed by a blank, which is no GBK
  // character. The message names only the first five record numbers, then gives the total of 7.
  for (int i = 0; i < 7; ++i) bad.push_back(MakeRecord({{"200", "1 " + Sf('a', Gbk("书") + "\x81\x20")}}));
  const std::string gbkIn = Write("gbk.iso", RecordFileText(bad));
  EXPECT_EQ(Convert(gbkIn, dir.File("u.iso"), TextEncoding::Utf8), JobOutcome::Refused);
  EXPECT_EQ(tc.shell.LastText(),
            "无法转换为UTF-8：7个字节不是有效的字符编码（第1、2、3、4、5条等共7条记录）。\r\r"
            "没有写出转换后的MARC文件。可选择“无法转换的字符用替代符写出”后再转换。");
  // A refused job with no previous output file must create none.
  EXPECT_FALSE(FileExists(dir.File("u.iso")));
  ASSERT_EQ(Convert(gbkIn, dir.File("u.iso"), TextEncoding::Utf8, true), JobOutcome::Done);
  EXPECT_EQ(TMarcRecord(RecordsOfFile(tc.ctx, dir.File("u.iso"))[0]).GetValue("200a"),
            "书\uFFFD");  // the blank closed the field
}

TEST_F(EncodingConvertTest, ARecordAlreadyInTheTargetSetKeepsItsTextAndGetsItsDeclaration) {
  // UTF-8 beyond doubt, though its 100 $a says otherwise.
  const std::string utf8 = MakeRecord(
      {{"100", "  " + Sf('a', "20260301d2026    em y0chiy0110    ea")}, {"200", "1 " + Sf('a', "红楼梦新证")}});
  // This record has no 100 field and is GBK, so it needs a real conversion.
  const std::string gbk = MakeRecord({{"200", "1 " + Sf('a', Gbk("围城"))}});
  const std::string in = Write("mixed.iso", RecordFileText({gbk, utf8}));
  EncodingConvertReport report;
  ASSERT_EQ(Convert(in, dir.File("out.iso"), TextEncoding::Utf8, false, &report), JobOutcome::Done);
  // unchanged counts records that were already in the target set and had only their declaration
  // rewritten.
  EXPECT_EQ(report.unchanged, 1);
  EXPECT_EQ(tc.shell.LastText(),
            "MARC文件编码转换完成！\r\r共2条记录，已转换为UTF-8。\r其中1条记录原已是UTF-8编码，只改写了编码标识。");
  const std::vector<std::string> out = RecordsOfFile(tc.ctx, dir.File("out.iso"));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(TMarcRecord(out[0]).GetValue("200a"), "围城");
  EXPECT_EQ(TMarcRecord(out[1]).GetValue("200a"), "红楼梦新证");
  // The declaration is rewritten to the UTF-8 value even for the record whose text was left alone.
  EXPECT_EQ(TMarcRecord(out[1]).GetValue("100a").substr(26, 4), "50  ");
}

TEST_F(EncodingConvertTest, DamagedRecordsTakeTheReadersPathAndACancelWritesNothing) {
  const std::string good = MakeRecord({{"200", "1 " + Sf('a', Gbk("围城"))}});
  std::string badBase = good;
  // A base address that is not a number.
  badBase.replace(12, 5, "0x041");
  std::string badEntry = good;
  badEntry.replace(kLeaderLength + 3, 4, "12a4");  // the entry's length is not a number
  // A field that outgrows ISO 2709 once converted (GBK 2 bytes, UTF-8 3).
  std::string chinese;
  for (int i = 0; i < 3500; ++i) chinese += Gbk("书");
  // In GBK the field is 3500 × 2 = 7000 bytes, which fits a 4-digit length. In UTF-8 it would be
  // 10500 bytes, more than 9999. That makes this record the third reader error.
  const std::string tooLong = MakeRecord({{"330", "  " + Sf('a', chinese)}});
  // The record after the garbage is numbered 6. The good records are therefore 1, 3 and 6, which
  // is why three are written.
  const std::string in =
      Write("in.iso", RecordFileText({good, badBase, good, badEntry, tooLong}) + "garbage" + RecordFileText({good}));

  // One "continue" answer for each of the three record errors expected below.
  tc.shell.recordErrorAnswers = {true, true, true};
  EncodingConvertReport report;
  ASSERT_EQ(Convert(in, dir.File("out.iso"), TextEncoding::Utf8, false, &report), JobOutcome::Done);
  ASSERT_EQ(tc.shell.recordErrors.size(), 3u);
  EXPECT_EQ(tc.shell.recordErrors[0].recordNo, 2);
  EXPECT_EQ(tc.shell.recordErrors[1].recordNo, 4);
  EXPECT_EQ(tc.shell.recordErrors[2].recordNo, 5);
  EXPECT_EQ(report.written, 3);
  EXPECT_EQ(RecordsOfFile(tc.ctx, dir.File("out.iso")).size(), 3u);
  const std::vector<std::string> texts = tc.shell.Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2],
            "MARC文件编码转换完成！\r\r共3条记录，已转换为UTF-8。\r\r3条记录无法读取，没有写出（见错误日志）。");
  EXPECT_EQ(texts.back().rfind("文件中有1处损坏", 0), 0u) << texts.back();  // the garbage between records
  // The error log is written in GBK and must name record 5, the one too long to convert.
  EXPECT_NE(ReadFile(dir.File("ErrorLog.txt")).find(Gbk("记录：5")), std::string::npos);

  // The first record error is answered with cancel. The job must then write no output and restore
  // the busy and progress state.
  tc.shell.recordErrorAnswers = {false};  // "取消"
  EXPECT_EQ(Convert(in, dir.File("cancelled.iso"), TextEncoding::Utf8), JobOutcome::Refused);
  EXPECT_EQ(tc.shell.Texts()[tc.shell.Texts().size() - 1].rfind("转换已取消，没有写出转换后的MARC文件。", 0), 0u);
  EXPECT_FALSE(FileExists(dir.File("cancelled.iso")));
  EXPECT_EQ(tc.shell.busyDepth, 0);
  EXPECT_FALSE(tc.shell.progressVisible);
}

// Each case breaks one more check than the one before it, so the message shows which check the
// page reaches first.
TEST_F(EncodingConvertTest, InputChecksInPageOrder) {
  const std::string in = Write("in.iso", RecordFileText({MakeRecord({{"200", "1 " + Sf('a', "T")}})}));
  struct {
    std::string in, out, message;
  } cases[] = {
      {dir.File("missing.iso"), dir.File("out.iso"), "请指定要转换的MARC文件。"},
      {dir.path(), dir.File("out.iso"), "请指定要转换的MARC文件。"},
      {in, "  ", "请指定转换后的MARC文件。"},
      {in, in, "转换后的MARC文件不能是原始MARC文件，请另指定一个文件。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Convert(c.in, c.out, TextEncoding::Utf8), JobOutcome::Refused) << c.message;
    EXPECT_EQ(tc.shell.LastText(), c.message);
  }
  // After all the refusals the input is byte for byte unchanged and no output was created.
  EXPECT_EQ(ReadFile(in), RecordFileText({MakeRecord({{"200", "1 " + Sf('a', "T")}})}));
  EXPECT_FALSE(FileExists(dir.File("out.iso")));
}

TEST_F(EncodingConvertTest, RealFilesGoToGbkAndBackWithEveryRecordAndEveryFieldTheyCanHold) {
  LUMARIN_REQUIRE_REAL_DATA();
  // The UTF-8 and ASCII files, damaged ones among them.
  const char* kFiles[] = {"unimarc_fr_serials_sciencespo_utf8.mrc",
                          "unimarc_it_sbn_embedded4xx.dat",
                          "rusmarc_utf8_embedded461.mrc",
                          "cmarc_tw_proquest_ebooks_utf8.mrc",
                          "marc21_utf8_cjk_880_rlin.marc",
                          "marc21_multi_isbn.dat",
                          "marc21_pymarc_batch20.dat",
                          "marc21_camel10.usmarc",
                          "broken_badldr_extra_terminator.usmarc",
                          "broken_utf8_bad_bytes.marc"};
  for (const char* name : kFiles) {
    SCOPED_TRACE(name);
    const std::vector<std::string> original = RecordsOfFile(tc.ctx, RealDataFile(name));
    ASSERT_FALSE(original.empty());
    const std::string gbk = dir.File("gbk.iso"), utf8 = dir.File("utf8.iso"), again = dir.File("again.iso");
    EncodingConvertReport toGbk;
    // Replacement is on because these real files may hold characters GBK lacks.
    ASSERT_EQ(Convert(RealDataFile(name), gbk, TextEncoding::Gbk, true, &toGbk), JobOutcome::Done);
    // A MARC 21 record has no way to say GBK (a blank leader/09 says MARC-8):
    // the user says how the GBK file is to be read.
    tc.ctx.encodingChoice = EncodingChoice::Gbk;
    ASSERT_EQ(Convert(gbk, utf8, TextEncoding::Utf8), JobOutcome::Done);
    tc.ctx.encodingChoice = EncodingChoice::Auto;
    ASSERT_EQ(Convert(utf8, again, TextEncoding::Gbk), JobOutcome::Done);
    // Converting the GBK output to UTF-8 and back must reproduce the GBK file exactly.
    EXPECT_EQ(ReadFile(again), ReadFile(gbk));  // GBK -> UTF-8 -> GBK: every byte back
    const std::vector<std::string> back = RecordsOfFile(tc.ctx, utf8);
    ASSERT_EQ(back.size(), original.size());
    int64_t whole = 0;
    for (size_t i = 0; i < original.size(); ++i) {
      std::string converted;
      ConversionProblems problems;
      // Each original record is converted again on its own to find out whether it had
      // unconvertible characters. Only records without such characters are expected to survive the
      // round trip with identical fields.
      ConvertRecordEncoding(original[i], TextEncoding::Utf8, TextEncoding::Gbk, &converted, &problems);
      if (problems.total() > 0) continue;  // characters GBK lacks, written as "〓" and counted
      ++whole;
      EXPECT_EQ(FieldsApartFromTheDeclaration(back[i]), FieldsApartFromTheDeclaration(original[i])) << i;
    }
    // Every record is either whole or counted in the report's problem records. None is lost or
    // counted twice.
    EXPECT_EQ(whole + toGbk.problems.records, static_cast<int64_t>(original.size()));
    for (const std::string* path : {&gbk, &utf8, &again}) ExpectReadWholeByYaz(*path, original.size());
  }
}

TEST_F(EncodingConvertTest, MarcEightRecordsAreReadThroughTheMarcEightDecoder) {
  LUMARIN_REQUIRE_REAL_DATA();
  const std::string in = RealDataFile("marc21_marc8_cjk_eacc.marc");
  const std::vector<std::string> original = RecordsOfFile(tc.ctx, in);
  ASSERT_EQ(original.size(), 1u);
  ASSERT_EQ(Convert(in, dir.File("utf8.iso"), TextEncoding::Utf8), JobOutcome::Done);
  const std::vector<std::string> utf8 = RecordsOfFile(tc.ctx, dir.File("utf8.iso"));
  ASSERT_EQ(utf8.size(), 1u);
  // The UTF-8 output must declare itself at leader byte 9, as the MARC 21 cases above do.
  EXPECT_EQ(utf8[0][9], 'a');
  std::vector<Field> want = FieldsOf(original[0]);
  // The expected fields are produced by the MARC-8 decoder itself. Conversion must route MARC-8
  // records through it rather than through GBK.
  for (Field& f : want) {
    std::string text;
    Marc8ToUtf8(f.text, &text);
    f.text = text;
  }
  EXPECT_EQ(FieldsOf(utf8[0]), want);
  EXPECT_NE(utf8[0].find("金田一 京助 と アイヌ語"), std::string::npos);
  ExpectReadWholeByYaz(dir.File("utf8.iso"), 1);
}

TEST_F(EncodingConvertTest, ConvertedFilesAreReadWholeByYazMarcdump) {
  LUMARIN_REQUIRE_YAZ_MARCDUMP();
  BookGenerator books(7);
  std::vector<std::string> records;
  for (int64_t n = 1; n <= 300; ++n) records.push_back(books.Next(n));
  records.push_back(Marc21({{"020", "  " + Sf('a', "0914378287")}, {"245", "10" + Sf('a', Gbk("红楼梦 /"))}}, ' '));
  const std::string in = Write("in.iso", RecordFileText(records));
  ASSERT_EQ(Convert(in, dir.File("u.iso"), TextEncoding::Utf8), JobOutcome::Done);
  ASSERT_EQ(Convert(dir.File("u.iso"), dir.File("g.iso"), TextEncoding::Gbk), JobOutcome::Done);
  for (const char* name : {"u.iso", "g.iso"}) {
    const YazReading yaz = ReadWithYaz(dir.File(name));
    // 300 generated records plus the one MARC 21 record.
    EXPECT_EQ(yaz.records, 301) << name;
    EXPECT_EQ(yaz.complaints, "") << name;
  }
}
