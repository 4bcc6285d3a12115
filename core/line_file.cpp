#include "core/line_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/errors.h"
#include "core/paths.h"
#include "core/pending_files.h"
#include "core/text.h"

namespace lumarin {

namespace {

constexpr size_t kBufferSize = 1 << 20;
// How much an output file writes before it starts the writeback of it.
constexpr int64_t kWritebackStep = 16 << 20;

[[noreturn]] void ThrowFileError(const char* utf8Action, const std::string& path, int err) {
  throw EInOutError(FileErrorMessage(Gbk(utf8Action), path, err));
}

}  // namespace

bool LastLineUnended(const std::string& path) {
  if (FileSize(path) <= 0) return false;  // also keeps a FIFO from blocking the open
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool unended = false;
  if (std::fseek(f, -1, SEEK_END) == 0) {
    int c = std::fgetc(f);
    unended = c != EOF && c != '\n' && c != '\r';
  }
  std::fclose(f);
  return unended;
}

void AppendLine(const std::string& path, const std::string& text) {
  LineAppender appender(path);
  appender.Append(text);
  appender.Close();
}

bool FileHasLine(const std::string& path, const std::string& text) {
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (!probe) return false;
  std::fclose(probe);
  LineReader reader(path);
  std::string line;
  while (reader.Next(&line))
    if (line == text) return true;
  return false;
}

int64_t CountLines(const std::string& path) {
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (!probe) return 0;
  std::fclose(probe);
  LineReader reader(path);
  std::string line;
  int64_t n = 0;
  while (reader.Next(&line)) ++n;
  return n;
}

LineReader::LineReader(const std::string& path) : path_(path), buf_(kBufferSize) {
  f_ = std::fopen(path.c_str(), "rb");
  if (!f_) ThrowFileError("无法打开文件", path, errno);
}

LineReader::~LineReader() {
  if (f_) std::fclose(f_);
}

bool LineReader::Fill() {
  if (eof_) return false;
  if (pos_ > 0 && pos_ < len_) std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
  len_ -= pos_;
  pos_ = 0;
  if (len_ == buf_.size()) buf_.resize(buf_.size() * 2);
  size_t got = std::fread(buf_.data() + len_, 1, buf_.size() - len_, f_);
  if (got == 0) {
    if (std::ferror(f_)) ThrowFileError("无法读取文件", path_, errno ? errno : EIO);
    eof_ = true;
    return false;
  }
  len_ += got;
  return true;
}

bool LineReader::Next(std::string* line) {
  size_t scanned = 0;  // bytes after pos_ known to hold no line ending
  while (true) {
    bool needMore = true;
    for (size_t i = pos_ + scanned; i < len_; ++i) {
      char c = buf_[i];
      if (c != '\r' && c != '\n') continue;
      // A CR at the end of the buffer may be the first half of CR LF.
      if (c == '\r' && i + 1 == len_ && !eof_) {
        scanned = i - pos_;
        needMore = false;
        break;
      }
      line->assign(buf_.data() + pos_, i - pos_);
      pos_ = i + 1;
      if (c == '\r' && pos_ < len_ && buf_[pos_] == '\n') ++pos_;
      return true;
    }
    if (needMore) scanned = len_ - pos_;
    if (!Fill()) {
      if (pos_ >= len_) return false;
      line->assign(buf_.data() + pos_, len_ - pos_);
      if (!line->empty() && line->back() == '\r') line->pop_back();  // a lone CR at the very end
      pos_ = len_;
      return true;
    }
  }
}

size_t ReadFully(int fd, char* data, size_t n, int64_t offset, const std::string& fileName) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd, data + got, n - got, offset + static_cast<int64_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ThrowFileError("无法读取文件", fileName, errno);
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

std::vector<std::string> ReadAllLines(const std::string& path) {
  std::vector<std::string> lines;
  LineReader reader(path);
  std::string line;
  while (reader.Next(&line)) lines.push_back(line);
  return lines;
}

namespace {

std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permissions a file made by open(..., 0666) would get.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes the whole range; returns the bytes written before a failure (with
// *err set) or all of them.
size_t WriteAll(int fd, const char* data, size_t size, int* err) {
  size_t done = 0;
  *err = 0;
  while (done < size) {
    const ssize_t w = write(fd, data + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      *err = w < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(w);
  }
  return done;
}

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // best effort: some file systems cannot sync a folder
  close(fd);
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path), target_(path) {
  struct stat st {
  }, lst{};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) ThrowFileError("无法创建文件", path, EISDIR);
  if (exists && !S_ISREG(st.st_mode)) ThrowFileError("无法创建文件", path, ENXIO);
  if (exists && lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(path, ec);
    if (!ec) target_ = real.string();
  }
  // Room for the pattern within the usual 255-byte name limit.
  temp_ = FolderOfFile(target_) + "/." + BaseOf(target_).substr(0, 200) + ".lumarin-tmp-XXXXXX";
  // A termination signal between making the file and registering it would
  // leave the file behind: hold those signals back for the two steps.
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  fd_ = mkostemp(temp_.data(), O_CLOEXEC);
  const int made = errno;
  if (fd_ >= 0) slot_ = lumarin::RegisterPendingTemp(temp_);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd_ < 0) ThrowFileError("无法创建文件", path, made);
  fchmod(fd_, exists ? (st.st_mode & 07777) : NewFileMode());
  buf_.reserve(kBufferSize);
}

OutputFile::~OutputFile() {
  if (!committed_) Discard();
}

void OutputFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  lumarin::ReleasePending(slot_);
  slot_ = -1;
}

void OutputFile::Fail(int err) {
  Discard();
  throw EWriteError(FileErrorMessage(Gbk("无法写入文件"), path_, err) + Gbk("；文件没有写成，原有的文件未被改动"), err);
}

void OutputFile::WriteOut(const char* data, size_t size) {
  if (fd_ < 0) Fail(EBADF);
  int err = 0;
  if (WriteAll(fd_, data, size, &err) < size) Fail(err);
  written_ += static_cast<int64_t>(size);
  // A large output starts on its way to the disk while the job goes on, so
  // that the sync at Commit has little left to wait for. Only a hint: where
  // it is not supported, Commit's sync does it all.
  if (written_ - pushed_ >= kWritebackStep) {
    sync_file_range(fd_, pushed_, written_ - pushed_, SYNC_FILE_RANGE_WRITE);
    pushed_ = written_;
  }
}

void OutputFile::WriteBuffer() {
  WriteOut(buf_.data(), buf_.size());
  buf_.clear();
}

void OutputFile::Write(std::string_view bytes) {
  if (buf_.empty() && bytes.size() >= kBufferSize) {
    WriteOut(bytes.data(), bytes.size());
    return;
  }
  buf_.append(bytes);
  if (buf_.size() >= kBufferSize) WriteBuffer();
}

void OutputFile::WriteLine(const std::string& text) {
  Write(text);
  Write("\r\n");
}

void OutputFile::Flush() { WriteBuffer(); }

void OutputFile::Commit() {
  WriteBuffer();
  // Some file systems cannot sync (EINVAL); their files are as safe as they get.
  if (fsync(fd_) != 0 && errno != EINVAL) Fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0 && errno != EINTR) Fail(errno);
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    Discard();
    ThrowFileError("无法创建文件", path_, err);
  }
  committed_ = true;
  lumarin::ReleasePending(slot_);
  slot_ = -1;
  SyncFolder(FolderOfFile(target_));
}

LineAppender::~LineAppender() {
  if (fd_ < 0) return;
  try {
    Flush();
  } catch (const std::exception&) {
    // Cut back already; the caller is on its way out through another error.
  }
  Release();
}

void LineAppender::Open() {
  if (failed_) ThrowFileError("无法写入文件", path_, EIO);
  struct stat before {};
  if (stat(path_.c_str(), &before) == 0 && !S_ISREG(before.st_mode))
    ThrowFileError("无法写入文件", path_, S_ISDIR(before.st_mode) ? EISDIR : ENXIO);
  endFirst_ = LastLineUnended(path_);
  // O_NONBLOCK keeps a FIFO without a reader from hanging the open.
  fd_ = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd_ < 0) ThrowFileError("无法写入文件", path_, errno);
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd_);
    fd_ = -1;
    ThrowFileError("无法写入文件", path_, ENXIO);
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  bufStart_ = static_cast<int64_t>(st.st_size);
  slot_ = lumarin::RegisterPendingAppend(fd_, bufStart_);
  // Grown once, not by doubling: a job that appends to many files in turn
  // (the split's parts) would copy every buffer over and over.
  buf_.reserve(kBufferSize);
}

void LineAppender::Release() {
  lumarin::ReleasePending(slot_);
  slot_ = -1;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

int64_t LineAppender::Append(const std::string& text) {
  if (fd_ < 0) Open();
  if (endFirst_) {
    buf_ += "\r\n";
    endFirst_ = false;
  }
  const int64_t at = bufStart_ + static_cast<int64_t>(buf_.size());
  buf_ += text;
  buf_ += "\r\n";
  recordEnds_.push_back(bufStart_ + static_cast<int64_t>(buf_.size()));
  if (buf_.size() >= kBufferSize) Flush();
  return at;
}

namespace {

// Copies n bytes of `in` from `inAt` to `out` at `outAt`; returns the bytes
// copied before a failure (with *err set: the read's reason as a negative
// value, the write's as a positive one) or n. The kernel copies where it
// can; otherwise (another file system on an older kernel) through a buffer.
int64_t CopyRange(int in, int64_t inAt, int out, int64_t outAt, int64_t n, int* err) {
  int64_t done = 0;
  *err = 0;
  bool kernel = true;
  std::vector<char> buf;
  while (done < n) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(n - done, 8 << 20));
    if (kernel) {
      loff_t from = inAt + done, to = outAt + done;
      const ssize_t c = copy_file_range(in, &from, out, &to, want, 0);
      if (c > 0) {
        done += c;
        continue;
      }
      if (c < 0 && errno == EINTR) continue;
      if (c == 0 || errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) {
        kernel = false;  // the plain way tells a short input from a failed write
        buf.resize(1 << 20);
        continue;
      }
      *err = errno;
      return done;
    }
    const ssize_t r = pread(in, buf.data(), std::min(want, buf.size()), inAt + done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      *err = r < 0 ? -errno : -EIO;  // EIO: the input is shorter than it was
      return done;
    }
    size_t written = 0;
    while (written < static_cast<size_t>(r)) {
      const ssize_t w = pwrite(out, buf.data() + written, static_cast<size_t>(r) - written,
                               outAt + done + static_cast<int64_t>(written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        *err = w < 0 ? errno : ENOSPC;
        return done + static_cast<int64_t>(written);
      }
      written += static_cast<size_t>(w);
    }
    done += r;
  }
  return done;
}

}  // namespace

void LineAppender::AppendCopy(int fd, int64_t from, const std::vector<int64_t>& recordEnds,
                              const std::string& inputName) {
  if (recordEnds.empty()) return;
  if (fd_ < 0) Open();
  if (endFirst_) {
    buf_ += "\r\n";
    endFirst_ = false;
  }
  Flush();
  // The copy writes at the file's end by place: a file opened for appending
  // takes no copy by the kernel.
  const int flags = fcntl(fd_, F_GETFL);
  fcntl(fd_, F_SETFL, flags & ~O_APPEND);
  int64_t at = from;
  size_t next = 0;  // the first record not yet in the file
  while (next < recordEnds.size()) {
    // Runs of a few megabytes, so that the whole end kept for a signal stays
    // close behind.
    size_t last = next;
    while (last + 1 < recordEnds.size() && recordEnds[last + 1] - at <= (8 << 20)) ++last;
    const int64_t n = recordEnds[last] - at;
    int err = 0;
    const int64_t done = CopyRange(fd, at, fd_, bufStart_, n, &err);
    if (done < n) {
      size_t whole = next;
      while (whole <= last && recordEnds[whole] - at <= done) ++whole;
      records_ += static_cast<int64_t>(whole - next);
      const int64_t wholeEnd = whole > next ? bufStart_ + (recordEnds[whole - 1] - at) : bufStart_;
      FailCopy(err, wholeEnd, inputName);
    }
    bufStart_ += n;
    records_ += static_cast<int64_t>(last - next + 1);
    lumarin::UpdatePendingAppend(slot_, bufStart_);
    at = recordEnds[last];
    next = last + 1;
  }
  fcntl(fd_, F_SETFL, flags);
}

void LineAppender::FailCopy(int err, int64_t wholeEnd, const std::string& inputName) {
  const bool cut = ftruncate(fd_, static_cast<off_t>(wholeEnd)) == 0;
  const int cutErr = errno;
  failed_ = true;
  Release();
  if (err < 0) ThrowFileError("无法读取文件", inputName, -err);
  std::string message = FileErrorMessage(Gbk("无法写入文件"), path_, err) + Gbk("；本次写入此文件的完整记录共") +
                        std::to_string(records_) + Gbk("条");
  message += cut ? Gbk("，未写完的部分已删去") : Gbk("，未写完的部分无法删去（") + FileErrorReason(cutErr) + Gbk("）");
  throw EWriteError(message, err);
}

void LineAppender::Flush() {
  if (fd_ < 0 || buf_.empty()) return;
  int err = 0;
  const size_t done = WriteAll(fd_, buf_.data(), buf_.size(), &err);
  if (done == buf_.size()) {
    records_ += static_cast<int64_t>(recordEnds_.size());
    bufStart_ += static_cast<int64_t>(done);
    lumarin::UpdatePendingAppend(slot_, bufStart_);
    buf_.clear();
    recordEnds_.clear();
    return;
  }
  // Keep the records that reached the file whole; cut the rest away.
  int64_t wholeEnd = bufStart_;
  for (int64_t end : recordEnds_) {
    if (end > bufStart_ + static_cast<int64_t>(done)) break;
    wholeEnd = end;
    ++records_;
  }
  std::string message = FileErrorMessage(Gbk("无法写入文件"), path_, err) + Gbk("；本次写入此文件的完整记录共") +
                        std::to_string(records_) + Gbk("条");
  if (ftruncate(fd_, static_cast<off_t>(wholeEnd)) == 0)
    message += Gbk("，未写完的部分已删去");
  else
    message += Gbk("，未写完的部分无法删去（") + FileErrorReason(errno) + Gbk("）");
  buf_.clear();
  recordEnds_.clear();
  failed_ = true;
  Release();
  throw EWriteError(message, err);
}

void LineAppender::Close() {
  if (fd_ < 0) return;
  Flush();
  const int fd = fd_;
  lumarin::ReleasePending(slot_);
  slot_ = -1;
  fd_ = -1;
  if (close(fd) != 0 && errno != EINTR) ThrowFileError("无法写入文件", path_, errno);
}

}  // namespace lumarin
