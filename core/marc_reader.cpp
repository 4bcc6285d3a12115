#include "core/marc_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/errors.h"
#include "core/line_file.h"
#include "core/marc_record.h"
#include "core/paths.h"
#include "core/shell.h"
#include "core/text.h"

namespace lumarin {

namespace {

constexpr size_t kReadBuffer = 4 << 20;
constexpr size_t kResyncChunk = 640;
constexpr size_t kWindowStart = 5;
// Bytes of the carry text that a long resynchronisation may drop from its
// front once the window search has passed them.
constexpr size_t kCarryTrim = 1 << 16;
// Files of this size on are read a block ahead, in blocks of at least this size.
constexpr int64_t kReadAheadFrom = 8 << 20;
constexpr size_t kReadAheadBlock = 1 << 20;

bool IsSeparator(char c) { return c == '\0' || c == '\n' || c == '\r' || c == kRecordTerminator; }

// The next block of a file read on a thread of its own while the reader
// works through the current one. It only reads: a block it could not read
// is simply not handed over, and the reader reads it again itself (and
// meets the failure there, as without it).
class BlockAhead {
 public:
  BlockAhead(int fd, const std::string& path, size_t blockSize)
      : fd_(fd), path_(path), blockSize_(blockSize), spare_(new char[blockSize]), thread_([this] { Run(); }) {}
  ~BlockAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  BlockAhead(const BlockAhead&) = delete;
  BlockAhead& operator=(const BlockAhead&) = delete;

  // Starts reading the block at `offset` (the previous request, if any, done first).
  void Start(int64_t offset) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    offset_ = offset;
    got_ = 0;
    busy_ = true;
    changed_.notify_all();
  }
  // When the block asked for was at `offset` and has been read: swaps it
  // into *buffer (which becomes the spare) and gives its length.
  bool Take(int64_t offset, std::unique_ptr<char[]>* buffer, size_t* length) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    if (offset_ != offset || got_ == 0) return false;
    offset_ = -1;
    buffer->swap(spare_);
    *length = got_;
    return true;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return quit_ || busy_; });
      if (quit_) return;
      const int64_t offset = offset_;
      lock.unlock();
      size_t got = 0;
      try {
        got = ReadFully(fd_, spare_.get(), blockSize_, offset, path_);
      } catch (...) {
        got = 0;  // the reader reads it itself
      }
      lock.lock();
      got_ = got;
      busy_ = false;
      changed_.notify_all();
    }
  }

  int fd_;
  std::string path_;
  size_t blockSize_;
  std::unique_ptr<char[]> spare_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t offset_ = -1;
  size_t got_ = 0;
  bool busy_ = false, quit_ = false;
  std::thread thread_;
};

// A read position over the file with a large buffer underneath; seeking
// back inside the buffer costs nothing. In a file of several buffers the
// next buffer is read ahead while this one is worked through.
class FileCursor {
 public:
  // `readAhead` false keeps every read on the calling thread.
  FileCursor(int fd, int64_t size, const std::string& path, size_t bufferSize, bool readAhead = true)
      : fd_(fd),
        size_(size),
        path_(path),
        readAhead_(readAhead),
        bufferSize_(
            std::max<size_t>(1, std::min<size_t>(bufferSize, static_cast<size_t>(std::max<int64_t>(size, 1))))) {}

  int64_t pos() const { return pos_; }
  int64_t size() const { return size_; }
  bool AtEnd() const { return pos_ >= size_; }
  void Seek(int64_t pos) { pos_ = pos < 0 ? 0 : pos; }

  // Appends up to n bytes from the read position to *out; returns the count.
  size_t ReadAppend(std::string* out, size_t n) {
    size_t done = 0;
    while (done < n && pos_ < size_) {
      if (!Cached(pos_) && !Load(pos_)) break;
      size_t off = static_cast<size_t>(pos_ - bufStart_);
      size_t take = std::min(n - done, bufLen_ - off);
      out->append(buf_.get() + off, take);
      pos_ += static_cast<int64_t>(take);
      done += take;
    }
    return done;
  }

  // Steps over a run of separators; stops at the first other byte or the end.
  void SkipSeparators() {
    while (pos_ < size_) {
      if (!Cached(pos_) && !Load(pos_)) return;
      size_t off = static_cast<size_t>(pos_ - bufStart_);
      while (off < bufLen_ && IsSeparator(buf_[off])) ++off;
      pos_ = bufStart_ + static_cast<int64_t>(off);
      if (off < bufLen_) return;
    }
  }

 private:
  bool Cached(int64_t p) const { return p >= bufStart_ && p < bufStart_ + static_cast<int64_t>(bufLen_); }

  bool Load(int64_t p) {
    // A small file gets a buffer of its own size.
    if (!buf_) buf_.reset(new char[bufferSize_]);
    size_t got = 0;
    if (!ahead_ || !ahead_->Take(p, &buf_, &got)) got = ReadFully(fd_, buf_.get(), bufferSize_, p, path_);
    bufLen_ = got;
    bufStart_ = p;
    const int64_t next = p + static_cast<int64_t>(got);
    if (readAhead_ && got == bufferSize_ && next < size_) {
      if (!ahead_ && size_ >= kReadAheadFrom && bufferSize_ >= kReadAheadBlock)
        ahead_ = std::make_unique<BlockAhead>(fd_, path_, bufferSize_);
      if (ahead_) ahead_->Start(next);
    }
    return got > 0;
  }

  int fd_;
  int64_t size_;
  std::string path_;
  bool readAhead_;
  size_t bufferSize_;
  std::unique_ptr<char[]> buf_;
  std::unique_ptr<BlockAhead> ahead_;
  size_t bufLen_ = 0;
  int64_t bufStart_ = 0;
  int64_t pos_ = 0;
};

// A record file opened for one pass from start to end. A name that is no
// regular file (missing, a folder) reads as a file without records: then
// isOpen() is false.
class PassFile {
 public:
  explicit PassFile(const std::string& fileName) {
    struct stat st {};
    if (stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    fd_ = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw EInOutError(FileErrorMessage(Gbk("无法打开文件"), fileName, errno));
    size_ = static_cast<int64_t>(st.st_size);
    posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  ~PassFile() {
    if (fd_ >= 0) close(fd_);
  }
  PassFile(const PassFile&) = delete;
  PassFile& operator=(const PassFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int64_t size() const { return size_; }

 private:
  int fd_ = -1;
  int64_t size_ = 0;
};

int64_t ParseLength(const std::string& head) {
  long long v = 0;
  if (!ParseDecimal(TrimBlanks(std::string_view(head).substr(0, 5)), &v)) return 0;
  return v;
}

void WriteErrorLog(Context& ctx, const std::string& fileName, int64_t recordNo, const std::string& record) {
  try {
    PrepareFolderFor(ctx.errorLogPath);
    AppendLine(ctx.errorLogPath, ErrorLogEntry(FormatLogTime(ctx.clock.Now()), fileName, recordNo, record));
  } catch (const EWriteError& e) {
    // The error path must never fail itself: the question still goes to the
    // user, and the front end says once after the job that the log failed.
    if (ctx.errorLogFault.empty()) ctx.errorLogFault = FileErrorMessage(Gbk("无法写入文件"), ctx.errorLogPath, e.err());
  } catch (const std::exception& e) {
    if (ctx.errorLogFault.empty()) ctx.errorLogFault = e.what();
  }
}

// The state of one scan. See ScanMarcFile for the rules; the carry text B
// and the window search follow them, with one difference: a window found by
// the search that does not read as a record (its declared length is 23 or
// less) is searched past, where the plain reading would find it again
// forever.
class Scanner {
 public:
  Scanner(Context& ctx, const std::string& fileName, const PositionedRecordCallback& cb, FileCursor& file,
          size_t carryTrim)
      : ctx_(ctx), fileName_(fileName), cb_(cb), file_(file), pump_(ctx.shell), carryTrim_(carryTrim) {}

  int64_t Run() {
    std::string head;
    start_ = file_.pos();
    while (!file_.AtEnd()) {
      head.clear();
      const int64_t at = file_.pos();
      file_.ReadAppend(&head, 8);
      if (file_.AtEnd()) {
        NoteStop(at);
        break;
      }
      int64_t length = ParseLength(head);
      if (length > 23 && IsMarcLeader(head)) {
        pending_ = false;
        NoteResume(at);
        if (!Record(head, length, at)) break;
        continue;
      }
      if (skipFrom_ < 0) skipFrom_ = at;
      bool found;
      if (pending_) {
        // The window the search found does not open a record: go on after it.
        pending_ = false;
        file_.Seek(pendingEnd_);
        found = Search(pendingIndex_ + 1);
      } else {
        carry_ += head;
        found = Search(kWindowStart);
      }
      if (!found) {
        NoteStop(at);
        break;
      }
    }
    return count_;
  }

 private:
  // Reads one record whose 8 leader bytes are in `head`; false ends the scan.
  bool Record(const std::string& head, int64_t length, int64_t offset) {
    std::string& record = record_;  // reuses its storage from record to record
    record.assign(head);
    file_.ReadAppend(&record, static_cast<size_t>(length - 8));
    if (static_cast<int64_t>(record.size()) < length) NoteCutShort(record, length, offset);
    record.resize(static_cast<size_t>(length), ' ');  // cut short by the end of the file
    lastStart_ = offset;
    lastLength_ = length;
    lastEndedWell_ = record.back() == kRecordTerminator;
    file_.SkipSeparators();
    for (char* p = static_cast<char*>(std::memchr(record.data(), 0, record.size())); p;
         p = static_cast<char*>(std::memchr(p, 0, record.data() + record.size() - p)))
      *p = ' ';
    ++count_;
    bool goOn = true;
    try {
      cb_(count_, record, offset, goOn);
    } catch (const EWriteError&) {
      throw;  // an output that cannot be written ends the job
    } catch (const EJobStopped&) {
      throw;  // a nested loop of the callback met the user's stop
    } catch (const std::exception&) {
      goOn = ErrorPath(record);
    } catch (...) {
      goOn = ErrorPath(record);
    }
    carry_.swap(record);
    searchedAny_ = false;
    if (!goOn || file_.AtEnd()) return false;
    pump_.Tick();
    return true;
  }

  bool ErrorPath(const std::string& record) {
    WriteErrorLog(ctx_, fileName_, count_, record);
    return ctx_.shell.AskContinueAfterRecordError(fileName_, count_, record);
  }

  // Looks for a leader-like window in the carry text from offset i on,
  // reading 640 more bytes whenever it runs short. On success the read
  // position points at the window; false when the file is exhausted.
  bool Search(size_t i) {
    while (true) {
      while (carry_.size() > i + 8) {
        searchedAny_ = true;
        if (IsMarcLeader(std::string_view(carry_).substr(i, 8))) {
          pending_ = true;
          pendingIndex_ = i;
          pendingEnd_ = file_.pos();
          file_.Seek(file_.pos() - static_cast<int64_t>(carry_.size() - i));
          return true;
        }
        ++i;
      }
      if (!searchedAny_ || file_.AtEnd()) return false;
      if (i > carryTrim_) {
        carry_.erase(0, i);
        i = 0;
      }
      if (file_.ReadAppend(&carry_, kResyncChunk) == 0) return false;
      pump_.Tick();
    }
  }

  // ---- the damage report: what the reader passed over, padded or read twice.

  void Note(const lumarin::DamagePlace& place) {
    if (ctx_.damage) ctx_.damage->Add(fileName_, place);
  }

  // A record was found at `at` after a resynchronisation that began at
  // skipFrom_.
  void NoteResume(int64_t at) {
    if (skipFrom_ < 0) return;
    using lumarin::DamageKind;
    lumarin::DamagePlace p;
    p.recordNo = count_;
    p.resumeAt = at;
    if (count_ > 0 && at < skipFrom_) {
      // Found inside the previous record: its declared length took in the
      // start of this one.
      p.kind = DamageKind::kDeclaredLengthTooLong;
      p.offset = lastStart_;
      p.length = lastStart_ + lastLength_ - at;
      p.declaredLength = lastLength_;
    } else if (count_ > 0 && !lastEndedWell_ && skipFrom_ == lastStart_ + lastLength_) {
      // The previous record did not end at its declared length: the skipped
      // bytes are its rest.
      p.kind = DamageKind::kRecordLongerThanDeclared;
      p.offset = lastStart_;
      p.length = at - skipFrom_;
      p.declaredLength = lastLength_;
    } else {
      p.kind = DamageKind::kGarbageSkipped;
      p.offset = skipFrom_;
      p.length = at - skipFrom_;
    }
    if (p.kind != DamageKind::kDeclaredLengthTooLong) {
      // Line ends and NULs just before the record found are no damage (a
      // record terminator there still belongs to what was passed over).
      size_t i = pendingIndex_;
      while (i > 0 && p.length > 0 && IsSeparator(carry_[i - 1]) && carry_[i - 1] != kRecordTerminator) --i, --p.length;
    }
    skipFrom_ = -1;
    Note(p);
  }

  // The scan stops at the end of the file with the bytes from `at` (or from
  // where the resynchronisation began) unread.
  void NoteStop(int64_t at) {
    lumarin::DamagePlace p;
    p.offset = skipFrom_ >= 0 ? skipFrom_ : at;
    if (count_ == 0) {
      p.kind = lumarin::DamageKind::kDamagedFirstLeader;
      p.offset = start_;
    } else {
      p.kind = lumarin::DamageKind::kUnreadableTail;
    }
    p.length = file_.size() - p.offset;
    p.recordNo = count_;
    skipFrom_ = -1;
    if (p.length > 0) Note(p);
  }

  // The file ended inside the record at `offset`: `record` holds what there
  // was of it.
  void NoteCutShort(const std::string& record, int64_t length, int64_t offset) {
    lumarin::DamagePlace p;
    p.kind = HoldsAnotherRecord(record) ? lumarin::DamageKind::kSwallowedRestOfFile
                                        : lumarin::DamageKind::kCutShortByEndOfFile;
    p.offset = offset;
    p.length = length - static_cast<int64_t>(record.size());
    p.recordNo = count_ + 1;
    p.declaredLength = length;
    Note(p);
  }

  // Whether a leader follows a record terminator somewhere in the text.
  static bool HoldsAnotherRecord(std::string_view text) {
    for (size_t end = text.find(kRecordTerminator); end != std::string_view::npos;
         end = text.find(kRecordTerminator, end + 1)) {
      size_t q = end + 1;
      while (q < text.size() && IsSeparator(text[q])) ++q;
      if (q + 8 <= text.size() && ParseLength(std::string(text.substr(q, 8))) > 23 && IsMarcLeader(text.substr(q, 8)))
        return true;
    }
    return false;
  }

  Context& ctx_;
  const std::string& fileName_;
  const PositionedRecordCallback& cb_;
  FileCursor& file_;
  EventPump pump_;
  size_t carryTrim_;
  std::string carry_;
  std::string record_;
  int64_t count_ = 0;
  bool searchedAny_ = false;
  bool pending_ = false;
  size_t pendingIndex_ = 0;
  int64_t pendingEnd_ = 0;
  // The damage report's state: where this scan began, where a
  // resynchronisation began (-1: none running), the last record's place.
  int64_t start_ = 0;
  int64_t skipFrom_ = -1;
  int64_t lastStart_ = 0;
  int64_t lastLength_ = 0;
  bool lastEndedWell_ = true;
};

}  // namespace

std::string ErrorLogEntry(const std::string& logTime, const std::string& fileName, int64_t recordNo,
                          const std::string& record) {
  static const std::string kFile = Gbk("文件："), kRecord = Gbk("记录："), kMarc = Gbk("MARC：");
  std::string e = "//" + logTime + "-------------\r\n";
  e += kFile + Utf8ToGbk(fileName) + "\r\n";
  e += kRecord + std::to_string(recordNo) + "\r\n";
  e += kMarc + "\r\n";
  e += record + "\r\n";
  e += "//\\\\\\----------------";
  return e;
}

namespace {

int64_t ScanFrom(Context& ctx, const std::string& fileName, int64_t startOffset,
                 const PositionedRecordCallback& callback, size_t bufferSize, size_t carryTrim) {
  PassFile file(fileName);
  if (!file.isOpen()) return 0;
  FileCursor cursor(file.fd(), file.size(), fileName, bufferSize < 1 ? 1 : bufferSize);
  cursor.Seek(startOffset);
  Scanner scanner(ctx, fileName, callback, cursor, carryTrim);
  return scanner.Run();
}

}  // namespace

int64_t reader_internal::ScanMarcFileTuned(Context& ctx, const std::string& fileName, const RecordCallback& callback,
                                           size_t bufferSize, size_t carryTrim) {
  return ScanFrom(
      ctx, fileName, 0,
      [&callback](int64_t recordNo, const std::string& record, int64_t, bool& goOn) {
        callback(recordNo, record, goOn);
      },
      bufferSize, carryTrim);
}

int64_t ScanMarcFileFrom(Context& ctx, const std::string& fileName, int64_t startOffset,
                         const PositionedRecordCallback& callback) {
  return ScanFrom(ctx, fileName, startOffset, callback, kReadBuffer, kCarryTrim);
}

int64_t ScanMarcFile(Context& ctx, const std::string& fileName, const RecordCallback& callback) {
  return reader_internal::ScanMarcFileTuned(ctx, fileName, callback, kReadBuffer, kCarryTrim);
}

std::string ReadRecordText(int fd, const std::string& fileName, int64_t offset, size_t length) {
  std::string text(length, ' ');
  const size_t got = ReadFully(fd, text.data(), length, offset, fileName);
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(got), text.end(), ' ');
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

namespace {

// The count of a file whose records stand clean one after another: each
// leader good, each record whole within the file, nothing but separators
// between them and after the last. That is what the scan hands on for such
// a file, without copying a byte of it. -1 as soon as anything else turns
// up: the full scan then counts (and notes the damage) from the start.
int64_t CountCleanRecords(Context& ctx, const std::string& fileName) {
  PassFile pass(fileName);
  if (!pass.isOpen()) return 0;
  const int64_t size = pass.size();
  // Stepping from leader to leader leaves nothing to do beside the reads, so
  // a reading thread would only add its handovers: the count reads in line.
  FileCursor file(pass.fd(), size, fileName, kReadBuffer, false);
  EventPump pump(ctx.shell);
  std::string head;
  int64_t count = 0;
  while (!file.AtEnd()) {
    const int64_t at = file.pos();
    // A leader needs a byte after it; fewer bytes are a tail the scan reports.
    if (at + 8 >= size) return -1;
    head.clear();
    file.ReadAppend(&head, 8);
    const int64_t length = ParseLength(head);
    if (length <= 23 || !IsMarcLeader(head) || length > size - at) return -1;
    file.Seek(at + length);
    file.SkipSeparators();
    ++count;
    pump.Tick();
  }
  return count;
}

}  // namespace

int64_t CountMarcRecords(Context& ctx, const std::string& fileName) {
  const int64_t clean = CountCleanRecords(ctx, fileName);
  if (clean >= 0) return clean;
  return ScanMarcFile(ctx, fileName, [](int64_t, const std::string&, bool&) {});
}

bool RecordErrorPath(Context& ctx, const std::string& fileName, int64_t recordNo, const std::string& record) {
  WriteErrorLog(ctx, fileName, recordNo, record);
  return ctx.shell.AskContinueAfterRecordError(fileName, recordNo, record);
}

}  // namespace lumarin
