#include "features/encoding_convert.h"

#include <algorithm>
#include <cstring>

#include "core/common.h"
#include "core/output_rule.h"
#include "core/progress.h"

namespace lumarin {

namespace {

constexpr size_t kMostFieldLength = 9999;
constexpr size_t kMostRecordLength = 99999;

// A directory entry of the record being written.
struct OutEntry {
  char tag[3];
  size_t start;
  size_t length;
};

// The buffers of one conversion, kept between records so that a file is
// converted without allocating per record.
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
  } else {
    throw EConvertError(Gbk("不能从") + std::string(EncodingName(from)) + Gbk("转换为") +
                        std::string(EncodingName(to)));
  }
  Note(stats, problems);
}

// The first $a of a field text, as offsets [begin, end) into it.
bool FindSubfieldA(std::string_view field, size_t* begin, size_t* end) {
  const size_t at = field.find("\x1F"
                               "a");
  if (at == std::string_view::npos) return false;
  *begin = at + 2;
  size_t stop = *begin;
  while (stop < field.size() && field[stop] != kSubfieldDelimiter && field[stop] != kFieldTerminator) ++stop;
  *end = stop;
  return true;
}

// Says the character set in 100 $a/26-29 of the field written at
// data[from, data.size()).
void DeclareIn100(std::string& data, size_t from, TextEncoding to) {
  size_t begin = 0, end = 0;
  if (!FindSubfieldA(std::string_view(data).substr(from), &begin, &end)) return;
  begin += from;
  end += from;
  constexpr size_t kSetEnd = 30;
  if (end - begin < kSetEnd) data.insert(end, kSetEnd - (end - begin), ' ');
  data.replace(begin + 26, 4, to == TextEncoding::Utf8 ? "50  " : "0110");
}

void PutDecimal(char* at, size_t width, size_t value) {
  for (size_t i = width; i-- > 0;) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

std::string_view GbkReplacementMark() { return "\xA1\xFE"; }

void ConvertRecordEncoding(std::string_view record, TextEncoding from, TextEncoding to, std::string* out,
                           ConversionProblems* problems) {
  if (const std::optional<RecordDefect> defect = FindRecordDefect(record)) throw EConvertError(RecordDefectText(*defect));
  const RecordFormat format = DetectRecordFormat(record);
  Scratch& s = ThreadScratch();
  s.data.clear();
  s.entries.clear();
  bool declared = false;
  DirectoryWalker walker(record);
  MarcDirectoryEntry entry;
  while (walker.Next(&entry)) {
    const size_t start = s.data.size();
    AppendConverted(entry.fieldText, from, to, &s.data, problems);
    if (s.data.size() == start || s.data.back() != kFieldTerminator) s.data += kFieldTerminator;
    if (format == RecordFormat::Unimarc && !declared && entry.tag == "100") {
      DeclareIn100(s.data, start, to);
      declared = true;
    }
    const size_t length = s.data.size() - start;
    if (length > kMostFieldLength)
      throw EConvertError(Gbk("转换后") + std::string(entry.tag) + Gbk("字段长") + ToDecimal(static_cast<long long>(length)) +
                          Gbk("字节，超过了ISO 2709记录一个字段的9999字节"));
    OutEntry e{};
    std::memcpy(e.tag, entry.tag.data(), 3);
    e.start = start;
    e.length = length;
    s.entries.push_back(e);
  }
  const size_t base = kLeaderLength + s.entries.size() * kDirectoryEntryLength + 1;
  const size_t total = base + s.data.size() + 1;
  if (total > kMostRecordLength)
    throw EConvertError(Gbk("转换后记录长") + ToDecimal(static_cast<long long>(total)) +
                        Gbk("字节，超过了ISO 2709记录的99999字节"));
  out->resize(total);
  char* p = out->data();
  std::memcpy(p, record.data(), kLeaderLength);
  PutDecimal(p, 5, total);
  PutDecimal(p + 12, 5, base);
  if (format == RecordFormat::Marc21) p[9] = to == TextEncoding::Utf8 ? 'a' : ' ';
  char* d = p + kLeaderLength;
  for (const OutEntry& e : s.entries) {
    std::memcpy(d, e.tag, 3);
    PutDecimal(d + 3, 4, e.length);
    PutDecimal(d + 7, 5, e.start);
    d += kDirectoryEntryLength;
  }
  *d++ = kFieldTerminator;
  std::memcpy(d, s.data.data(), s.data.size());
  d += s.data.size();
  *d = kRecordTerminator;
}

namespace {

// Which set a record of the input is read in.
TextEncoding SourceOf(std::string_view record) {
  const TextContent content = ClassifyText(record);
  return content == TextContent::Utf8 || content == TextContent::MostlyUtf8 ? TextEncoding::Utf8 : TextEncoding::Gbk;
}

std::string RecordNumbers(const ConversionProblems& p) {
  std::string text = Gbk("第");
  for (size_t i = 0; i < p.first.size(); ++i) text += (i ? Gbk("、") : "") + ToDecimal(p.first[i]);
  text += Gbk("条");
  if (p.records > static_cast<int64_t>(p.first.size())) text += Gbk("等共") + ToDecimal(p.records) + Gbk("条");
  return text + Gbk("记录");
}

// "12个字符GBK中没有、3个字节不是有效的字符编码（第3、9条记录）"
std::string ProblemText(const ConversionProblems& p, TextEncoding target) {
  std::string text;
  if (p.unrepresentable > 0)
    text += ToDecimal(p.unrepresentable) + Gbk("个字符") + std::string(EncodingName(target)) + Gbk("中没有");
  if (p.invalid > 0) text += (text.empty() ? "" : Gbk("、")) + ToDecimal(p.invalid) + Gbk("个字节不是有效的字符编码");
  return text + Gbk("（") + RecordNumbers(p) + Gbk("）");
}

}  // namespace

JobOutcome RunEncodingConvert(Context& ctx, const EncodingConvertSettings& s, EncodingConvertReport* report) {
  lumarin::ReadDamageNotice damageNotice(ctx);
  Shell& shell = ctx.shell;
  EncodingConvertReport ignored;
  if (!report) report = &ignored;
  *report = {};
  if (!FileExists(s.inputFile)) {
    shell.ShowMessage(MessageStyle::Information, Gbk("请指定要转换的MARC文件。"));
    return JobOutcome::Refused;
  }
  if (TrimControls(s.outputFile).empty()) {
    shell.ShowMessage(MessageStyle::Information, Gbk("请指定转换后的MARC文件。"));
    return JobOutcome::Refused;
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
    OutputFile out(s.outputFile);
    std::string converted;
    ScanMarcFileFrom(ctx, s.inputFile, 0, [&](int64_t recordNo, const std::string& record, int64_t offset, bool& goOn) {
      ++report->records;
      progress.Set(offset + static_cast<int64_t>(record.size()));
      const TextEncoding from = SourceOf(record);
      ConversionProblems here;
      try {
        ConvertRecordEncoding(record, from, s.target, &converted, &here);
      } catch (const EConvertError&) {
        // The reader's error path, here so that "取消" can leave the output unwritten.
        ++skipped;
        if (!RecordErrorPath(ctx, s.inputFile, recordNo, record)) {
          cancelled = true;
          goOn = false;
        }
        return;
      }
      out.Write(converted);
      out.Write("\r\n");
      ++report->written;
      if (from == s.target) ++report->unchanged;
      if (here.total() > 0) {
        problems.unrepresentable += here.unrepresentable;
        problems.invalid += here.invalid;
        ++problems.records;
        if (problems.first.size() < kFirstProblemRecords) problems.first.push_back(recordNo);
      }
    });
    if (!cancelled && (s.replace || problems.total() == 0)) out.Commit();
  }
  if (cancelled) {
    shell.ShowMessage(MessageStyle::Information, Gbk("转换已取消，没有写出转换后的MARC文件。"));
    return JobOutcome::Refused;
  }
  if (!s.replace && problems.total() > 0) {
    shell.ShowMessage(MessageStyle::Warning,
                      Gbk("无法转换为") + target + Gbk("：") + ProblemText(problems, s.target) +
                          Gbk("。\r\r没有写出转换后的MARC文件。可选择“无法转换的字符用替代符写出”后再转换。"));
    return JobOutcome::Refused;
  }
  std::string text = Gbk("MARC文件编码转换完成！\r\r共") + ToDecimal(report->written) + Gbk("条记录，已转换为") + target +
                     Gbk("。");
  if (report->unchanged > 0)
    text += Gbk("\r其中") + ToDecimal(report->unchanged) + Gbk("条记录原已是") + target + Gbk("编码，只改写了编码标识。");
  if (problems.total() > 0) {
    const std::string mark =
        s.target == TextEncoding::Gbk ? Gbk("“") + std::string(GbkReplacementMark()) + Gbk("”") : "U+FFFD";
    text += Gbk("\r\r") + ProblemText(problems, s.target) + Gbk("，已写成替代符") + mark + Gbk("。");
  }
  if (skipped > 0)
    text += Gbk("\r\r") + ToDecimal(skipped) + Gbk("条记录无法读取，没有写出（见错误日志）。");
  shell.ShowResult(MessageStyle::Information, text);
  return JobOutcome::Done;
}

}  // namespace lumarin
