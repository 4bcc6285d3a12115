// Which character set each record of a file is read in.
//
// A job decides once per input file (DecideFileEncoding: the first records
// of the file, or the user's choice) and then asks, per record, which
// encoding that record's text is in (FileEncoding::Of). The decision for a
// file: the bytes first (valid UTF-8 beyond ASCII in most records makes a
// UTF-8 file), then what the records declare (field 100 $a/26-27 of
// CNMARC/UNIMARC, leader/09 of MARC 21), else GBK, the program's own set.
// A record whose bytes plainly say otherwise is read in its own set, so that
// a file that mixes sets still shows each record right; verify and the
// viewer report such files (EncodingSurvey) with their first record numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_encoding.h"

namespace lumarin {

struct Context;

// What one record says of itself and what its bytes look like.
struct RecordFacts {
  RecordFormat format = RecordFormat::Unimarc;
  std::optional<TextEncoding> declared;
  TextContent content = TextContent::Ascii;
  int64_t multibyteChars = 0;  // well-formed UTF-8 characters beyond ASCII (before the first stray byte)
  bool validGbk = false;       // bytes beyond ASCII, all in GBK characters
};
RecordFacts ExamineRecord(std::string_view record);

// True when the record's bytes are UTF-8 beyond doubt: valid UTF-8 holding
// at least one character beyond ASCII when the record declares UTF-8;
// otherwise at least four, and bytes that are not GBK as well. GBK text is
// valid UTF-8 only by chance ("小说" is), and rarely for long.
bool PlainlyUtf8(const RecordFacts& facts);

// The decision for one file.
struct FileEncoding {
  TextEncoding encoding = TextEncoding::Gbk;
  bool chosen = false;  // the user's choice (--encoding, the window's setting), not a guess

  // The encoding of one record of this file: the user's choice for every
  // record; otherwise the file's, except for a record whose bytes plainly
  // say otherwise (UTF-8 in a GBK or MARC-8 file; in a UTF-8 file, bytes
  // that are not UTF-8: MARC-8 for a MARC 21 record that declares it, GBK
  // otherwise, unless the record declares UTF-8 and its bytes are no GBK).
  TextEncoding Of(std::string_view record) const;
  TextEncoding Of(const RecordFacts& facts) const;
};

// The encoding of a record met without its file (a record kept in the
// database): read as a record of a GBK file.
TextEncoding EncodingOfLoneRecord(std::string_view record);

// How a file's encoding came about, for the reports.
enum class EncodingBasis : uint8_t { Chosen, Content, Declared, Default };

// Gathers the facts of a file's records, decides and reports.
class EncodingSurvey {
 public:
  // At most this many first record numbers are kept per finding.
  static constexpr size_t kFirstNumbers = 5;

  void Add(int64_t recordNo, std::string_view record);
  void Add(int64_t recordNo, const RecordFacts& facts);

  int64_t records() const { return records_; }
  // The file's encoding under the user's choice, and how it came about.
  FileEncoding Decide(EncodingChoice choice, EncodingBasis* basis = nullptr) const;

  struct Finding {
    int64_t count = 0;
    std::vector<int64_t> first;  // the first record numbers, at most kFirstNumbers
    void Note(int64_t recordNo);
  };
  struct Report {
    FileEncoding file;
    EncodingBasis basis = EncodingBasis::Default;
    int64_t records = 0;
    int64_t unimarcRecords = 0, marc21Records = 0;
    // Records read in another encoding than the file's (a file that mixes).
    Finding otherEncoding;
    TextEncoding otherEncodingIs = TextEncoding::Utf8;  // the other encoding met first
    // Records whose declaration names another set than their bytes hold.
    Finding misdeclared;
    // In a MARC-8 file: records holding bytes MARC-8 cannot decode.
    Finding undecodable;
  };
  Report Summarize(EncodingChoice choice) const;

 private:
  int64_t records_ = 0;
  int64_t unimarc_ = 0, marc21_ = 0;
  int64_t utf8_ = 0, notUtf8_ = 0, ascii_ = 0;  // by content
  int64_t declaredUtf8_ = 0, declaredOther_ = 0, declaredMarc8_ = 0;
  // MARC 21 records declaring MARC-8 whose bytes are not UTF-8; of them,
  // those that read as MARC-8 without loss, and those that do not but are GBK.
  int64_t marc8NotUtf8_ = 0, marc8Clean_ = 0, marc8Gbk_ = 0;
  Finding plainUtf8Records_;  // plainly UTF-8
  Finding notUtf8Records_;    // not UTF-8, and not declaring it
  TextEncoding notUtf8Is_ = TextEncoding::Gbk;
  Finding misdeclared_;
  Finding marc8Undecodable_;
};

// The file's encoding for a job: the user's choice (ctx.encodingChoice), or
// the guess from its first records (at most 2000 records or 4 MiB), read
// without noting damage, asking anything or writing the error log. A
// missing file is GBK. Throws EInOutError when the file cannot be read.
// *basis (may be null) says how the decision came about: Default for a file
// of ASCII text alone (or none), which reads the same in every encoding.
FileEncoding DecideFileEncoding(Context& ctx, const std::string& fileName, EncodingBasis* basis = nullptr);

// ---- a record's text and the program's text ------------------------------------
//
// The program's own text is GBK; a character GBK lacks travels in it as its
// four-byte GB18030 code (TranscodeMode::FourByte), which every way to the
// screen, the terminal and a workbook (GbkToUtf8) reads back as the
// character.

// Text of a record in `encoding` as the program's text: GBK as it is, UTF-8
// converted (a malformed byte becomes '?'), MARC-8 decoded through libyaz
// (what it cannot decode left out; *undecodable, when given, counts it).
std::string ToProgramText(std::string_view text, TextEncoding encoding, int64_t* undecodable = nullptr);

// The program's text (as ToProgramText gives it, or typed in the window)
// as text of a record in `encoding`: GBK as it is, UTF-8 converted (the
// four-byte codes back to their characters), MARC-8 encoded through libyaz.
std::string FromProgramText(std::string_view text, TextEncoding encoding);

// ---- lists of lines and values compared across encodings ------------------------

// The encoding of a file of lines (an ISBN list, written in the encoding of
// the records it was taken from): the user's choice (ctx.encodingChoice);
// otherwise, from its first 4 MiB, UTF-8 when they are valid UTF-8 holding
// characters beyond ASCII and either bytes that are not GBK or at least four
// such characters (GBK text is valid UTF-8 only by chance, and rarely for
// long), or mostly UTF-8 and no GBK; else GBK. Throws EInOutError when the file cannot be read.
TextEncoding DecideListEncoding(Context& ctx, const std::string& fileName);

// A value (an ISBN, a title, a list line) as values of several encodings are
// compared and as the database keeps it: the program's text. ASCII and GBK
// text stay as they are, byte for byte; other text is converted with
// ToProgramText, so a UTF-8 "红楼梦" equals a GBK "红楼梦", and a character
// GBK lacks is kept as its four-byte code, never turned into '?'.
// `encodingOf` is asked only for a value beyond ASCII (finding a record's
// encoding costs more than the value's bytes).
template <class EncodingOf>
std::string ComparableText(std::string text, EncodingOf&& encodingOf) {
  for (unsigned char c : text)
    if (c >= 0x80) {
      const TextEncoding encoding = encodingOf();
      return encoding == TextEncoding::Gbk ? text : ToProgramText(text, encoding);
    }
  return text;
}

// The report as lines (GBK) for verify and the page "检查MARC文件":
// "编码：UTF-8（按内容判断）", "格式：CNMARC/UNIMARC", and when found, the
// records read in another encoding and the mis-declared ones with their
// first record numbers.
std::vector<std::string> EncodingReportLines(const EncodingSurvey::Report& report);
// One line (GBK) for the viewer: "UTF-8，CNMARC/UNIMARC", and when found
// "；混有GBK记录：第3、9条" / "；声明与内容不符：第1条".
std::string EncodingReportSummary(const EncodingSurvey::Report& report);

}  // namespace lumarin
