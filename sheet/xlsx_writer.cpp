#include "sheet/xlsx_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>

#include "core/errors.h"
#include "core/text.h"
#include "sheet/workbook_errors.h"

namespace lumarin {

namespace {

constexpr int64_t kMaxRows = 1048576;
constexpr int64_t kMaxColumns = 16384;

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
  }
  ~TempBeside() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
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
    int dir = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }

 private:
  std::string target_, folder_, path_;
};

struct WorkbookHandle {
  lxw_workbook* wb = nullptr;
  ~WorkbookHandle() {
    // A workbook that was never closed still owns its temporary files;
    // closing it writes the (unused) temporary target, which is removed.
    if (wb) workbook_close(wb);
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
  int64_t total = CountRows(book), done = 0;
  for (int s = 0; s < book.SheetCount(); ++s) {
    lxw_worksheet* ws = AddSheet(handle.wb, book, s);
    if (!ws) throw WorkbookErrorFor(WorkbookFailure::WriteFailed, path, Gbk("无法添加工作表"));
    if (s == book.ActiveSheet()) worksheet_activate(ws);
    int64_t lastRow = -1;
    book.ForEachCell(s, [&](int64_t r, int64_t c, const std::string& gbk) {
      lxw_error e;
      auto row = static_cast<lxw_row_t>(r - 1);
      auto col = static_cast<lxw_col_t>(c - 1);
      // An empty cell is kept as a formatted blank, so that the used range
      // reads back as it was.
      if (gbk.empty()) {
        e = worksheet_write_blank(ws, row, col, empty);
      } else {
        e = worksheet_write_string(ws, row, col, EscapeOoxml(GbkToUtf8(gbk)).c_str(), nullptr);
      }
      if (e != LXW_NO_ERROR)
        throw WorkbookErrorFor(
            e == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED ? WorkbookFailure::TooLarge : WorkbookFailure::WriteFailed, path,
            Gbk("单元格") + ColumnLetters(c) + ToDecimal(r) + Gbk("：") + Utf8ToGbk(lxw_strerror(e)));
      if (r != lastRow && progress && (++done % 1024 == 0 || done == total)) progress(done, total);
      lastRow = r;
    });
  }
  lxw_error closed = workbook_close(handle.wb);
  handle.wb = nullptr;
  if (closed != LXW_NO_ERROR)
    throw WorkbookErrorFor(WorkbookFailure::WriteFailed, path, Utf8ToGbk(lxw_strerror(closed)));
  temp.Commit();
}

}  // namespace lumarin
