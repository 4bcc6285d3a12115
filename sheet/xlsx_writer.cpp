#include "sheet/xlsx_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/pending_files.h"
#include "core/text.h"
#include "sheet/workbook_errors.h"

namespace lumarin {

namespace {

constexpr int64_t kMaxRows = 1048576;
constexpr int64_t kMaxColumns = 16384;
const std::string kShortDate = "yyyy/m/d";

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The temporary file beside the target: created here so that its name is
// ours alone; libxlsxwriter then writes it anew.
class TempBeside {
 public:
  explicit TempBeside(const std::string& target) : target_(target) {
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    folder_ = slash == 0 ? std::string("/") : folder;
    std::string pattern = folder_ + "/." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) throw Failed(errno);
    close(fd);
    path_ = name.data();
    slot_ = RegisterPendingTemp(path_);  // removed too when lumarin-cli is interrupted
  }
  ~TempBeside() {
    if (!path_.empty()) unlink(path_.c_str());
    ReleasePending(slot_);
  }
  const std::string& path() const { return path_; }

  // The file handed over to whoever removes it now: its name and its entry
  // among the pending files (core/pending_files.h).
  struct Handed {
    std::string path;
    int slot;
  };
  Handed Release() { return {std::exchange(path_, std::string()), std::exchange(slot_, -1)}; }
  const std::string& folder() const { return folder_; }

  EWorkbookError Failed(int err) const {
    WorkbookFailure reason = err == EACCES || err == EPERM ? WorkbookFailure::Locked : WorkbookFailure::WriteFailed;
    return WorkbookErrorFor(reason, target_, FileErrorReason(err));
  }

  // Gives the file the target's permissions (or the usual ones for a new
  // file), syncs it and renames it into place.
  void Commit() {
    struct stat st {};
    mode_t mode;
    if (stat(target_.c_str(), &st) == 0) {
      mode = st.st_mode & 07777;
    } else {
      mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw Failed(errno);
    fchmod(fd, mode);
    if (fsync(fd) != 0) {
      int err = errno;
      close(fd);
      throw Failed(err);
    }
    close(fd);
    if (rename(path_.c_str(), target_.c_str()) != 0) throw Failed(errno);
    path_.clear();
    ReleasePending(std::exchange(slot_, -1));
    int dir = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }

 private:
  std::string target_, folder_, path_;
  int slot_ = -1;
};

struct WorkbookHandle {
  lxw_workbook* wb = nullptr;
  ~WorkbookHandle() {
    // A workbook left before its close (a failed cell, a stop) is thrown
    // away at once: its sheets' temporary files closed (the library keeps
    // them open until the close), its memory freed, nothing written.
    if (!wb) return;
    lxw_worksheet* ws;
    LXW_FOREACH_WORKSHEET(ws, wb) {
      if (ws->optimize_tmpfile) std::fclose(ws->optimize_tmpfile);
      ws->optimize_tmpfile = nullptr;
    }
    lxw_workbook_free(wb);
  }
};

int64_t CountRows(const MemoryWorkbook& book) {
  int64_t rows = 0;
  for (int s = 0; s < book.SheetCount(); ++s) {
    int64_t last = -1;
    book.ForEachCell(s, [&](int64_t r, int64_t, const std::string&) {
      if (r != last) ++rows;
      last = r;
    });
  }
  return rows;
}

void CheckSize(const MemoryWorkbook& book, const std::string& path) {
  for (int s = 0; s < book.SheetCount(); ++s) {
    SheetRange used = book.ReadUsedRange(s);
    if (!used.empty() && (used.lastRow > kMaxRows || used.lastColumn > kMaxColumns))
      throw WorkbookErrorFor(WorkbookFailure::TooLarge, path,
                             Gbk("工作表最多1048576行、16384列，“") + book.SheetName(s) + Gbk("”超出了"));
  }
}

lxw_worksheet* AddSheet(lxw_workbook* wb, const MemoryWorkbook& book, int s) {
  std::string name = GbkToUtf8(book.SheetName(s));
  if (workbook_validate_sheet_name(wb, name.c_str()) == LXW_NO_ERROR) return workbook_add_worksheet(wb, name.c_str());
  std::string fallback = "Sheet" + std::to_string(s + 1);
  for (int n = 2; workbook_validate_sheet_name(wb, fallback.c_str()) != LXW_NO_ERROR; ++n)
    fallback = "Sheet" + std::to_string(s + 1) + "_" + std::to_string(n);
  return workbook_add_worksheet(wb, fallback.c_str());
}

}  // namespace

std::string EscapeOoxml(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    bool looksEscaped = c == '_' && i + 6 < s.size() && s[i + 1] == 'x' && IsHex(s[i + 2]) && IsHex(s[i + 3]) &&
                        IsHex(s[i + 4]) && IsHex(s[i + 5]) && s[i + 6] == '_';
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F || looksEscaped) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "_x%04X_", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

// The library prints its own English account of a failed file operation on
// stderr; the user gets the reason in the error message instead, so its
// stderr is sent to /dev/null while it works. Closes may overlap (one left
// to finish after a stop, below): the first in sends it away, the last out
// brings it back.
class QuietStderr {
 public:
  QuietStderr() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (depth_++ > 0) return;
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--depth_ > 0) return;
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
    saved_ = -1;
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  static inline std::mutex mutex_;
  static inline int depth_ = 0;
  static inline int saved_ = -1;
};

// Closes left to finish by themselves after a stop: each removes its file
// when done, and the program waits for those still running on its way out
// (this static's destructor), so that no temporary file outlives it.
class LeftCloses {
 public:
  static LeftCloses& Get() {
    static LeftCloses closes;
    return closes;
  }
  void Add(std::future<void> done) {
    std::lock_guard<std::mutex> lock(mutex_);
    left_.erase(std::remove_if(left_.begin(), left_.end(),
                               [](const std::future<void>& f) {
                                 return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                               }),
                left_.end());
    left_.push_back(std::move(done));
  }
  void WaitAll() {
    std::vector<std::future<void>> left;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      left.swap(left_);
    }
    for (auto& f : left) f.wait();
  }

 private:
  std::mutex mutex_;
  std::vector<std::future<void>> left_;  // a future of std::async waits for its task when destroyed
};

// Failures of the library's own file operations, where errno still says
// what the system refused (a full disk, a size limit).
bool IsFileOperationFailure(lxw_error e) {
  switch (e) {
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
      return true;
    default:
      return false;
  }
}

// The library writes each sheet's rows through a temporary file whose write
// errors it does not check: on a full disk (or past a file-size limit) it
// closes the workbook without complaint over a sheet cut short. So the
// written file is read back: every sheet must end as a sheet ends and hold
// each row that was written.
bool SheetWhole(zip_t* zip, int sheetNo, int64_t rows, const std::function<void()>& tick) {
  const std::string name = "xl/worksheets/sheet" + std::to_string(sheetNo) + ".xml";
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(zip, name.c_str(), 0), &zip_fclose);
  if (!file) return false;
  static constexpr std::string_view kRow = "<row ", kEnd = "</worksheet>";
  std::string buffer(1 << 16, '\0');
  std::string carry;  // the tail of the last chunk, for tokens split between chunks
  int64_t seen = 0;
  bool failed = false;
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) failed = true;
    if (n <= 0) break;
    std::string text = carry + buffer.substr(0, static_cast<size_t>(n));
    for (size_t at = text.find(kRow); at != std::string::npos; at = text.find(kRow, at + 1))
      if (at + kRow.size() > carry.size()) ++seen;  // each token counted in the chunk where it ends
    carry = text.substr(text.size() > kEnd.size() ? text.size() - kEnd.size() : 0);
    if (tick) tick();
  }
  file.reset();
  while (!carry.empty() && (carry.back() == '\n' || carry.back() == '\r')) carry.pop_back();
  return !failed && seen == rows && carry.size() >= kEnd.size() &&
         std::string_view(carry).substr(carry.size() - kEnd.size()) == kEnd;
}

void CheckWrittenSheets(const std::string& written, const std::vector<int64_t>& rowsPerSheet, const std::string& target,
                        const std::function<void()>& tick) {
  int err = 0;
  std::unique_ptr<zip_t, void (*)(zip_t*)> zip(zip_open(written.c_str(), ZIP_RDONLY, &err), &zip_discard);
  bool whole = zip != nullptr;
  for (size_t s = 0; whole && s < rowsPerSheet.size(); ++s)
    whole = SheetWhole(zip.get(), static_cast<int>(s + 1), rowsPerSheet[s], tick);
  zip.reset();
  if (!whole)
    throw WorkbookErrorFor(WorkbookFailure::WriteFailed, target,
                           Gbk("写出的工作表不完整（磁盘空间不足或文件大小超出限制）"));
}

struct Closed {
  lxw_error result = LXW_NO_ERROR;
  int err = 0;  // the system's reason of a failed file operation
};

// Closes the workbook: the library compresses every sheet into the file in
// this one call. With a `tick` it runs beside the caller, who calls `tick`
// every few milliseconds meanwhile (the window's events run there). What
// `tick` raises (a stop) is passed on at once: the library cannot be left
// halfway, so the close finishes by itself and then removes the file.
Closed CloseWorkbook(WorkbookHandle& handle, TempBeside& temp, const std::function<void()>& tick) {
  lxw_workbook* wb = std::exchange(handle.wb, nullptr);  // closed (and freed) below, whatever happens
  auto close = [wb] {
    QuietStderr quiet;
    errno = 0;
    Closed closed;
    closed.result = workbook_close(wb);
    closed.err = errno;
    return closed;
  };
  if (!tick) return close();
  std::future<Closed> closing = std::async(std::launch::async, close);
  while (closing.wait_for(std::chrono::milliseconds(3)) != std::future_status::ready) {
    try {
      tick();
    } catch (...) {
      LeftCloses::Get().Add(
          std::async(std::launch::async, [closing = std::move(closing), file = temp.Release()]() mutable {
            closing.wait();
            unlink(file.path.c_str());
            ReleasePending(file.slot);
          }));
      throw;
    }
  }
  return closing.get();
}

}  // namespace

void WriteXlsx(const MemoryWorkbook& book, const std::string& path, const WorkbookProgress& progress) {
  CheckSize(book, path);
  TempBeside temp(path);
  lxw_workbook_options options{};
  options.constant_memory = 1;  // rows go to disk as they are written
  std::string tmpdir = temp.folder();
  options.tmpdir = tmpdir.data();
  options.use_zip64 = 1;
  WorkbookHandle handle;
  handle.wb = workbook_new_opt(temp.path().c_str(), &options);
  if (!handle.wb) throw temp.Failed(errno ? errno : EIO);
  lxw_format* empty = workbook_add_format(handle.wb);
  // Numbers and dates read from a file keep their number format.
  std::map<std::string, lxw_format*> formats;
  auto numberFormat = [&](const std::string& code) -> lxw_format* {
    if (code.empty()) return nullptr;
    auto found = formats.find(code);
    if (found != formats.end()) return found->second;
    lxw_format* f = workbook_add_format(handle.wb);
    format_set_num_format(f, code.c_str());
    formats.emplace(code, f);
    return f;
  };
  int64_t total = CountRows(book), done = 0;
  std::vector<int64_t> rowsPerSheet(static_cast<size_t>(book.SheetCount()), 0);
  for (int s = 0; s < book.SheetCount(); ++s) {
    lxw_worksheet* ws = AddSheet(handle.wb, book, s);
    if (!ws) throw WorkbookErrorFor(WorkbookFailure::WriteFailed, path, Gbk("无法添加工作表"));
    if (s == book.ActiveSheet()) worksheet_activate(ws);
    int64_t lastRow = -1;
    book.ForEachCellValue(s, [&](int64_t r, int64_t c, const CellValue& cell) {
      lxw_error e;
      auto row = static_cast<lxw_row_t>(r - 1);
      auto col = static_cast<lxw_col_t>(c - 1);
      const std::string& gbk = cell.text;
      const bool number = (cell.kind == CellKind::Number || cell.kind == CellKind::Date) && std::isfinite(cell.number);
      if (number) {
        // A date without a format of its own shows as the short date.
        const std::string& code = cell.kind == CellKind::Date && cell.format.empty() ? kShortDate : cell.format;
        e = worksheet_write_number(ws, row, col, cell.number, numberFormat(code));
      } else if (cell.kind == CellKind::Bool) {
        e = worksheet_write_boolean(ws, row, col, cell.number != 0, nullptr);
      } else if (gbk.empty()) {
        // An empty cell is kept as a formatted blank, so that the used
        // range reads back as it was.
        e = worksheet_write_blank(ws, row, col, empty);
      } else {
        e = worksheet_write_string(ws, row, col, EscapeOoxml(GbkToUtf8(gbk)).c_str(), nullptr);
      }
      if (e != LXW_NO_ERROR)
        throw WorkbookErrorFor(
            e == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED ? WorkbookFailure::TooLarge : WorkbookFailure::WriteFailed, path,
            Gbk("单元格") + ColumnLetters(c) + ToDecimal(r) + Gbk("：") + Utf8ToGbk(lxw_strerror(e)));
      if (r != lastRow) {
        ++rowsPerSheet[static_cast<size_t>(s)];
        if (progress && (++done % 1024 == 0 || done == total)) progress(done, total);
      }
      lastRow = r;
    });
  }
  // The close and the reading back take a while for a large workbook: the
  // progress is told meanwhile, at its end.
  std::function<void()> tick;
  if (progress) tick = [&] { progress(total, total); };
  const Closed closed = CloseWorkbook(handle, temp, tick);
  if (closed.result != LXW_NO_ERROR)
    throw WorkbookErrorFor(WorkbookFailure::WriteFailed, path,
                           IsFileOperationFailure(closed.result) && closed.err != 0
                               ? FileErrorReason(closed.err)
                               : Utf8ToGbk(lxw_strerror(closed.result)));
  CheckWrittenSheets(temp.path(), rowsPerSheet, path, tick);
  temp.Commit();
}

void writer_internal::WaitForLeftCloses() { LeftCloses::Get().WaitAll(); }

}  // namespace lumarin
