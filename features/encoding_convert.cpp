#include "features/encoding_convert.h"

#include <algorithm>
#include <cstring>

#include "core/common.h"
#include "core/marc8.h"
#include "core/output_rule.h"
#include "core/progress.h"
#include "core/record_encoding.h"

namespace lumarin {

namespace {

constexpr size_t kMostFieldLength = 9999;
constexpr size_t kMostRecordLength = 99999;

// A directory entry of the record being written; `start` counts from the
// first data byte, as in the directory.
struct OutEntry {
  char tag[3];
  size_t start;
  size_t length;
};

// The entries and field data of one conversion, kept between records so
// that a file is converted without allocating per record.
struct Scratch {
  std::string data;
  std::vector<OutEntry> entries;
};

Scratch& ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

void Note(const TranscodeStats& stats, ConversionProblems* problems) {
  problems->unrepresentable += stats.unrepresentable;
  problems->invalid += stats.invalid;
}

// Appends `text` in `to` to *out.
void AppendConverted(std::string_view text, TextEncoding from, TextEncoding to, std::string* out,
                     ConversionProblems* problems) {
  TranscodeStats stats;
  if (from == to) {
    out->append(text);
  } else if (from == TextEncoding::Gbk && to == TextEncoding::Utf8) {
    TranscodeGbkToUtf8(text, out, TranscodeMode::Replace, &stats);
  } else if (from == TextEncoding::Utf8 && to == TextEncoding::Gbk) {
    TranscodeUtf8ToGbk(text, out, TranscodeMode::Replace, &stats, GbkReplacementMark());
  } else if (from == TextEncoding::Marc8 && to != TextEncoding::Marc8) {
    // Through UTF-8; what MARC-8 cannot decode is left out, and counted.
    int64_t undecodable = 0;
    if (to == TextEncoding::Utf8) {
      Marc8ToUtf8(text, out, &undecodable);
    } else {
      thread_local std::string utf8;
      utf8.clear();
      Marc8ToUtf8(text, &utf8, &undecodable);
      TranscodeUtf8ToGbk(utf8, out, TranscodeMode::Replace, &stats, GbkReplacementMark());
    }
    stats.invalid += undecodable;
  } else {
    throw EConvertError(Gbk("不能转换为") + std::string(EncodingName(to)));
  }
  Note(stats, problems);
}

// The first $a of a field text, as offsets [begin, end) into it.
bool FindSubfieldA(std::string_view field, size_t* begin, size_t* end) {
  const size_t at = field.find(
      "\x1F"
      "a");
  if (at == std::string_view::npos) return false;
  *begin = at + 2;
  size_t stop = *begin;
  while (stop < field.size() && field[stop] != kSubfieldDelimiter && field[stop] != kFieldTerminator) ++stop;
  *end = stop;
  return true;
}

// Says the character set in 100 $a/26-29 of the first 100 field, whose data
// starts at buf[dataPos]; a short $a is padded with blanks first (the fields
// after it move on).
void DeclareIn100(std::string& buf, size_t dataPos, std::vector<OutEntry>& entries, TextEncoding to) {
  auto field = std::find_if(entries.begin(), entries.end(),
                            [](const OutEntry& e) { return std::string_view(e.tag, 3) == "100"; });
  if (field == entries.end()) return;
  size_t begin = 0, end = 0;
  if (!FindSubfieldA(std::string_view(buf).substr(dataPos + field->start, field->length), &begin, &end)) return;
  begin += dataPos + field->start;
  end += dataPos + field->start;
  constexpr size_t kSetEnd = 30;
  if (end - begin < kSetEnd) {
    const size_t pad = kSetEnd - (end - begin);
    buf.insert(end, pad, ' ');
    field->length += pad;
    for (auto after = field + 1; after != entries.end(); ++after) after->start += pad;
  }
  buf.replace(begin + 26, 4, to == TextEncoding::Utf8 ? "50  " : "0110");
}

// "00" to "99".
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kDigitPairs;

// `value` in 4 or 5 decimal digits (REQUIRES: it fits).
void PutDecimal(char* at, size_t width, size_t value) {
  if (width == 5) {
    *at++ = static_cast<char>('0' + value / 10000);
    value %= 10000;
  }
  std::memcpy(at, kDigitPairs.text + 2 * (value / 100), 2);
  std::memcpy(at + 2, kDigitPairs.text + 2 * (value % 100), 2);
}

bool ReadDigits(const char* at, size_t width, size_t* value) {
  size_t v = 0;
  for (size_t i = 0; i < width; ++i) {
    if (at[i] < '0' || at[i] > '9') return false;
    v = v * 10 + static_cast<size_t>(at[i] - '0');
  }
  *value = v;
  return true;
}

size_t DirectoryBytes(size_t entries) { return kLeaderLength + entries * kDirectoryEntryLength + 1; }

// A record as the program writes it: a numeric base address right after a
// directory of well-formed entries whose fields follow one another in
// order, each ending with its only 0x1E, up to the closing 0x1D. Every
// reading of such a record finds the same fields, and since each field ends
// with an ASCII byte, converting the fields together is converting them one
// by one: done here in one pass, appended to *out after room for the
// leader and the directory, the new lengths found at the terminators.
// False (nothing done) for any other record.
bool ConvertPlainRecord(std::string_view record, TextEncoding from, TextEncoding to, std::string* out,
                        std::vector<OutEntry>& entries, ConversionProblems* problems) {
  if (from == TextEncoding::Marc8 || to == TextEncoding::Marc8) return false;  // its state starts anew per field
  const size_t n = record.size();
  const char* r = record.data();
  size_t base = 0;
  if (n < kLeaderLength + 2 || r[n - 1] != kRecordTerminator || !ReadDigits(r + 12, 5, &base)) return false;
  if (base < kLeaderLength + 1 || base >= n || (base - kLeaderLength - 1) % kDirectoryEntryLength != 0 ||
      r[base - 1] != kFieldTerminator ||
      std::memchr(r + kLeaderLength, kFieldTerminator, base - kLeaderLength - 1) != nullptr)
    return false;
  const size_t count = (base - kLeaderLength - 1) / kDirectoryEntryLength;
  size_t next = 0;
  for (size_t k = 0; k < count; ++k) {
    const char* e = r + kLeaderLength + k * kDirectoryEntryLength;
    size_t length = 0, start = 0;
    if (static_cast<unsigned char>(e[0]) <= 0x20 || !ReadDigits(e + 3, 4, &length) || !ReadDigits(e + 7, 5, &start) ||
        start != next || length == 0 || base + next + length >= n || r[base + next + length - 1] != kFieldTerminator)
      return false;
    next += length;
  }
  if (base + next != n - 1) return false;

  // The conversion keeps every ASCII byte and makes none of the others, so
  // the k-th 0x1E of the text converted ends field k -- unless a field holds
  // another 0x1E, which shows as a last field that does not end the text.
  const size_t at = out->size();
  const size_t dataPos = at + DirectoryBytes(count);
  out->resize(dataPos);
  ConversionProblems here;
  AppendConverted(std::string_view(r + base, next), from, to, out, &here);
  const char* converted = out->data() + dataPos;
  const size_t size = out->size() - dataPos;
  size_t start = 0;
  for (size_t k = 0; k < count; ++k) {
    const void* terminator = std::memchr(converted + start, kFieldTerminator, size - start);
    if (!terminator) break;
    const size_t end = static_cast<size_t>(static_cast<const char*>(terminator) - converted) + 1;
    OutEntry entry{};
    std::memcpy(entry.tag, r + kLeaderLength + k * kDirectoryEntryLength, 3);
    entry.start = start;
    entry.length = end - start;
    entries.push_back(entry);
    start = end;
  }
  if (entries.size() != count || start != size) {
    entries.clear();
    out->resize(at);
    return false;
  }
  problems->unrepresentable += here.unrepresentable;
  problems->invalid += here.invalid;
  return true;
}

// Any other record: its fields as the record reader's field table reads
// them, converted one by one, each closed with 0x1E, then appended to *out
// after room for the leader and the directory.
void ConvertFieldByField(std::string_view record, TextEncoding from, TextEncoding to, std::string* out, Scratch& s,
                         ConversionProblems* problems) {
  if (const std::optional<RecordDefect> defect = FindRecordDefect(record))
    throw EConvertError(RecordDefectText(*defect));
  s.data.clear();
  DirectoryWalker walker(record);
  MarcDirectoryEntry entry;
  while (walker.Next(&entry)) {
    const size_t start = s.data.size();
    AppendConverted(entry.fieldText, from, to, &s.data, problems);
    if (s.data.size() == start || s.data.back() != kFieldTerminator) s.data += kFieldTerminator;
    OutEntry e{};
    std::memcpy(e.tag, entry.tag.data(), 3);
    e.start = start;
    e.length = s.data.size() - start;
    s.entries.push_back(e);
  }
  out->resize(out->size() + DirectoryBytes(s.entries.size()));
  out->append(s.data);
}

// Closes the record appended to *out from offset `at`: the 100 $a
// declaration, the checks of ISO 2709's limits, the 0x1D, the leader and the
// directory.
void FinishRecord(std::string_view record, RecordFormat format, TextEncoding to, std::string* out, size_t at,
                  std::vector<OutEntry>& entries) {
  const size_t base = DirectoryBytes(entries.size());
  if (format == RecordFormat::Unimarc) DeclareIn100(*out, at + base, entries, to);
  for (const OutEntry& e : entries)
    if (e.length > kMostFieldLength)
      throw EConvertError(Gbk("转换后") + std::string(e.tag, 3) + Gbk("字段长") +
                          ToDecimal(static_cast<long long>(e.length)) +
                          Gbk("字节，超过了ISO 2709记录一个字段的9999字节"));
  out->push_back(kRecordTerminator);
  const size_t total = out->size() - at;
  if (total > kMostRecordLength)
    throw EConvertError(Gbk("转换后记录长") + ToDecimal(static_cast<long long>(total)) +
                        Gbk("字节，超过了ISO 2709记录的99999字节"));
  char* p = out->data() + at;
  std::memcpy(p, record.data(), kLeaderLength);
  PutDecimal(p, 5, total);
  PutDecimal(p + 12, 5, base);
  if (format == RecordFormat::Marc21) p[9] = to == TextEncoding::Utf8 ? 'a' : ' ';
  char* d = p + kLeaderLength;
  for (const OutEntry& e : entries) {
    std::memcpy(d, e.tag, 3);
    PutDecimal(d + 3, 4, e.length);
    PutDecimal(d + 7, 5, e.start);
    d += kDirectoryEntryLength;
  }
  *d = kFieldTerminator;
}

}  // namespace

std::string_view GbkReplacementMark() { return "\xA1\xFE"; }

void ConvertRecordEncoding(std::string_view record, TextEncoding from, TextEncoding to, std::string* out,
                           ConversionProblems* problems) {
  const RecordFormat format = DetectRecordFormat(record);
  Scratch& s = ThreadScratch();
  s.entries.clear();
  const size_t at = out->size();
  try {
    if (!ConvertPlainRecord(record, from, to, out, s.entries, problems))
      ConvertFieldByField(record, from, to, out, s, problems);
    FinishRecord(record, format, to, out, at, s.entries);
  } catch (...) {
    out->resize(at);
    throw;
  }
}

namespace {

// Converted records gather in a block of this size before they are handed
// to the output, which writes a block this large without copying it.
constexpr size_t kOutputBlock = 1 << 20;

std::string PlaceNumbers(const ConversionProblems& p, ProblemPlaces places) {
  const std::string unit = places == ProblemPlaces::Rows ? Gbk("行") : Gbk("条");
  std::string text = Gbk("第");
  for (size_t i = 0; i < p.first.size(); ++i) text += (i ? Gbk("、") : "") + ToDecimal(p.first[i]);
  text += unit;
  if (p.records > static_cast<int64_t>(p.first.size())) text += Gbk("等共") + ToDecimal(p.records) + unit;
  return places == ProblemPlaces::Rows ? text : text + Gbk("记录");
}

}  // namespace

std::string ConversionProblemText(const ConversionProblems& p, TextEncoding target, ProblemPlaces places) {
  std::string text;
  if (p.unrepresentable > 0)
    text += ToDecimal(p.unrepresentable) + Gbk("个字符") + std::string(EncodingName(target)) + Gbk("中没有");
  if (p.invalid > 0) text += (text.empty() ? "" : Gbk("、")) + ToDecimal(p.invalid) + Gbk("个字节不是有效的字符编码");
  return text + Gbk("（") + PlaceNumbers(p, places) + Gbk("）");
}

void NoteConversionProblems(const ConversionProblems& here, int64_t number, ConversionProblems* total) {
  if (here.total() == 0) return;
  total->unrepresentable += here.unrepresentable;
  total->invalid += here.invalid;
  ++total->records;
  if (total->first.size() < kFirstProblemRecords) total->first.push_back(number);
}

JobOutcome RunEncodingConvert(Context& ctx, const EncodingConvertSettings& s, EncodingConvertReport* report) {
  lumarin::ReadDamageNotice damageNotice(ctx);
  Shell& shell = ctx.shell;
  EncodingConvertReport ignored;
  if (!report) report = &ignored;
  *report = {};
  if (!FileExists(s.inputFile)) {
    return Refuse(shell, Gbk("请指定要转换的MARC文件。"));
  }
  if (TrimControls(s.outputFile).empty()) {
    return Refuse(shell, Gbk("请指定转换后的MARC文件。"));
  }
  if (ShowRefusal(shell, MessageStyle::Information, CheckJobFiles(ctx, {{s.inputFile}, {s.outputFile}, {}}),
                  {{OutputFault::IsInput, Gbk("转换后的MARC文件不能是原始MARC文件，请另指定一个文件。")}}))
    return JobOutcome::Refused;

  const std::string target(EncodingName(s.target));
  ConversionProblems& problems = report->problems;
  int64_t skipped = 0;
  bool cancelled = false;
  {
    BusyGuard busy(shell);
    ProgressScope progress(shell, std::max<int64_t>(FileSize(s.inputFile), 1));
    const FileEncoding input = DecideFileEncoding(ctx, s.inputFile);
    OutputFile out(s.outputFile);
    std::string block;
    block.reserve(kOutputBlock + (kOutputBlock >> 2));
    ScanMarcFileFrom(ctx, s.inputFile, 0, [&](int64_t recordNo, const std::string& record, int64_t offset, bool& goOn) {
      ++report->records;
      progress.Set(offset + static_cast<int64_t>(record.size()));
      const TextEncoding from = input.Of(record);
      ConversionProblems here;
      try {
        ConvertRecordEncoding(record, from, s.target, &block, &here);
      } catch (const EConvertError&) {
        // The reader's error path, here so that "取消" can leave the output unwritten.
        ++skipped;
        if (!RecordErrorPath(ctx, s.inputFile, recordNo, record)) {
          cancelled = true;
          goOn = false;
        }
        return;
      }
      block += "\r\n";
      if (block.size() >= kOutputBlock) {
        out.Write(block);
        block.clear();
      }
      ++report->written;
      if (from == s.target) ++report->unchanged;
      NoteConversionProblems(here, recordNo, &problems);
    });
    if (!cancelled && (s.replace || problems.total() == 0)) {
      out.Write(block);
      out.Commit();
    }
  }
  if (cancelled) {
    shell.ShowMessage(MessageStyle::Information, Gbk("转换已取消，没有写出转换后的MARC文件。"));
    return JobOutcome::Refused;
  }
  if (!s.replace && problems.total() > 0) {
    shell.ShowMessage(MessageStyle::Warning,
                      Gbk("无法转换为") + target + Gbk("：") + ConversionProblemText(problems, s.target) +
                          Gbk("。\r\r没有写出转换后的MARC文件。可选择“无法转换的字符用替代符写出”后再转换。"));
    return JobOutcome::Refused;
  }
  std::string text =
      Gbk("MARC文件编码转换完成！\r\r共") + ToDecimal(report->written) + Gbk("条记录，已转换为") + target + Gbk("。");
  if (report->unchanged > 0)
    text +=
        Gbk("\r其中") + ToDecimal(report->unchanged) + Gbk("条记录原已是") + target + Gbk("编码，只改写了编码标识。");
  if (problems.total() > 0) {
    const std::string mark =
        s.target == TextEncoding::Gbk ? Gbk("“") + std::string(GbkReplacementMark()) + Gbk("”") : "U+FFFD";
    text += Gbk("\r\r") + ConversionProblemText(problems, s.target) + Gbk("，已写成替代符") + mark + Gbk("。");
  }
  if (skipped > 0) text += Gbk("\r\r") + ToDecimal(skipped) + Gbk("条记录无法读取，没有写出（见错误日志）。");
  shell.ShowResult(MessageStyle::Information, text);
  return JobOutcome::Done;
}

}  // namespace lumarin
