// The state of the page "查看ISO文件": which file is open, how many records
// it holds (m) and which one is shown (n).
//
// Opening a file counts its records once and keeps where each one starts,
// so that every later step reads just the one record: the record shown and
// the count are those of a full scan of the file with the record reader,
// and stepping through a file of a million records answers at once. Before
// each step the file is checked against what was counted; a file that was
// changed or replaced since (or a path field now naming another file) is
// counted again, and a changed file is reported.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/job.h"
#include "core/record_encoding.h"

namespace lumarin {

// Shows one record text in its encoding (the grid's LoadRecord, or the
// command's printer). An exception thrown here goes to the record reader's
// error path.
using RecordLoader = std::function<void(const std::string& record, TextEncoding encoding)>;

enum class ViewerStep { First, Previous, Next, Last };

// The viewer's word on a path that names no file: "找不到ISO文件：" and the
// name, as an information box (the window then opens it as a file without
// records, the command ends). True, saying nothing, when the file is there.
bool ViewerFileFound(Shell& shell, const std::string& path);

class IsoFileViewer {
 public:
  // "浏览..." or the command line: counts the records of `path` in the busy
  // state with the progress bar following the bytes read, then m = the
  // count and n = 1, and shows record 1 through `load` (nothing is shown
  // when the file holds no records: "记录：1/0"). A damaged file is shown
  // as the reader reads it, and its damage is reported once the record is
  // shown, as after every job that reads records. A path that does not name
  // an existing file counts as a file without records. The file and the
  // error log the record reader writes to go through the job's file rule
  // first (CheckJobFiles: the log is not the file shown or the database, the
  // file is no FIFO or device): a refusal is shown, the viewer is reset and
  // the answer is Refused. Throws EInOutError when the file cannot be read.
  JobOutcome Open(Context& ctx, const std::string& path, const RecordLoader& load);

  // A navigation button, for the file the path field names now. Does
  // nothing and returns false when no file was opened (m = 0) or `path` does
  // not name an existing file, or while this viewer is still counting
  // (the window's events run during the count). A path naming another file
  // than the one counted goes through the file rule as in Open (a refusal:
  // shown, the viewer reset, false). Otherwise moves n (first, n - 1 but not
  // below 1, n + 1 but not above m, m) and shows record n.
  bool Step(Context& ctx, const std::string& path, ViewerStep step, const RecordLoader& load);

  // Shows record `n` of the open file (n = that number). Returns false,
  // doing nothing, when n is not within 1..m.
  bool GoTo(Context& ctx, int64_t n, const RecordLoader& load);

  // m and n; 0 and 0 before any file was opened.
  int64_t count() const { return count_; }
  int64_t current() const { return current_; }
  // "记录：n/m" (GBK), or empty before any file was opened.
  std::string PositionText() const;
  // What the count found of the file's encoding and format (GBK, see
  // EncodingReportSummary), or empty before any file was opened. Each record
  // is shown from its own encoding (FileEncoding::Of).
  std::string EncodingText() const;
  const EncodingSurvey::Report& encoding() const { return encoding_; }

  // Forgets the open file (m = 0, n = 0), as at start-up.
  void Reset();

 private:
  struct FileStamp {
    bool exists = false;
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp StampOf(const std::string& path);
  // The file rule for `path` and the error log; true (reset, message shown)
  // when it refuses them.
  bool Refuses(Context& ctx, const std::string& path);
  // Counts the records of `path` and keeps their offsets; returns the count.
  int64_t Index(Context& ctx, const std::string& path);
  void ShowCurrent(Context& ctx, const RecordLoader& load);

  std::string path_;  // the file the offsets belong to
  FileStamp stamp_;
  std::vector<int64_t> offsets_;
  std::vector<uint32_t> lengths_;
  EncodingSurvey::Report encoding_;
  int64_t count_ = 0, current_ = 0;
  bool opened_ = false;
  bool working_ = false;  // an Open or a Step is under way
};

}  // namespace lumarin
