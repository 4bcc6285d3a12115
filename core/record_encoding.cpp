/*
 * Decides which text encoding, GBK, UTF-8 or MARC-8, a record file's records are in, and converts
 * between that encoding and the program's GBK text. ExamineRecord gathers one record's facts, and
 * EncodingSurvey counts them over the first records of the file. Decide turns those counts into a
 * file-wide FileEncoding, whose Of then settles each record on its own, so a file with mixed
 * encodings reads every record in its own encoding. Summarize and the report functions turn the
 * same counts into GBK lines that name the first records of each finding.
 */
#include "core/record_encoding.h"

#include <algorithm>

#include "core/context.h"
#include "core/line_file.h"
#include "core/marc8.h"
#include "core/marc_reader.h"
#include "core/text.h"

namespace lumarin {

namespace {

// The first records a job looks at to decide a file's encoding.
constexpr int64_t kSampleRecords = 2000;
// 4 << 20 is 4 MiB. Sampling stops at whichever of the two limits is reached first, and list files
// are sampled to the same byte limit.
constexpr int64_t kSampleBytes = 4 << 20;
// Characters beyond ASCII that make valid UTF-8 plain without a declaration.
constexpr int64_t kPlainUtf8Chars = 4;

// Shows at most `shown` numbers and marks the list as partial when count exceeds what is shown.
// With {3,7,9}, count 12 and shown 3, it reads "第3、7、9条等"; with count 3 there is no marker.
std::string NumberList(const std::vector<int64_t>& numbers, int64_t count, size_t shown) {
  std::string text = Gbk("第");
  for (size_t i = 0; i < numbers.size() && i < shown; ++i) {
    if (i > 0) text += Gbk("、");
    text += ToDecimal(numbers[i]);
  }
  text += Gbk("条");
  if (count > static_cast<int64_t>(std::min(numbers.size(), shown))) text += Gbk("等");
  return text;
}

// Names a single format when the other has no records; with no records at all it would name
// UNIMARC, which is why both callers only use it when records > 0.
std::string FormatText(const EncodingSurvey::Report& r) {
  if (r.marc21Records == 0) return std::string(RecordFormatName(RecordFormat::Unimarc));
  if (r.unimarcRecords == 0) return std::string(RecordFormatName(RecordFormat::Marc21));
  return std::string(RecordFormatName(RecordFormat::Unimarc)) + " " + ToDecimal(r.unimarcRecords) + Gbk("条，") +
         std::string(RecordFormatName(RecordFormat::Marc21)) + " " + ToDecimal(r.marc21Records) + Gbk("条");
}

// Default means none of Decide's rules fired: every sampled record was ASCII and no declaration
// held a majority.
std::string BasisText(EncodingBasis basis) {
  switch (basis) {
    case EncodingBasis::Chosen:
      return Gbk("按指定的编码");
    case EncodingBasis::Content:
      return Gbk("按内容判断");
    case EncodingBasis::Declared:
      return Gbk("按记录中的声明");
    case EncodingBasis::Default:
      break;
  }
  return Gbk("只有ASCII字符");
}

// A UNIMARC record whose bytes are valid GBK is read as GBK even though it declares UTF-8. The
// survey and Of both apply this test.
bool GbkBehindUtf8Declaration(const RecordFacts& f) { return f.format == RecordFormat::Unimarc && f.validGbk; }

}  // namespace

// validGbk is checked only for non-ASCII content, so an ASCII record leaves it false.
RecordFacts ExamineRecord(std::string_view record) {
  RecordFacts f;
  f.format = DetectRecordFormat(record);
  f.declared = DeclaredEncoding(record, f.format);
  f.content = ClassifyText(record, &f.multibyteChars);
  f.validGbk = f.content != TextContent::Ascii && IsValidGbk(record);
  return f;
}

// With a UTF-8 declaration one multibyte character is enough. Without one, at least 4 are needed
// and the bytes must not also be valid GBK, so 3 undeclared UTF-8 Chinese characters are not
// plainly UTF-8.
bool PlainlyUtf8(const RecordFacts& f) {
  if (f.content != TextContent::Utf8) return false;
  if (f.declared == TextEncoding::Utf8) return f.multibyteChars >= 1;
  // Short GBK texts can be valid UTF-8 ("小说" is); UTF-8 Chinese is rarely
  // all GBK pairs as well.
  return f.multibyteChars >= kPlainUtf8Chars && !f.validGbk;
}

// Checked in order: a chosen encoding wins outright; a UTF-8 file keeps UTF-8 unless the bytes are
// not UTF-8; otherwise plain UTF-8, then MARC-8 for MARC 21, then GBK.
TextEncoding FileEncoding::Of(const RecordFacts& f) const {
  if (chosen) return encoding;
  if (encoding == TextEncoding::Utf8) {
    if (f.content != TextContent::NotUtf8) return TextEncoding::Utf8;
    if (f.format == RecordFormat::Marc21 && f.declared == TextEncoding::Marc8) return TextEncoding::Marc8;
    // Bytes that are not UTF-8 behind a UTF-8 declaration: damaged UTF-8,
    // except for CNMARC records that are GBK: many carry "50" in 100 $a.
    if (f.declared == TextEncoding::Utf8 && !GbkBehindUtf8Declaration(f)) return TextEncoding::Utf8;
    return TextEncoding::Gbk;
  }
  if (PlainlyUtf8(f)) return TextEncoding::Utf8;
  // In a MARC-8 file, a MARC 21 record declaring UTF-8 is read as UTF-8, and a UNIMARC record
  // falls through to GBK.
  if (encoding == TextEncoding::Marc8 && f.format == RecordFormat::Marc21)
    return f.declared == TextEncoding::Utf8 ? TextEncoding::Utf8 : TextEncoding::Marc8;
  return TextEncoding::Gbk;
}

// Works out the facts lazily. Each early return gives the answer Of(facts) would give once every
// fact is filled in, so most records are settled without reading the leader or directory.
TextEncoding FileEncoding::Of(std::string_view record) const {
  if (chosen) return encoding;
  // The bytes settle most records without a look at the directory: in a GBK
  // file, the first byte that is no UTF-8 (most often in the first Chinese
  // characters) ends the look.
  if (encoding == TextEncoding::Gbk && ValidUtf8Prefix(record) < record.size()) return TextEncoding::Gbk;
  RecordFacts f;
  f.content = ClassifyText(record, &f.multibyteChars);
  if (encoding == TextEncoding::Utf8 && f.content != TextContent::NotUtf8) return TextEncoding::Utf8;
  if (encoding == TextEncoding::Gbk && f.content != TextContent::Utf8) return TextEncoding::Gbk;
  // Format, declaration and the GBK check are worked out only when the content alone does not
  // settle the record.
  f.format = DetectRecordFormat(record);
  f.declared = DeclaredEncoding(record, f.format);
  f.validGbk = f.content != TextContent::Ascii && IsValidGbk(record);
  return Of(f);
}

// A record met alone is judged with a default-constructed FileEncoding, with no survey behind it.
TextEncoding EncodingOfLoneRecord(std::string_view record) { return FileEncoding{}.Of(record); }

// count grows for every record, but only the first kFirstNumbers record numbers are kept for the
// report.
void EncodingSurvey::Finding::Note(int64_t recordNo) {
  ++count;
  if (first.size() < kFirstNumbers) first.push_back(recordNo);
}

// After the ordinary counts, a MARC 21 record declaring MARC-8 is trial-decoded when its bytes are
// not UTF-8 or hold an ESC byte. Any lost byte notes the record as undecodable. Among the
// non-UTF-8 records, a clean decode counts for MARC-8, and a lossy one that is valid GBK counts
// for GBK. Decide compares these two tallies.
void EncodingSurvey::Add(int64_t recordNo, std::string_view record) {
  RecordFacts f = ExamineRecord(record);
  Add(recordNo, f);
  const bool mayBeMarc8 = f.content == TextContent::NotUtf8 ||
                          (f.content == TextContent::Ascii && record.find('\x1B') != std::string_view::npos);
  if (f.format == RecordFormat::Marc21 && f.declared == TextEncoding::Marc8 && mayBeMarc8) {
    // Is it MARC-8 as declared, or another set behind a blank leader/09?
    std::string scratch;
    int64_t lost = 0;
    Marc8ToUtf8(record, &scratch, &lost);
    if (lost > 0) marc8Undecodable_.Note(recordNo);
    if (f.content == TextContent::NotUtf8) {
      if (lost == 0) {
        ++marc8Clean_;
      } else if (IsValidGbk(record)) {
        ++marc8Gbk_;
      }
    }
  }
}

void EncodingSurvey::Add(int64_t recordNo, const RecordFacts& f) {
  ++records_;
  (f.format == RecordFormat::Marc21 ? marc21_ : unimarc_)++;
  switch (f.content) {
    case TextContent::Ascii:
      ++ascii_;
      break;
    case TextContent::Utf8:
    case TextContent::MostlyUtf8:
      ++utf8_;
      // MostlyUtf8 records count toward utf8_, but PlainlyUtf8 requires exactly Utf8 content, so
      // they are never listed as plain UTF-8.
      if (PlainlyUtf8(f)) plainUtf8Records_.Note(recordNo);
      break;
    case TextContent::NotUtf8:
      ++notUtf8_;
      // Non-UTF-8 bytes behind a UTF-8 declaration count as damaged UTF-8 and are not listed as
      // another encoding, except for GBK CNMARC records.
      if (f.declared != TextEncoding::Utf8 || GbkBehindUtf8Declaration(f)) {
        // The first listed record fixes which encoding the report names for all of them.
        if (notUtf8Records_.count == 0)
          notUtf8Is_ = f.format == RecordFormat::Marc21 && f.declared == TextEncoding::Marc8 ? TextEncoding::Marc8
                                                                                             : TextEncoding::Gbk;
        notUtf8Records_.Note(recordNo);
      }
      if (f.format == RecordFormat::Marc21 && f.declared == TextEncoding::Marc8) ++marc8NotUtf8_;
      break;
  }
  if (f.declared == TextEncoding::Utf8) ++declaredUtf8_;
  if (f.declared == TextEncoding::Gbk) ++declaredOther_;
  if (f.declared == TextEncoding::Marc8) ++declaredMarc8_;
  const bool holdsUtf8 = f.content == TextContent::Utf8 || f.content == TextContent::MostlyUtf8;
  // Flags a UTF-8 declaration over non-UTF-8 bytes, or any other declaration over UTF-8 or mostly
  // UTF-8 content. Records with no declaration, or with ASCII content under a non-UTF-8
  // declaration, are never flagged.
  if ((f.declared == TextEncoding::Utf8 && f.content == TextContent::NotUtf8) ||
      (f.declared && f.declared != TextEncoding::Utf8 && holdsUtf8))
    misdeclared_.Note(recordNo);
}

// UTF-8 wins by content when UTF-8 records outnumber the listed non-UTF-8 ones. For example, 10
// against 3 gives UTF-8, even if more damaged records declare UTF-8.
FileEncoding EncodingSurvey::Decide(EncodingChoice choice, EncodingBasis* basis) const {
  EncodingBasis b = EncodingBasis::Default;
  FileEncoding file;
  if (choice != EncodingChoice::Auto) {
    file.chosen = true;
    file.encoding = choice == EncodingChoice::Utf8 ? TextEncoding::Utf8 : TextEncoding::Gbk;
    b = EncodingBasis::Chosen;
  } else if (utf8_ > notUtf8Records_.count) {
    // Records whose bytes are not UTF-8 but which say they are do not
    // outvote the UTF-8 ones: they are UTF-8 with damage.
    file.encoding = TextEncoding::Utf8;
    b = EncodingBasis::Content;
  } else if (notUtf8_ > 0) {
    // Not UTF-8: MARC-8 where MARC 21 records say so and it reads as MARC-8
    // (or reads as nothing else), GBK otherwise.
    file.encoding = TextEncoding::Gbk;
    b = EncodingBasis::Content;
    // More than half of the non-UTF-8 records must be MARC 21 declaring MARC-8, such as 6 of 10,
    // and clean MARC-8 decodes must at least tie the GBK ones, for example 4 against 2.
    if (marc8NotUtf8_ * 2 > notUtf8_ && marc8Clean_ >= marc8Gbk_) {
      file.encoding = TextEncoding::Marc8;
      b = EncodingBasis::Declared;
    }
  } else if (declaredUtf8_ > declaredOther_ + declaredMarc8_) {
    file.encoding = TextEncoding::Utf8;
    b = EncodingBasis::Declared;
  } else if (declaredMarc8_ > declaredUtf8_ + declaredOther_) {
    file.encoding = TextEncoding::Marc8;
    b = EncodingBasis::Declared;
  }
  if (basis) *basis = b;
  return file;
}

// Undecodable records are reported only for a MARC-8 file, and mixed records only when the
// encoding was not chosen. A UTF-8 file lists its non-UTF-8 records, while a GBK or MARC-8 file
// lists its plainly UTF-8 ones.
EncodingSurvey::Report EncodingSurvey::Summarize(EncodingChoice choice) const {
  Report r;
  r.file = Decide(choice, &r.basis);
  r.records = records_;
  r.unimarcRecords = unimarc_;
  r.marc21Records = marc21_;
  r.misdeclared = misdeclared_;
  if (r.file.encoding == TextEncoding::Marc8) r.undecodable = marc8Undecodable_;
  if (!r.file.chosen) {
    if (r.file.encoding == TextEncoding::Utf8) {
      r.otherEncoding = notUtf8Records_;
      r.otherEncodingIs = notUtf8Is_;
    } else {
      r.otherEncoding = plainUtf8Records_;
      r.otherEncodingIs = TextEncoding::Utf8;
    }
  }
  return r;
}

// Only Auto scans the file. The scan uses a copy of the context without a damage log, so sampling
// adds no damage places. The record that crosses a limit is still counted before the scan stops.
FileEncoding DecideFileEncoding(Context& ctx, const std::string& fileName, EncodingBasis* basis) {
  EncodingSurvey survey;
  if (ctx.encodingChoice == EncodingChoice::Auto) {
    // A look at the first records only: no damage notes, no log, no question.
    Context quiet = ctx;
    quiet.damage = nullptr;
    int64_t bytes = 0;
    ScanMarcFile(quiet, fileName, [&](int64_t recordNo, const std::string& record, bool& goOn) {
      survey.Add(recordNo, record);
      bytes += static_cast<int64_t>(record.size());
      if (recordNo >= kSampleRecords || bytes >= kSampleBytes) goOn = false;
    });
  }
  return survey.Decide(ctx.encodingChoice, basis);
}

// A list file needs 4 or more multibyte characters, or bytes that are not valid GBK, to count as
// UTF-8. Mostly UTF-8 content counts only when it cannot be GBK; everything else, including pure
// ASCII, is GBK.
TextEncoding DecideListEncoding(Context& ctx, const std::string& fileName) {
  if (ctx.encodingChoice == EncodingChoice::Gbk) return TextEncoding::Gbk;
  if (ctx.encodingChoice == EncodingChoice::Utf8) return TextEncoding::Utf8;
  LineReader lines(fileName);
  std::string line, sample;
  // Each line ends in a line feed, so that a GBK pair never spans two lines.
  while (static_cast<int64_t>(sample.size()) < kSampleBytes && lines.Next(&line)) sample.append(line).push_back('\n');
  int64_t characters = 0;
  const TextContent content = ClassifyText(sample, &characters);
  if (content == TextContent::Utf8 && (characters >= 4 || !IsValidGbk(sample))) return TextEncoding::Utf8;
  // A UTF-8 list with a stray byte: UTF-8 when it cannot be GBK.
  if (content == TextContent::MostlyUtf8 && !IsValidGbk(sample)) return TextEncoding::Utf8;
  return TextEncoding::Gbk;
}

// Program text is GBK, so GBK records are copied as they are. MARC-8 goes through UTF-8, and only
// that path touches undecodable.
std::string ToProgramText(std::string_view text, TextEncoding encoding, int64_t* undecodable) {
  std::string out;
  switch (encoding) {
    case TextEncoding::Gbk:
      out.assign(text);
      break;
    case TextEncoding::Utf8:
      TranscodeUtf8ToGbk(text, &out, TranscodeMode::FourByte);
      break;
    case TextEncoding::Marc8: {
      std::string utf8;
      Marc8ToUtf8(text, &utf8, undecodable);
      TranscodeUtf8ToGbk(utf8, &out, TranscodeMode::FourByte);
      break;
    }
  }
  return out;
}

// The reverse of ToProgramText: GBK is copied, and otherwise the text goes to UTF-8 and then on to
// MARC-8 when that is the target.
std::string FromProgramText(std::string_view text, TextEncoding encoding) {
  if (encoding == TextEncoding::Gbk) return std::string(text);
  std::string utf8;
  TranscodeGbkToUtf8(text, &utf8, TranscodeMode::Replace);
  if (encoding == TextEncoding::Utf8) return utf8;
  return Utf8ToMarc8(utf8);
}

// The first line, giving the encoding and its basis, is always present. Each other line appears
// only when its count is nonzero and shows up to kFirstNumbers record numbers.
std::vector<std::string> EncodingReportLines(const EncodingSurvey::Report& r) {
  std::vector<std::string> lines;
  lines.push_back(Gbk("编码：") + std::string(EncodingName(r.file.encoding)) + Gbk("（") + BasisText(r.basis) +
                  Gbk("）"));
  if (r.records > 0) lines.push_back(Gbk("格式：") + FormatText(r));
  if (r.otherEncoding.count > 0)
    lines.push_back(Gbk("文件混用了编码：") + ToDecimal(r.otherEncoding.count) + Gbk("条记录是") +
                    std::string(EncodingName(r.otherEncodingIs)) + Gbk("，按各自的编码读取（") +
                    NumberList(r.otherEncoding.first, r.otherEncoding.count, EncodingSurvey::kFirstNumbers) +
                    Gbk("）"));
  if (r.misdeclared.count > 0)
    lines.push_back(Gbk("声明的编码与内容不符：") + ToDecimal(r.misdeclared.count) + Gbk("条记录（") +
                    NumberList(r.misdeclared.first, r.misdeclared.count, EncodingSurvey::kFirstNumbers) + Gbk("）"));
  if (r.undecodable.count > 0)
    lines.push_back(Gbk("MARC-8无法解码的字节：") + ToDecimal(r.undecodable.count) + Gbk("条记录（") +
                    NumberList(r.undecodable.first, r.undecodable.count, EncodingSurvey::kFirstNumbers) +
                    Gbk("），这些字节不显示"));
  return lines;
}

// The one-line form of the same report, with at most 3 record numbers per finding.
std::string EncodingReportSummary(const EncodingSurvey::Report& r) {
  std::string text = std::string(EncodingName(r.file.encoding));
  if (r.records > 0) text += Gbk("，") + FormatText(r);
  if (r.otherEncoding.count > 0)
    text += Gbk("；混有") + std::string(EncodingName(r.otherEncodingIs)) + Gbk("记录（") +
            NumberList(r.otherEncoding.first, r.otherEncoding.count, 3) + Gbk("）");
  if (r.misdeclared.count > 0)
    text += Gbk("；声明的编码与内容不符（") + NumberList(r.misdeclared.first, r.misdeclared.count, 3) + Gbk("）");
  if (r.undecodable.count > 0)
    text += Gbk("；有无法解码的字节（") + NumberList(r.undecodable.first, r.undecodable.count, 3) + Gbk("）");
  return text;
}

}  // namespace lumarin
