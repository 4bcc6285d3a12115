/*
 * Opens workbooks by their content rather than their name. The first 4096 bytes are sniffed: a zip
 * goes to the .xlsx reader with its package kept open, and a compound file is read whole and goes
 * to the .xls reader. Anything else is refused as NotAWorkbook, with a reason that matches what
 * the file looked like. Operating-system errors map to Missing, Locked or Damaged. Saving picks
 * the writer by the workbook's concrete type: a PackageWorkbook is patched, and a MemoryWorkbook
 * is written either as a new package or whole.
 */
#include "sheet/workbook_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/text.h"
#include "sheet/workbook_errors.h"
#include "sheet/xls_reader.h"
#include "sheet/xlsx_package.h"
#include "sheet/xlsx_reader.h"
#include "sheet/xlsx_writer.h"

namespace lumarin {

namespace {

enum class Kind { Zip, Compound, Marc, Html, Empty, Other };

bool StartsWith(const std::string& s, const char* p, size_t n) {
  return s.size() >= n && std::memcmp(s.data(), p, n) == 0;
}

// What a file is, from its first bytes.
Kind Sniff(const std::string& head) {
  if (head.empty()) return Kind::Empty;
  // The binary signatures are tested before the text checks, so a zip or compound file is never
  // taken for a record file or HTML.
  if (StartsWith(head, "PK\x03\x04", 4) || StartsWith(head, "PK\x05\x06", 4)) return Kind::Zip;
  if (StartsWith(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return Kind::Compound;
  // A record file: a five-digit record length, then a leader with its
  // indicator and subfield-code counts.
  if (head.size() >= 24 && std::all_of(head.begin(), head.begin() + 5, [](char c) { return c >= '0' && c <= '9'; }) &&
      head.find('\x1e') != std::string::npos)
    return Kind::Marc;
  // Only the first 2048 bytes are lowered and searched, and a marker anywhere in them counts: a
  // head of "  <HTML><body>" holds "<html" once lowered, so it gives Html.
  std::string lower;
  for (char c : head.substr(0, 2048)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* mark : {"<html", "<table", "<!doctype", "<?xml", "<head", "<meta"})
    if (lower.find(mark) != std::string::npos) return Kind::Html;
  return Kind::Other;
}

EWorkbookError NotAWorkbook(Kind kind, const std::string& path) {
  switch (kind) {
    case Kind::Empty:
      return WorkbookErrorFor(WorkbookFailure::NotAWorkbook, path, Gbk("文件是空的"));
    case Kind::Marc:
      return WorkbookErrorFor(WorkbookFailure::NotAWorkbook, path, Gbk("这是MARC记录文件"));
    case Kind::Html:
      return WorkbookErrorFor(WorkbookFailure::NotAWorkbook, path,
                              Gbk("这是网页或XML表格，请先用EXCEL打开并另存为EXCEL工作簿"));
    default:
      return WorkbookErrorFor(WorkbookFailure::NotAWorkbook, path);
  }
}

// The source is freed here only when opening fails; once the archive is open it holds the source.
// The archive is closed with zip_discard, so nothing is written back through it.
std::shared_ptr<zip_t> OpenZip(zip_source_t* source, const std::string& path) {
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    std::string why = Utf8ToGbk(zip_error_strerror(&error));
    zip_error_fini(&error);
    zip_source_free(source);
    throw WorkbookErrorFor(WorkbookFailure::Damaged, path, why);
  }
  zip_error_fini(&error);
  return std::shared_ptr<zip_t>(archive, zip_discard);
}

// An .xlsx file, read with its package kept open: saving it again patches
// the package (sheet/xlsx_package.h).
std::unique_ptr<Workbook> ReadZipFile(const std::string& path, const WorkbookLimits& limits,
                                      const WorkbookProgress& progress) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
  if (!source) {
    std::string why = Utf8ToGbk(zip_error_strerror(&error));
    zip_error_fini(&error);
    throw WorkbookErrorFor(WorkbookFailure::Damaged, path, why);
  }
  zip_error_fini(&error);
  auto package = std::make_shared<XlsxPackage>();
  package->archive = OpenZip(source, path);
  package->path = path;
  package->limits = limits;
  // ReadXlsx fills the package's layout while it reads the cells. Each sheet's used range is then
  // recorded as it was at reading, for the later patching save.
  std::unique_ptr<MemoryWorkbook> cells = ReadXlsx(package->archive.get(), path, limits, progress, &package->layout);
  for (int s = 0; s < cells->SheetCount(); ++s) package->usedAtRead.push_back(cells->ReadUsedRange(s));
  return std::make_unique<PackageWorkbook>(std::move(*cells), std::move(package));
}

EWorkbookError OpenFailure(int err, const std::string& path) {
  // ENOTDIR, a path that runs through something that is not a folder, also counts as missing. Only
  // permission errors become Locked; any other error is Damaged with the system's reason.
  if (err == ENOENT || err == ENOTDIR) return WorkbookErrorFor(WorkbookFailure::Missing, path);
  if (err == EACCES || err == EPERM) return WorkbookErrorFor(WorkbookFailure::Locked, path, FileErrorReason(err));
  return WorkbookErrorFor(WorkbookFailure::Damaged, path, FileErrorReason(err));
}

// The file's first bytes, after checking that it is a regular file within
// the size limit.
std::string ReadHead(const std::string& path, const WorkbookLimits& limits) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw OpenFailure(errno, path);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw WorkbookErrorFor(WorkbookFailure::NotAWorkbook, path, Gbk("这不是一个普通文件"));
  }
  // The limit is shown in whole MiB: the default 1 << 30 bytes shifts down to 1024.
  if (st.st_size > limits.maxFileBytes) {
    close(fd);
    throw WorkbookErrorFor(WorkbookFailure::TooLarge, path,
                           Gbk("文件超过") + ToDecimal(limits.maxFileBytes >> 20) + "MiB");
  }
  std::string head(4096, '\0');
  ssize_t n = pread(fd, head.data(), head.size(), 0);
  // errno is kept before close, since close may overwrite it.
  int err = errno;
  close(fd);
  if (n < 0) throw OpenFailure(err, path);
  // A file shorter than 4096 bytes gives a shorter head, and a zero-length file gives the empty
  // head that Sniff calls Empty.
  head.resize(static_cast<size_t>(n));
  return head;
}

// The whole file (its size was checked against the limit by ReadHead).
std::string ReadWhole(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw OpenFailure(errno, path);
  std::string bytes;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried instead of being reported as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      throw OpenFailure(err, path);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return bytes;
}

}  // namespace

std::unique_ptr<Workbook> FileWorkbookStore::OpenWorkbook(const std::string& path, const WorkbookProgress& progress) {
  // ReadHead's regular-file and size checks run before any reader sees the file. The .xls reader
  // gets the whole file in memory, while the .xlsx reader works from disk through libzip.
  std::string head = ReadHead(path, limits_);
  Kind kind = Sniff(head);
  if (kind == Kind::Zip) return ReadZipFile(path, limits_, progress);
  if (kind == Kind::Compound) return ReadXls(ReadWhole(path), path, limits_, progress);
  throw NotAWorkbook(kind, path);
}

std::unique_ptr<Workbook> FileWorkbookStore::NewWorkbook() { return std::make_unique<MemoryWorkbook>(); }

bool FileWorkbookStore::Exists(const std::string& path) const {
  struct stat st {};
  // Only ENOENT counts as absent: a path that stat fails on for any other reason, such as a
  // permission error, is reported as existing.
  return stat(path.c_str(), &st) == 0 || errno != ENOENT;
}

void FileWorkbookStore::SaveWorkbook(const Workbook& book, const std::string& path, const WorkbookProgress& progress) {
  if (const auto* read = dynamic_cast<const PackageWorkbook*>(&book)) return WritePackage(*read, path, progress);
  // A workbook that is neither a PackageWorkbook nor a MemoryWorkbook makes this reference cast
  // throw std::bad_cast.
  const auto& whole = dynamic_cast<const MemoryWorkbook&>(book);
  if (WritableAsNewPackage(whole)) return WriteNewPackage(whole, path, progress);
  WriteXlsx(whole, path, progress);
}

std::unique_ptr<MemoryWorkbook> ReadWorkbookBytes(const std::string& bytes, const std::string& name,
                                                  const WorkbookLimits& limits) {
  // Sniffs the same 4096 leading bytes as OpenWorkbook, but without ReadHead's size check.
  Kind kind = Sniff(bytes.substr(0, 4096));
  if (kind == Kind::Zip) {
    zip_error_t error;
    zip_error_init(&error);
    // freep 0 leaves the bytes owned by the caller's string, which outlives the archive because
    // the archive is used only within this call.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_error_fini(&error);
    if (!source) throw WorkbookErrorFor(WorkbookFailure::Damaged, name);
    std::shared_ptr<zip_t> archive = OpenZip(source, name);
    return ReadXlsx(archive.get(), name, limits, {});
  }
  if (kind != Kind::Compound) throw NotAWorkbook(kind, name);
  return ReadXls(bytes, name, limits, {});
}

}  // namespace lumarin
