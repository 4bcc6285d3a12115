/*
 * Keeps an index of record offsets and lengths for one ISO file, so that showing a record reads
 * only that record by its offset. Open builds the index and shows record 1. Step compares the
 * file's stamp (device, inode, size, modification time) and rebuilds the index when the path or
 * stamp differs, then moves the position. GoTo moves within the known count. working_ refuses a
 * new Open or Step while one runs, and Reset preserves it so the running action's WorkingFlag
 * clears it.
 */
#include "viewer/iso_viewer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/damage_report.h"
#include "core/errors.h"
#include "core/marc_reader.h"
#include "core/output_rule.h"
#include "core/paths.h"
#include "core/progress.h"
#include "core/shell.h"
#include "core/text.h"

namespace lumarin {

namespace {

// Marks the viewer as working for the life of an action.
struct WorkingFlag {
  explicit WorkingFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~WorkingFlag() { flag_ = false; }
  bool& flag_;
};

// Closes a descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

IsoFileViewer::FileStamp IsoFileViewer::StampOf(const std::string& path) {
  FileStamp stamp;
  struct stat st {};
  // A missing or non-regular path gives the default stamp, with exists false and all fields zero.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  // Modification time in nanoseconds: 10 s and 5 ns give 10000000005.
  stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

int64_t IsoFileViewer::Index(Context& ctx, const std::string& path) {
  offsets_.clear();
  lengths_.clear();
  path_ = path;
  stamp_ = StampOf(path);
  // The total is at least 1, so an empty or missing file (size 0) still gives the progress bar a
  // nonzero range.
  ProgressScope progress(ctx.shell, std::max<int64_t>(stamp_.size, 1));
  EncodingSurvey survey;
  try {
    int64_t n = ScanMarcFileFrom(ctx, path, 0, [&](int64_t recordNo, const std::string& record, int64_t offset, bool&) {
      offsets_.push_back(offset);
      lengths_.push_back(static_cast<uint32_t>(record.size()));
      survey.Add(recordNo, record);
      // Progress advances to the end byte of each record read.
      progress.Set(offset + static_cast<int64_t>(record.size()));
    });
    encoding_ = survey.Summarize(ctx.encodingChoice);
    return n;
  } catch (...) {
    Reset();  // a file that could not be read leaves no half index behind
    throw;
  }
}

bool IsoFileViewer::Refuses(Context& ctx, const std::string& path) {
  // The record reader appends to the error log when a record cannot be
  // shown: the log must not be the file shown or the database.
  if (!ShowRefusal(ctx.shell, MessageStyle::Information, CheckJobFiles(ctx, {{path}, {}, {}}))) return false;
  Reset();
  return true;
}

bool ViewerFileFound(Shell& shell, const std::string& path) {
  if (FileExists(path)) return true;
  shell.ShowMessage(MessageStyle::Information, Gbk("找不到ISO文件：") + Utf8ToGbk(path));
  return false;
}

JobOutcome IsoFileViewer::Open(Context& ctx, const std::string& path, const RecordLoader& load) {
  // Refused without touching state while an earlier Open or Step is still counting.
  if (working_) return JobOutcome::Refused;
  WorkingFlag working(working_);
  if (Refuses(ctx, path)) return JobOutcome::Refused;
  ReadDamageNotice damageNotice(ctx);
  BusyGuard busy(ctx.shell);
  count_ = Index(ctx, path);
  current_ = 1;
  opened_ = true;
  ShowCurrent(ctx, load);
  return JobOutcome::Done;
}

bool IsoFileViewer::Step(Context& ctx, const std::string& path, ViewerStep step, const RecordLoader& load) {
  // count_ of 0 covers both "nothing opened" and "opened an empty file", so stepping is refused in
  // both cases.
  if (working_ || count_ == 0 || !FileExists(path)) return false;
  WorkingFlag working(working_);
  // The file rule is checked only for a different path; the counted path already passed it.
  if (path != path_ && Refuses(ctx, path)) return false;
  ReadDamageNotice damageNotice(ctx);
  BusyGuard busy(ctx.shell);
  if (path != path_ || !(StampOf(path) == stamp_)) {
    bool sameFile = path == path_;
    count_ = Index(ctx, path);
    // Keeps the position valid after a recount. Position 5 in a file now holding 3 records becomes
    // 3; a count of 0 gives the upper bound 1, so the position becomes 1.
    current_ = std::clamp<int64_t>(current_, 1, std::max<int64_t>(count_, 1));
    if (sameFile)
      ctx.shell.ShowMessage(MessageStyle::Information,
                            Gbk("文件打开后已被改动，已重新计数：共") + ToDecimal(count_) + Gbk("条记录。"));
    // Nothing to show, yet the recount happened, so the step reports true.
    if (count_ == 0) return true;
  }
  switch (step) {
    case ViewerStep::First:
      current_ = 1;
      break;
    case ViewerStep::Previous:
      current_ = std::max<int64_t>(current_ - 1, 1);
      break;
    case ViewerStep::Next:
      current_ = std::min(current_ + 1, count_);
      break;
    case ViewerStep::Last:
      current_ = count_;
      break;
  }
  ShowCurrent(ctx, load);
  return true;
}

bool IsoFileViewer::GoTo(Context& ctx, int64_t n, const RecordLoader& load) {
  if (n < 1 || n > count_) return false;
  current_ = n;
  ShowCurrent(ctx, load);
  return true;
}

void IsoFileViewer::ShowCurrent(Context& ctx, const RecordLoader& load) {
  // Guards an out-of-range position, as after a count of 0.
  if (current_ < 1 || current_ > static_cast<int64_t>(offsets_.size())) return;
  // The file is opened afresh for each record. Descriptor closes it even when ReadRecordText
  // throws.
  Descriptor file{::open(path_.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) throw EInOutError(FileErrorMessage(Gbk("无法打开文件"), path_, errno));
  size_t i = static_cast<size_t>(current_ - 1);
  std::string record = ReadRecordText(file.fd, path_, offsets_[i], lengths_[i]);
  // Only exceptions from load go to the error path; a failed read outside the try still propagates
  // to the caller.
  try {
    load(record, encoding_.file.Of(record));
  } catch (const std::exception&) {
    RecordErrorPath(ctx, path_, current_, record);
  }
}

std::string IsoFileViewer::PositionText() const {
  if (!opened_) return {};
  return Gbk("记录：") + ToDecimal(current_) + "/" + ToDecimal(count_);
}

std::string IsoFileViewer::EncodingText() const {
  if (!opened_) return {};
  return EncodingReportSummary(encoding_);
}

void IsoFileViewer::Reset() {
  bool working = working_;
  *this = IsoFileViewer();
  working_ = working;  // an action under way clears its own flag
}

}  // namespace lumarin
