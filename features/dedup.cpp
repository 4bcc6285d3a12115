#include "features/dedup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/common.h"
#include "core/output_rule.h"
#include "core/progress.h"
#include "core/record_encoding.h"
#include "features/dup_index.h"
#include "features/isbn_key_tally.h"

namespace lumarin {

namespace {

// True when the file holds only separator bytes (NUL, LF, CR, 0x1D) from
// `from` to its end.
bool OnlySeparatorsFrom(const std::string& path, int64_t from) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return true;
  bool only = std::fseek(f, from, SEEK_SET) == 0;
  for (int c; only && (c = std::fgetc(f)) != EOF;) only = c == 0 || c == '\n' || c == '\r' || c == kRecordTerminator;
  std::fclose(f);
  return only;
}

// The records the record reader reads from the output file, indexed, kept
// true while records are appended.
//
// Clean: the reader's scan ends right after the last record it reads
// (nothing but separators follow it). Then an appended record reads back as
// exactly the text appended, followed by its CR LF, and the file stays clean.
// Unclean (a record cut short at the end, bytes the reader skips, a file too
// short for a leader): after each append the file is read again from the
// offset of the last record read, since all records before it read the same
// whatever follows. Final: the file does not begin with a record, so the
// reader reads nothing from it whatever is appended.
class OutputView {
 public:
  OutputView(Context& ctx, const std::string& path, const DupRule& rule)
      : ctx_(ctx), path_(path), rule_(rule), index_(rule), store_(path), appender_(path) {}

  void Load() {
    fileEncoding_ = DecideFileEncoding(ctx_, path_);
    Rescan(0, 0);
  }

  // REQUIRES for Append: the record last asked about. `encoding` is the
  // record's own: records of several encodings compare as text.
  // With `keysGiven`, keys() holds the record's keys already (KeysAhead).
  bool HasDuplicateOf(const std::string& record, TextEncoding encoding, bool keysGiven) {
    lastEncoding_ = encoding;
    const std::string_view compared = Comparable(record, encoding, &scratch_);
    if (!keysGiven) index_.ComputeKeys(compared, &keys_);
    index_.Candidates(keys_, &candidates_);
    if (!candidates_.empty()) appender_.Flush();
    for (uint32_t id : candidates_) {
      const std::string held = store_.Read(id);
      if (IsDuplicateUnder(rule_, compared, Comparable(held, encodings_[id], &heldScratch_))) return true;
    }
    return false;
  }

  void Append(const std::string& record) {
    // A failed write ends the job (EWriteError, the file cut back to whole records).
    const int64_t at = appender_.Append(record);
    if (state_ == State::Clean) {
      index_.Add(keys_);
      store_.AddPlace(at, record.size());
      encodings_.push_back(lastEncoding_);
    } else if (state_ == State::Unclean) {
      appender_.Flush();
      Reread();
    }
  }

  void Close() { appender_.Close(); }
  // What the rule read from the record last asked about.
  const DupKeys& keys() const { return keys_; }
  DupKeys* keysSlot() { return &keys_; }
  const DupIndex& index() const { return index_; }
  void Prefetch(const DupKeys& keys) const { index_.Prefetch(keys); }
  // Room for `more` records besides those read from the file so far.
  void Reserve(size_t more) {
    index_.Reserve(index_.size() + more);
    store_.Reserve(store_.size() + more);
    encodings_.reserve(encodings_.size() + more);
  }

 private:
  enum class State { Clean, Unclean, Final };

  void Reread() {
    if (state_ == State::Final) return;
    const uint32_t n = store_.size();
    if (n == 0) {
      Rescan(0, 0);
    } else {
      Rescan(n - 1, store_.OffsetOf(n - 1));
    }
  }

  // Forgets the records from `keep` on and reads the file again from `from`.
  void Rescan(uint32_t keep, int64_t from) {
    index_.TruncateTo(keep);
    store_.TruncateTo(keep);
    encodings_.resize(std::min<size_t>(encodings_.size(), keep));
    ScanMarcFileFrom(ctx_, path_, from, [&](int64_t, const std::string& record, int64_t offset, bool&) {
      const TextEncoding encoding = fileEncoding_.Of(record);
      index_.Add(Comparable(record, encoding, &scratch_));
      store_.AddPlace(offset, record.size());
      encodings_.push_back(encoding);
    });
    state_ = StateOfFile();
  }

  State StateOfFile() const {
    const int64_t size = FileSize(path_);
    if (size <= 0) return State::Clean;
    const uint32_t n = store_.size();
    if (n == 0) return size > 8 ? State::Final : State::Unclean;
    const int64_t end = store_.OffsetOf(n - 1) + static_cast<int64_t>(store_.LengthOf(n - 1));
    return end <= size && OnlySeparatorsFrom(path_, end) ? State::Clean : State::Unclean;
  }

  // The record as the rule compares it: across encodings as text, except
  // under "identical", which compares bytes.
  std::string_view Comparable(const std::string& record, TextEncoding encoding, std::string* scratch) const {
    if (rule_.mode == MatchMode::Identical) return record;
    return ComparableRecord(record, encoding, scratch);
  }

  Context& ctx_;
  std::string path_;
  const DupRule& rule_;
  FileEncoding fileEncoding_;
  std::vector<TextEncoding> encodings_;  // each indexed record's own, by id
  TextEncoding lastEncoding_ = TextEncoding::Gbk;
  std::string scratch_, heldScratch_;
  DupIndex index_;
  RecordStore store_;
  LineAppender appender_;
  State state_ = State::Clean;
  std::vector<uint32_t> candidates_;
  DupKeys keys_;
};

JobOutcome CheckMarcInputs(Context& ctx, MarcDedupSettings& s, MarcDedupReport& report) {
  Shell& shell = ctx.shell;
  if (!FileExists(s.inputFile)) return Refuse(shell, Gbk("请指定原始MARC文件。"));
  if (!RuleFieldsAccepted(s.mode, &s.fieldSpecList)) {
    report.focusFieldSpec = true;
    return Refuse(shell, Gbk("重复字段书写错误!\r\r请参考例子或说明"));
  }
  const std::string out(TrimControls(s.outputFile));
  if (out.empty()) return Refuse(shell, Gbk("请指定去重后的MARC文件。"));
  if (lumarin::ShowRefusal(
          shell, MessageStyle::Information, lumarin::CheckJobFiles(ctx, {{s.inputFile}, {}, {out}}),
          {{lumarin::OutputFault::IsInput, Gbk("去重后MARC文件不能与原始MARC文件相同，请另选一个文件。")}}))
    return JobOutcome::Refused;
  return JobOutcome::Done;
}

void DedupMarc(Context& ctx, const MarcDedupSettings& s, MarcDedupReport& report) {
  report.records = CountMarcRecords(ctx, s.inputFile);
  ProgressScope progress(ctx.shell, report.records);
  const DupRule rule{s.mode, s.minimum, s.fieldSpecList};
  OutputView output(ctx, std::string(TrimControls(s.outputFile)), rule);
  output.Load();
  output.Reserve(static_cast<size_t>(report.records));
  const FileEncoding encoding = DecideFileEncoding(ctx, s.inputFile);
  KeysAhead ahead(s.inputFile, 0, output.index(), encoding);
  ScanMarcFileFrom(ctx, s.inputFile, 0, [&](int64_t recordNo, const std::string& record, int64_t offset, bool&) {
    TextEncoding own;
    const bool worked = ahead.Take(offset, record.size(), output.keysSlot(), &own);
    if (!worked) own = encoding.Of(record);
    if (const DupKeys* next = ahead.Next()) output.Prefetch(*next);
    if (!output.HasDuplicateOf(record, own, worked)) {
      output.Append(record);
      ++report.appended;
    }
    if (s.mode == MatchMode::IsbnAny) report.inputKeys.Note(output.keys().isbnKey);
    progress.Set(recordNo);
  });
  output.Close();
}

}  // namespace

JobOutcome RunMarcDedup(Context& ctx, MarcDedupSettings& s, MarcDedupReport* reportOut) {
  lumarin::ReadDamageNotice damageNotice(ctx);
  MarcDedupReport report;
  JobOutcome checked = CheckMarcInputs(ctx, s, report);
  if (checked == JobOutcome::Done) {
    BusyGuard busy(ctx.shell);
    DedupMarc(ctx, s, report);
  }
  if (reportOut) *reportOut = report;
  if (checked == JobOutcome::Refused) return checked;
  std::string text = Gbk("MARC文件去重完成!\r\r原始记录共") + ToDecimal(report.records) +
                     Gbk("条，写入去重后MARC文件") + ToDecimal(report.appended) + Gbk("条。");
  if (s.mode == MatchMode::IsbnAny)
    text +=
        "\r\r" + IsbnKeyTallySentence({{Gbk("原始记录"), Gbk("条"), report.inputKeys}}, Gbk("只与完全相同的记录重复"));
  ctx.shell.ShowResult(MessageStyle::Information, text);
  return JobOutcome::Done;
}

JobOutcome RunIsbnDedup(Context& ctx, const IsbnDedupSettings& s, IsbnDedupReport* reportOut) {
  IsbnDedupReport report;
  Shell& shell = ctx.shell;
  JobOutcome outcome = JobOutcome::Refused;
  const std::string out(TrimControls(s.outputFile));
  if (!FileExists(s.inputFile)) {
    report.hintAndClearInput = true;
    Refuse(shell, Gbk("请指定原始ISBN文件。"));
  } else if (out.empty()) {
    Refuse(shell, Gbk("请指定去重后的ISBN文件。"));
  } else if (!lumarin::ShowRefusal(
                 shell, MessageStyle::Information, lumarin::CheckJobFiles(ctx, {{s.inputFile}, {}, {out}}),
                 {{lumarin::OutputFault::IsInput, Gbk("去重后ISBN文件不能与原始ISBN文件相同，请另选一个文件。")}})) {
    BusyGuard busy(shell);
    ProgressScope progress(shell, CountLines(s.inputFile));
    EventPump pump(shell);
    std::unordered_set<std::string> held;
    std::string line;
    if (FileExists(out))
      for (LineReader existing(out); existing.Next(&line);) {
        held.insert(line);
        pump.Tick();
      }
    LineAppender appender(out);
    for (LineReader input(s.inputFile); input.Next(&line);) {
      ++report.lines;
      if (held.insert(line).second) {
        appender.Append(line);
        ++report.appended;
      }
      progress.Set(report.lines);
      pump.Tick();
    }
    appender.Close();
    outcome = JobOutcome::Done;
  }
  if (reportOut) *reportOut = report;
  if (outcome == JobOutcome::Done) shell.ShowResult(MessageStyle::Information, Gbk("ISBN文件去重完成!"));
  return outcome;
}

}  // namespace lumarin
