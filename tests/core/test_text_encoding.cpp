// The character sets of records: format, declaration, UTF-8 checks and the
// table-driven GBK <-> UTF-8 conversion.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/text.h"
#include "core/text_encoding.h"
#include "support/marc_builder.h"

using namespace lumarin;

namespace {

std::string ToUtf8(std::string_view gbk, TranscodeStats* stats = nullptr) {
  std::string out;
  TranscodeGbkToUtf8(gbk, &out, TranscodeMode::Replace, stats);
  return out;
}

std::string ToGbk(std::string_view utf8, TranscodeStats* stats = nullptr) {
  std::string out;
  TranscodeUtf8ToGbk(utf8, &out, TranscodeMode::Replace, stats);
  return out;
}

// The system's code page 936 converter, one text at a time: the reference.
std::string SystemConvert(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  std::string out(in.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  char* dst = out.data();
  size_t srcLeft = in.size(), dstLeft = out.size();
  const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "\xEF\xBF\xBD";  // as one refused byte reads
  out.resize(out.size() - dstLeft);
  return out;
}

// Every GBK code, one and two bytes, converts as the system's code page 936
// converts it, and every character back; GbkToUtf8 (what the window and the
// terminal show) is the same conversion.
TEST(GbkTranscoding, AgreesWithTheSystemConverterOnEveryCode) {
  int64_t characters = 0;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    std::string one(1, static_cast<char>(lead));
    ASSERT_EQ(ToUtf8(one), SystemConvert("UTF-8", "CP936", one)) << std::hex << lead;
    ASSERT_EQ(GbkToUtf8(one), ToUtf8(one));
    for (int trail = 0x40; trail <= 0xFF && lead >= 0x81 && lead <= 0xFE; ++trail) {
      std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
      std::string utf8 = ToUtf8(pair);
      const std::string system = SystemConvert("UTF-8", "CP936", pair);
      if (system == "\xEF\xBF\xBD") {
        // Refused as a pair: the lead byte is refused, the second read on its own.
        ASSERT_EQ(utf8, "\xEF\xBF\xBD" + ToUtf8(pair.substr(1))) << std::hex << lead << ' ' << trail;
        continue;
      }
      ASSERT_EQ(utf8, system) << std::hex << lead << ' ' << trail;
      ASSERT_EQ(GbkToUtf8(pair), utf8);
      ++characters;
      ASSERT_EQ(ToGbk(utf8), SystemConvert("CP936", "UTF-8", utf8)) << std::hex << lead << ' ' << trail;
      ASSERT_EQ(ToGbk(utf8), Utf8ToGbk(utf8));
    }
  }
  EXPECT_GT(characters, 21000);  // the GBK repertoire, not an empty table
}

TEST(GbkTranscoding, RoundTripsRecordTextAndKeepsItsSeparators) {
  const std::string record = MakeBookRecord("1", "978-7-02-000220-7", "红楼梦脂评汇校本", "曹雪芹");
  std::string utf8 = ToUtf8(record);
  EXPECT_NE(utf8.find("红楼梦"), std::string::npos);
  EXPECT_EQ(std::count(utf8.begin(), utf8.end(), '\x1F'), std::count(record.begin(), record.end(), '\x1F'));
  EXPECT_EQ(ToGbk(utf8), record);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(
      ConvertText(ConvertText(record, TextEncoding::Gbk, TextEncoding::Utf8), TextEncoding::Utf8, TextEncoding::Gbk),
      record);
}

TEST(GbkTranscoding, ReplacesAndCountsBytesThatAreNoCharacter) {
  const struct {
    std::string gbk;
    std::string utf8;
    int64_t invalid;
    size_t first;
  } cases[] = {
      {"ab", "ab", 0, SIZE_MAX},
      {"\xFF", "\xEF\xBF\xBD", 1, 0},                                      // no lead byte
      {"x\x81", "x\xEF\xBF\xBD", 1, 1},                                    // a lead byte at the end
      {"\x81\x20z", "\xEF\xBF\xBD z", 1, 0},                               // a lead byte before ASCII
      {"\xBA\xEC\xFE\xFE\xC2\xA5", "红\xEF\xBF\xBD\xEF\xBF\xBD楼", 2, 2},  // an unassigned pair
      {"\x80", "\xE2\x82\xAC", 0, SIZE_MAX},                               // code page 936's euro sign
  };
  for (const auto& c : cases) {
    TranscodeStats stats;
    EXPECT_EQ(ToUtf8(c.gbk, &stats), c.utf8);
    EXPECT_EQ(stats.invalid, c.invalid);
    EXPECT_EQ(stats.unrepresentable, 0);
    EXPECT_EQ(stats.firstProblemOffset, c.first);
  }
}

TEST(GbkTranscoding, CountsCharactersGbkLacksAndNeverReplacesSilently) {
  const struct {
    std::string utf8;
    std::string gbk;
    int64_t unrepresentable;
    int64_t invalid;
  } cases[] = {
      {"红楼梦", "\xBA\xEC\xC2\xA5\xC3\xCE", 0, 0},
      {"한국어", "???", 3, 0},         // Hangul syllables
      {"𠀀书", "?\xCA\xE9", 1, 0},     // beyond the basic plane
      {"a\xC3(b", "a?(b", 0, 1},       // a cut character
      {"\xED\xA0\x80", "???", 0, 3},   // a surrogate, byte by byte
      {"\xE2\x82\xAC", "\x80", 0, 0},  // the euro sign
  };
  for (const auto& c : cases) {
    TranscodeStats stats;
    EXPECT_EQ(ToGbk(c.utf8, &stats), c.gbk) << c.utf8;
    EXPECT_EQ(stats.unrepresentable, c.unrepresentable) << c.utf8;
    EXPECT_EQ(stats.invalid, c.invalid) << c.utf8;
  }
  std::string marked;
  TranscodeUtf8ToGbk("甲한乙", &marked, TranscodeMode::Replace, nullptr, Gbk("〓"));
  EXPECT_EQ(marked, Gbk("甲〓乙"));
}

// A character GBK lacks can travel in the program's GBK text as its
// four-byte GB18030 code, and comes back whole.
TEST(GbkTranscoding, CarriesWhatGbkLacksAsFourByteCodes) {
  const struct {
    std::string utf8;
    std::string carried;
  } cases[] = {
      {"한", "\x83\x36\x84\x33"},        // Hangul, in the basic plane
      {"𠀀", "\x95\x32\x82\x36"},        // beyond it
      {"\xC2\x80", "\x81\x30\x81\x30"},  // the first code of all
      {"红한楼", "\xBA\xEC\x83\x36\x84\x33\xC2\xA5"},
  };
  for (const auto& c : cases) {
    std::string out;
    TranscodeStats stats;
    EXPECT_TRUE(TranscodeUtf8ToGbk(c.utf8, &out, TranscodeMode::FourByte, &stats));
    EXPECT_EQ(out, c.carried) << c.utf8;
    EXPECT_EQ(stats.unrepresentable, 1) << c.utf8;
    EXPECT_EQ(ToUtf8(c.carried), c.utf8);
    EXPECT_EQ(GbkToUtf8(c.carried), c.utf8);
    EXPECT_EQ(SystemConvert("UTF-8", "GB18030", c.carried), c.utf8);  // real GB18030 codes
  }
  // A malformed byte is still replaced; GBK text is unchanged.
  std::string out;
  TranscodeUtf8ToGbk("a\xFF书", &out, TranscodeMode::FourByte);
  EXPECT_EQ(out, "a?" + Gbk("书"));
}

TEST(GbkTranscoding, StrictStopsAtTheFirstProblemAndNamesIt) {
  std::string out = "kept:";
  TranscodeStats stats;
  EXPECT_FALSE(TranscodeUtf8ToGbk("书名한글", &out, TranscodeMode::Strict, &stats));
  EXPECT_EQ(out, "kept:" + Gbk("书名"));
  EXPECT_EQ(stats.unrepresentable, 1);
  EXPECT_EQ(stats.firstProblemOffset, 6u);

  out.clear();
  stats = {};
  EXPECT_FALSE(TranscodeGbkToUtf8("ab\xFF", &out, TranscodeMode::Strict, &stats));
  EXPECT_EQ(out, "ab");
  EXPECT_EQ(stats.invalid, 1);

  out.clear();
  EXPECT_TRUE(TranscodeUtf8ToGbk("完整", &out, TranscodeMode::Strict, nullptr));
  EXPECT_EQ(out, Gbk("完整"));
}

TEST(GbkTranscoding, LongTextsAcrossTheFastPathKeepEveryByte) {
  // ASCII runs of every length around the eight-byte steps, between
  // characters that grow and shrink.
  std::string utf8, gbk;
  for (int run = 0; run < 40; ++run) {
    utf8 += std::string(run, 'a' + run % 26) + "中\xE2\x82\xAC";
    gbk += std::string(run, 'a' + run % 26) + "\xD6\xD0\x80";
  }
  EXPECT_EQ(ToGbk(utf8), gbk);
  EXPECT_EQ(ToUtf8(gbk), utf8);
  // Invalid bytes that each grow to three bytes, then a long ASCII run.
  std::string bad(1000, '\xFF');
  bad += std::string(5000, 'z');
  TranscodeStats stats;
  std::string out = ToUtf8(bad, &stats);
  EXPECT_EQ(stats.invalid, 1000);
  EXPECT_EQ(out.size(), 3000u + 5000u);
}

TEST(Utf8Validity, AcceptsWellFormedTextOnly) {
  const struct {
    std::string bytes;
    size_t validPrefix;
  } cases[] = {
      {"", 0},
      {"plain", 5},
      {"半田", 6},
      {"\xF0\x9F\x93\x96", 4},
      {"ok\xC0\xAF", 2},          // overlong '/'
      {"ok\xED\xA0\x80", 2},      // surrogate
      {"ok\xF4\x90\x80\x80", 2},  // past U+10FFFF
      {"\xE4\xB8", 0},            // cut short
      {"\xB0\xEB\xCC\xEF", 0},    // GBK "半田"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidUtf8Prefix(c.bytes), c.validPrefix) << c.bytes;
    EXPECT_EQ(IsValidUtf8(c.bytes), c.validPrefix == c.bytes.size()) << c.bytes;
  }
}

TEST(Utf8Validity, ClassifiesWhatTheBytesLookLike) {
  const struct {
    std::string bytes;
    TextContent content;
  } cases[] = {
      {"", TextContent::Ascii},
      {"ISBN 7-02", TextContent::Ascii},
      {"红楼梦", TextContent::Utf8},
      {Gbk("红楼梦"), TextContent::NotUtf8},
      {"Garc\xC3\xAD"
       "a \xFF",
       TextContent::MostlyUtf8},                       // one stray byte in UTF-8 text
      {"\xC3\xAD\xFF\xFF\xFF", TextContent::NotUtf8},  // more stray than good
      {"Lausanne\xE2\x80\x8E", TextContent::Utf8},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyText(c.bytes), c.content) << c.bytes;
}

TEST(RecordFormatDecision, TakesTheEntryMapThenTheTitleField) {
  const std::string unimarcTail = "nam0 22   450 ";
  const std::string marc21Tail = "nam a22   4500";
  const struct {
    std::string record;
    RecordFormat format;
  } cases[] = {
      {MakeRecord({{"200", "1 " + Sf('a', "T")}}, unimarcTail), RecordFormat::Unimarc},
      {MakeRecord({{"245", "10" + Sf('a', "T")}}, marc21Tail), RecordFormat::Marc21},
      {MakeRecord({{"020", "  " + Sf('a', "0914378287")}}, marc21Tail), RecordFormat::Marc21},
      // UNIMARC with a MARC 21 entry map, as some exporters write it
      {MakeRecord({{"200", "1 " + Sf('a', "T")}}, "nam0 22   4500"), RecordFormat::Unimarc},
      // a "450 " map decides even over a 245
      {MakeRecord({{"245", "10" + Sf('a', "T")}}, unimarcTail), RecordFormat::Unimarc},
      // both title fields: the entry map decides
      {MakeRecord({{"200", "1 " + Sf('a', "T")}, {"245", "10" + Sf('a', "T")}}, marc21Tail), RecordFormat::Marc21},
      {MakeRecord({{"245", "10" + Sf('a', "T")}}, "nam a22   37  "), RecordFormat::Unimarc},
      {"", RecordFormat::Unimarc},
      {"00012", RecordFormat::Unimarc},
      {std::string(24, '\xFF') + "garbage", RecordFormat::Unimarc},
  };
  int i = 0;
  for (const auto& c : cases) EXPECT_EQ(DetectRecordFormat(c.record), c.format) << "case " << i++;
}

TEST(RecordFormatDecision, ReadsTheDeclaredCharacterSet) {
  auto with100 = [](const std::string& a) {
    return MakeRecord({{"100", "  " + Sf('a', a)}, {"200", "1 " + Sf('a', "T")}});
  };
  const std::string head = "20260301d2026    em y0chiy";  // positions 0-25
  const struct {
    std::string record;
    RecordFormat format;
    std::optional<TextEncoding> declared;
  } cases[] = {
      {with100(head + "50      ea"), RecordFormat::Unimarc, TextEncoding::Utf8},
      {with100(head + "0120    ea"), RecordFormat::Unimarc, TextEncoding::Gbk},
      {with100(head + "01  "), RecordFormat::Unimarc, TextEncoding::Gbk},
      {with100(head + "    "), RecordFormat::Unimarc, std::nullopt},
      {with100(head + "5"), RecordFormat::Unimarc, std::nullopt},  // too short
      {MakeRecord({{"200", "1 " + Sf('a', "T")}}), RecordFormat::Unimarc, std::nullopt},
      {MakeRecord({{"245", "10" + Sf('a', "T")}}, "nam a22   4500"), RecordFormat::Marc21, TextEncoding::Utf8},
      {MakeRecord({{"245", "10" + Sf('a', "T")}}, "nam  22   4500"), RecordFormat::Marc21, TextEncoding::Marc8},
      {MakeRecord({{"245", "10" + Sf('a', "T")}}, "nam z22   4500"), RecordFormat::Marc21, std::nullopt},
  };
  int i = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(DetectRecordFormat(c.record), c.format) << "case " << i;
    EXPECT_EQ(DeclaredEncoding(c.record, c.format), c.declared) << "case " << i;
    ++i;
  }
}

TEST(EncodingNames, ParseTheOptionsSpellings) {
  const struct {
    std::string text;
    bool ok;
    EncodingChoice choice;
  } cases[] = {
      {"auto", true, EncodingChoice::Auto},    {"GBK", true, EncodingChoice::Gbk},
      {"utf-8", true, EncodingChoice::Utf8},   {"UTF8", true, EncodingChoice::Utf8},
      {"latin1", false, EncodingChoice::Auto}, {"", false, EncodingChoice::Auto},
  };
  for (const auto& c : cases) {
    EncodingChoice choice = EncodingChoice::Auto;
    EXPECT_EQ(ParseEncodingChoice(c.text, &choice), c.ok) << c.text;
    EXPECT_EQ(choice, c.choice) << c.text;
    if (c.ok) {
      EncodingChoice again;
      EXPECT_TRUE(ParseEncodingChoice(EncodingChoiceName(choice), &again));
      EXPECT_EQ(again, choice);
    }
  }
}

}  // namespace
