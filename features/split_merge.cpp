#include "features/split_merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>

#include "core/common.h"
#include "core/marc_reader.h"
#include "core/output_rule.h"
#include "core/progress.h"
#include "core/text.h"

namespace lumarin {
// ---- split ----------------------------------------------------------------

int64_t SplitBoxValue(const std::string& text) {
  long long value = 0;
  if (ParseDecimal(text, &value)) return value;
  // All digits (after an optional sign) but too long for a number.
  std::string_view t = TrimBlanks(text);
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) t.remove_prefix(1);
  if (!t.empty() && AllDigits(t))
    return TrimBlanks(text).front() == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return 1;
}

std::string SplitPartName(const std::string& outputName, int64_t k) {
  std::string base = outputName;
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".iso") == 0) base.resize(base.size() - 4);
  return base + std::to_string(k) + ".iso";
}

int64_t SplitPartOf(SplitMode mode, int64_t b, int64_t total, int64_t a) {
  if (mode == SplitMode::RecordsPerFile) return (a - 1) / b;
  return static_cast<int64_t>(static_cast<double>(a - 1) / (static_cast<double>(total) / static_cast<double>(b)));
}

int64_t SplitPartCount(SplitMode mode, int64_t b, int64_t total) {
  if (total <= 0) return 0;
  return SplitPartOf(mode, b, total, total) + 1;
}

bool SplitInputCount::Renamed(const std::string& path) {
  if (!TrimControls(path).empty() && FileExists(path)) return true;
  counted_.reset();
  return false;
}

bool SplitInputCount::Due(const std::string& path) const { return path != counted_ && FileExists(path); }

int64_t SplitInputCount::Count(Context& ctx, const std::string& path) {
  counted_ = path;
  BusyGuard busy(ctx.shell);
  return CountMarcRecords(ctx, path);
}

namespace {

// The checks of "开  始" after the first: the split number in range.
bool SplitNumberOk(const SplitSettings& s, int64_t count, int64_t* value) {
  if (s.mode == SplitMode::None) return false;
  const std::string& box = s.mode == SplitMode::RecordsPerFile ? s.perFileText : s.filesText;
  if (TrimBlanks(box).empty()) return false;
  *value = SplitBoxValue(box);
  const int64_t low = s.mode == SplitMode::RecordsPerFile ? 1 : 2;
  return *value >= low && *value < count;
}

// Parts are appended to, so that a second run of the same split adds its
// records after those of the first: asked before that happens (No, the
// default, leaves every part as it was).
bool MayAppendToParts(Shell& shell, const std::vector<std::string>& parts) {
  std::vector<std::string> existing;
  for (const std::string& part : parts)
    if (FileExists(part)) existing.push_back(part);
  if (existing.empty()) return true;
  const std::string which = existing.size() == 1 ? Gbk("”已经存在，分割出的记录将追加在它的末尾。")
                                                 : Gbk("”等") + ToDecimal(static_cast<long long>(existing.size())) +
                                                       Gbk("个文件已经存在，分割出的记录将追加在它们的末尾。");
  return shell.AskDefaultNo(Gbk("分割后的文件“") + Utf8ToGbk(existing.front()) + which + Gbk("\r\r是否继续分割？"));
}

// Appends records to the part files in turn; only one part is open at a time.
class PartWriter {
 public:
  explicit PartWriter(const std::string& outputName) : outputName_(outputName) {}
  void Append(int64_t part, const std::string& record) {
    Switch(part);
    appender_->Append(record);
  }
  // Whole records that stand in the input as they are to be written.
  void AppendCopy(int64_t part, int fd, int64_t from, const std::vector<int64_t>& ends, const std::string& input) {
    Switch(part);
    appender_->AppendCopy(fd, from, ends, input);
  }
  void Close() {
    if (appender_) appender_->Close();
    appender_.reset();
  }
  int opened() const { return opened_; }

 private:
  void Switch(int64_t part) {
    if (appender_ && part == part_) return;
    if (appender_) appender_->Close();
    appender_ = std::make_unique<LineAppender>(SplitPartName(outputName_, part));
    part_ = part;
    ++opened_;
  }

  std::string outputName_;
  std::unique_ptr<LineAppender> appender_;
  int64_t part_ = -1;
  int opened_ = 0;
};

// The records of an input that the split can copy as they stand: each one
// clean (a good leader, whole, as CountMarcRecords steps over them), free
// of NUL bytes and followed by exactly CR LF (the last one may end the file
// instead). For such a file the scan would hand on these very bytes, and
// each part is a run of the input, which the kernel copies.
struct PlainRecords {
  bool plain = false;
  std::vector<int64_t> ends;  // where each record's CR LF ends (the last: maybe the file's end)
  bool lastUnended = false;   // the last record ends the file without CR LF
};

// Beyond this many records the places would take too much memory: the
// split scans instead.
constexpr size_t kMostPlainRecords = 8u << 20;

// A read window over the input: bytes [at, at + n) in one piece.
class Window {
 public:
  Window(int fd, int64_t size, const std::string& path) : fd_(fd), size_(size), path_(path), buf_(256 << 10) {}
  const char* Get(int64_t at, size_t n) {
    if (at < start_ || at + static_cast<int64_t>(n) > start_ + static_cast<int64_t>(len_)) {
      len_ = ReadFully(fd_, buf_.data(), buf_.size(), at, path_);
      start_ = at;
    }
    return buf_.data() + (at - start_);
  }

 private:
  int fd_;
  int64_t size_;
  const std::string& path_;
  std::vector<char> buf_;
  int64_t start_ = 0;
  size_t len_ = 0;
};

bool IsSeparatorByte(char c) { return c == '\0' || c == '\n' || c == '\r' || c == kRecordTerminator; }

PlainRecords FindPlainRecords(Context& ctx, int fd, int64_t size, const std::string& path) {
  PlainRecords found;
  Window window(fd, size, path);
  EventPump pump(ctx.shell);
  int64_t at = 0;
  while (at < size) {
    if (at + 8 >= size || found.ends.size() >= kMostPlainRecords) return {};
    const std::string_view head(window.Get(at, 8), 8);
    long long length = 0;
    if (!ParseDecimal(TrimBlanks(head.substr(0, 5)), &length)) length = 0;
    if (length <= 23 || !IsMarcLeader(head) || length > size - at) return {};
    const int64_t after = at + length;
    const size_t more = static_cast<size_t>(std::min<int64_t>(3, size - after));  // CR LF and the byte after
    const char* record = window.Get(at, static_cast<size_t>(length) + more);
    if (std::memchr(record, 0, static_cast<size_t>(length))) return {};
    const char* tail = record + length;
    if (more == 0) {
      found.lastUnended = true;
    } else if (more < 2 || tail[0] != '\r' || tail[1] != '\n' || (more == 3 && IsSeparatorByte(tail[2]))) {
      return {};
    }
    at = after + (more == 0 ? 0 : 2);
    found.ends.push_back(at);
    pump.Tick();
  }
  found.plain = true;
  return found;
}

// The input's records, counted, and their places when the input is plain.
struct Survey {
  int64_t total = 0;
  PlainRecords plain;
};

Survey SurveyInput(Context& ctx, const std::string& path) {
  Survey survey;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        close(*f);
        delete f;
      });
      posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
      survey.plain = FindPlainRecords(ctx, fd, static_cast<int64_t>(st.st_size), path);
    }
  }
  survey.total = survey.plain.plain ? static_cast<int64_t>(survey.plain.ends.size()) : CountMarcRecords(ctx, path);
  return survey;
}

// The split of a plain input: each part's run of records copied in pieces
// of up to 4096 records, the progress moving between them.
void CopyPlainParts(Context& ctx, const SplitSettings& s, int64_t b, const PlainRecords& plain, PartWriter& writer,
                    ProgressScope& progress) {
  const int fd = open(s.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EInOutError(FileErrorMessage(Gbk("无法打开文件"), s.inputFile, errno));
  std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
    close(*f);
    delete f;
  });
  const int64_t total = static_cast<int64_t>(plain.ends.size());
  // The last record without its CR LF is appended as a text of its own.
  const int64_t copied = plain.lastUnended ? total - 1 : total;
  EventPump pump(ctx.shell);
  std::vector<int64_t> ends;
  int64_t a = 0;  // records done
  while (a < copied) {
    const int64_t part = SplitPartOf(s.mode, b, total, a + 1);
    const int64_t from = a == 0 ? 0 : plain.ends[static_cast<size_t>(a - 1)];
    ends.clear();
    while (a < copied && ends.size() < 4096 && SplitPartOf(s.mode, b, total, a + 1) == part)
      ends.push_back(plain.ends[static_cast<size_t>(a++)]);
    writer.AppendCopy(part, fd, from, ends, s.inputFile);
    progress.Set(a);
    pump.Tick();
  }
  if (plain.lastUnended) {
    const int64_t from = total == 1 ? 0 : plain.ends[static_cast<size_t>(total - 2)];
    writer.Append(SplitPartOf(s.mode, b, total, total),
                  ReadRecordText(fd, s.inputFile, from, static_cast<size_t>(plain.ends.back() - from)));
    progress.Set(total);
  }
}

}  // namespace

JobOutcome RunSplit(Context& ctx, const SplitSettings& s, SplitReport* report) {
  lumarin::ReadDamageNotice damageNotice(ctx);
  Shell& shell = ctx.shell;
  SplitReport ignored;
  if (!report) report = &ignored;
  if (!FileExists(s.inputFile) || (!s.shownCount && !s.countInput)) {
    return Refuse(shell, Gbk("请指定需要分割的MARC文件"));
  }
  std::optional<Survey> survey;
  if (!s.shownCount) survey = SurveyInput(ctx, s.inputFile);
  const int64_t shown = s.shownCount ? *s.shownCount : survey->total;
  int64_t b = 0;
  if (!SplitNumberOk(s, shown, &b)) {
    report->focusModeBox = true;
    return Refuse(shell, Gbk("请指定正确的分割数！"));
  }
  if (TrimControls(s.outputName).empty()) {
    return Refuse(shell, Gbk("请指定分割后的存放文件名"));
  }

  int64_t total = 0;
  OutputCheck refusal;
  PartWriter writer(s.outputName);
  {
    BusyGuard busy(shell);
    if (!survey) survey = SurveyInput(ctx, s.inputFile);
    total = survey->total;
    // Every part the run can write to is checked before the first is opened.
    JobFiles files{{s.inputFile}, {}, {}};
    const int64_t parts = std::max<int64_t>(SplitPartCount(s.mode, b, total), 1);
    for (int64_t k = 0; k < parts; ++k) files.appended.push_back(SplitPartName(s.outputName, k));
    refusal = CheckJobFiles(ctx, files);
    if (!refusal.refused() && !MayAppendToParts(shell, files.appended)) return JobOutcome::Refused;
    if (!refusal.refused() && survey->plain.plain) {
      ProgressScope progress(shell, total);
      CopyPlainParts(ctx, s, b, survey->plain, writer, progress);
      writer.Close();
    } else if (!refusal.refused()) {
      ProgressScope progress(shell, total);
      WriteFailureCapture capture;
      ScanMarcFile(ctx, s.inputFile, [&](int64_t a, const std::string& record, bool& goOn) {
        if (!capture.Write(goOn, [&] { writer.Append(SplitPartOf(s.mode, b, total, a), record); })) return;
        progress.Set(a);
      });
      capture.RethrowIfFailed();
      writer.Close();
    }
  }
  const std::string landsOnJobFile = Gbk("分割后的文件“") + Utf8ToGbk(refusal.path) +
                                     Gbk("”是要分割的MARC文件、错误日志或本地数据库文件，请另指定存放文件名。");
  if (ShowRefusal(shell, MessageStyle::Information, refusal,
                  {{OutputFault::IsInput, landsOnJobFile},
                   {OutputFault::IsErrorLog, landsOnJobFile},
                   {OutputFault::IsDatabase, landsOnJobFile}}))
    return JobOutcome::Refused;
  report->records = total;
  report->parts = writer.opened();
  shell.ShowResult(MessageStyle::Information, Gbk("MARC文件分割完成！\r\r共") + ToDecimal(total) + Gbk("条记录，分为") +
                                                  ToDecimal(writer.opened()) + Gbk("个文件。"));
  return JobOutcome::Done;
}

// ---- merge ----------------------------------------------------------------

namespace {

// Copies one file's lines to the output, each followed by CR LF. Lines end
// at CR LF, a lone CR or a lone LF; a last line without an ending counts.
// Every byte of a line is copied, NUL included. Runs that already end their
// lines with CR LF go to the output as they stand; only lone CR and LF are
// rewritten.
class LineCopier {
 public:
  LineCopier(OutputFile& out, Shell& shell, int64_t* done) : out_(out), shell_(shell), done_(done) {}

  void Copy(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw EInOutError(FileErrorMessage(Gbk("无法打开文件"), path, errno));
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, &std::fclose);
    std::setvbuf(f, nullptr, _IONBF, 0);  // the chunks are large: no second buffer
    buf_.resize(kChunk + 1);
    size_t carry = 0;  // a CR held back from the end of the last chunk
    char last = '\n';  // the last byte handed on: nothing is open at the start
    EventPump pump(shell_);
    while (true) {
      const size_t got = std::fread(buf_.data() + carry, 1, kChunk, f);
      if (got == 0) break;
      size_t n = carry + got;
      *done_ += static_cast<int64_t>(got);
      // A CR at the end may be the first half of CR LF: keep it for the next chunk.
      carry = buf_[n - 1] == '\r' ? 1 : 0;
      n -= carry;
      if (n > 0) {
        CopyLines(buf_.data(), n);
        last = buf_[n - 1];
      }
      if (carry) buf_[0] = '\r';
      shell_.SetProgressPosition(*done_);
      pump.Tick();
    }
    if (std::ferror(f)) throw EInOutError(FileErrorMessage(Gbk("无法读取文件"), path, EIO));
    if (carry || (last != '\n' && last != '\r')) out_.Write("\r\n");
  }

 private:
  // REQUIRES: data[n - 1] is not a CR (it was held back).
  void CopyLines(const char* data, size_t n) {
    const char* const stop = data + n;
    auto find = [&](char c, size_t from) {
      const void* hit = std::memchr(data + from, c, n - from);
      return hit ? static_cast<const char*>(hit) : stop;  // `stop` once there is none left
    };
    size_t run = 0, i = 0;
    const char* nextCr = find('\r', 0);
    const char* nextLf = find('\n', 0);
    while (i < n) {
      if (nextCr < data + i) nextCr = find('\r', i);
      if (nextLf < data + i) nextLf = find('\n', i);
      const char* end = std::min(nextCr, nextLf);
      if (end == stop) break;
      const size_t p = static_cast<size_t>(end - data);
      if (*end == '\r' && data[p + 1] == '\n') {
        i = p + 2;  // CR LF: kept as it stands
        continue;
      }
      out_.Write(std::string_view(data + run, p - run));  // a lone CR or LF becomes CR LF
      out_.Write("\r\n");
      run = i = p + 1;
    }
    out_.Write(std::string_view(data + run, n - run));
  }

  static constexpr size_t kChunk = 1 << 20;
  OutputFile& out_;
  Shell& shell_;
  int64_t* done_;
  std::vector<char> buf_;
};

int64_t SizeOf(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

}  // namespace

namespace {

// The records of one listed file, each converted into `target` (a record in
// it already goes as it is) and followed by CR LF. False when the user
// answered "取消" on a record that could not be converted.
bool ConvertInto(Context& ctx, const std::string& input, const FileEncoding& encoding, TextEncoding target,
                 OutputFile& out, int64_t base, int64_t* done, MergeReport& report, ConversionProblems& problems) {
  bool cancelled = false;
  std::string block;
  ScanMarcFileFrom(ctx, input, 0, [&](int64_t recordNo, const std::string& record, int64_t offset, bool& goOn) {
    *done = base + offset + static_cast<int64_t>(record.size());
    ctx.shell.SetProgressPosition(*done);
    const TextEncoding from = encoding.Of(record);
    block.clear();
    if (from == target) {
      block = record;
    } else {
      ConversionProblems here;
      try {
        ConvertRecordEncoding(record, from, target, &block, &here);
      } catch (const EConvertError&) {
        // The reader's error path, here so that "取消" can leave the output unwritten.
        if (!RecordErrorPath(ctx, input, recordNo, record)) {
          cancelled = true;
          goOn = false;
        }
        return;
      }
      ++report.converted;
      NoteConversionProblems(here, recordNo, &problems);
    }
    block += "\r\n";
    out.Write(block);
  });
  *done = base + SizeOf(input);
  return !cancelled;
}

}  // namespace

JobOutcome RunMerge(Context& ctx, const MergeSettings& s, MergeReport* reportOut) {
  lumarin::ReadDamageNotice damageNotice(ctx);
  Shell& shell = ctx.shell;
  MergeReport ignored;
  MergeReport& report = reportOut ? *reportOut : ignored;
  report = {};
  if (s.inputFiles.empty()) {
    return Refuse(shell, Gbk("请选择要合并的MARC文件"));
  }
  if (TrimControls(s.outputFile).empty()) {
    return Refuse(shell, Gbk("请指定合并后的存放文件名"));
  }
  if (ShowRefusal(shell, MessageStyle::Information, CheckJobFiles(ctx, {s.inputFiles, {s.outputFile}, {}}),
                  {{OutputFault::IsInput, Gbk("合并后的MARC文件不能是要合并的文件之一，请另指定一个文件。")}}))
    return JobOutcome::Refused;

  const std::vector<FileEncodingOf> encodings = EncodingsOfFiles(ctx, s.inputFiles);
  const MixedEncodingsAnswer mixed = ResolveMixedEncodings(ctx, encodings, s.mixed, Gbk("要合并的文件编码不同："));
  if (mixed.cancelled) return JobOutcome::Refused;
  // The first file whose records could not all be converted, and what they met.
  std::string problemFile;
  ConversionProblems problems;
  bool cancelled = false;
  {
    BusyGuard busy(shell);
    int64_t total = 0, done = 0;
    for (const std::string& input : s.inputFiles) total += SizeOf(input);
    shell.SetProgressTotal(total);
    shell.SetProgressPosition(0);
    shell.ShowProgress();
    OutputFile out(s.outputFile);
    LineCopier copier(out, shell, &done);
    for (const std::string& input : s.inputFiles) {
      const FileEncodingOf* encoding = FindFileEncoding(encodings, input);
      if (!mixed.target || !encoding || encoding->decided.encoding == *mixed.target) {
        copier.Copy(input);
        continue;
      }
      ConversionProblems here;
      if (!ConvertInto(ctx, input, encoding->decided, *mixed.target, out, done, &done, report, here)) {
        cancelled = true;
        break;
      }
      if (here.total() > 0 && problemFile.empty()) {
        problemFile = input;
        problems = here;
      }
      report.problems.unrepresentable += here.unrepresentable;
      report.problems.invalid += here.invalid;
      report.problems.records += here.records;
    }
    if (!cancelled && (s.replace || problemFile.empty())) out.Commit();
  }
  if (cancelled) {
    shell.ShowMessage(MessageStyle::Information, Gbk("合并已取消，没有写出合并后的文件。"));
    return JobOutcome::Refused;
  }
  const std::string target = mixed.target ? std::string(EncodingName(*mixed.target)) : std::string();
  if (!problemFile.empty() && !s.replace) {
    shell.ShowMessage(MessageStyle::Warning,
                      Gbk("无法转换为") + target + Gbk("：“") + PathText(problemFile) + Gbk("”中") +
                          ConversionProblemText(problems, *mixed.target) +
                          Gbk("。\r\r没有写出合并后的文件。可以选择按原编码写出，或先用“转换MARC文件编码”"
                              "（无法转换的字符用替代符写出）转换该文件。"));
    return JobOutcome::Refused;
  }
  std::string text = Gbk("合并完成！");
  if (report.converted > 0)
    text += Gbk("\r\r其中") + ToDecimal(report.converted) + Gbk("条记录已转换为") + target + Gbk("。");
  if (report.problems.total() > 0) {
    const std::string mark = *mixed.target == TextEncoding::Gbk
                                 ? Gbk("“") + std::string(GbkReplacementMark()) + Gbk("”")
                                 : std::string("U+FFFD");
    text += Gbk("\r") + ToDecimal(report.problems.total()) + Gbk("个无法转换的字符（") +
            ToDecimal(report.problems.records) + Gbk("条记录）已写成替代符") + mark + Gbk("。");
  }
  shell.ShowResult(MessageStyle::Information, text);
  return JobOutcome::Done;
}

}  // namespace lumarin
