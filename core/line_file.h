// Line files (ISBN lists, the error log) and the output files every feature
// writes.
//
// A line ends at CR LF, at a lone CR or at a lone LF; a last line without an
// ending still counts. Lines are compared byte for byte, never trimmed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumarin {

// Appends `text` and CR LF to the file, creating it empty first if it does
// not exist. When the file's last line has no ending, that line is ended with
// CR LF first, so the new line never glues onto it. Throws EInOutError;
// a line that cannot be written whole is cut back (EWriteError), so the
// file is left as it was.
void AppendLine(const std::string& path, const std::string& text);

// True when the file exists, is not empty, and its last byte is neither
// CR nor LF: a line appended to it must end that line first.
bool LastLineUnended(const std::string& path);

// True as soon as a line equal to `text` is read; false at the end of the
// file or when the file does not exist.
bool FileHasLine(const std::string& path, const std::string& text);

// The number of lines in the file; 0 when it does not exist or is empty.
int64_t CountLines(const std::string& path);

// Reads a file line by line through a large buffer.
class LineReader {
 public:
  // Opens the file; throws EInOutError when it cannot be read.
  explicit LineReader(const std::string& path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads the next line without its ending into *line; false at the end.
  bool Next(std::string* line);

 private:
  bool Fill();
  std::FILE* f_ = nullptr;
  std::string path_;
  std::vector<char> buf_;
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

// Reads n bytes at `offset` of the open file `fd` into `data`, going on after
// short reads and interruptions; stops early only at the end of the file.
// Returns the bytes read. Throws EInOutError ("无法读取文件“name”：reason").
size_t ReadFully(int fd, char* data, size_t n, int64_t offset, const std::string& fileName);

// Reads a whole line file into memory (for the short lists some pages load).
std::vector<std::string> ReadAllLines(const std::string& path);

// An output file that is written whole. The bytes go to a temporary file of
// its own beside the target (".NAME.lumarin-tmp-XXXXXX", made with mkstemp,
// so two jobs on one target never share it), which is synced to the disk
// and renamed over the target only on Commit(), and the folder is synced
// after the rename: a file reported as written survives a power cut, and a
// job that fails part way leaves whatever was there before untouched. A
// target that is a symbolic link is written through it (the link stays).
// The temporary file is removed on every way out (also by lumarin-cli's
// signal handlers, see core/pending_files.h).
class OutputFile {
 public:
  // Creates the temporary file; throws EInOutError (with the message
  // "无法创建文件“path”：reason") when the target's folder cannot take it or
  // the target is a folder or not a regular file.
  explicit OutputFile(const std::string& path);
  // Removes the temporary file unless Commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Buffered; a block of a buffer's size or more that finds the buffer
  // empty goes to the file without being copied.
  void Write(std::string_view bytes);
  // Writes the text followed by CR LF.
  void WriteLine(const std::string& text);
  // Pushes what was written so far into the temporary file. Throws
  // EWriteError (the temporary file is gone then).
  void Flush();
  // Flushes, syncs, closes and renames into place. Throws EWriteError when
  // the bytes cannot be written, EInOutError when the rename fails.
  void Commit();

  const std::string& path() const { return path_; }
  // The temporary file while the output is being written.
  const std::string& tempPath() const { return temp_; }

 private:
  void WriteBuffer();
  void WriteOut(const char* data, size_t size);
  [[noreturn]] void Fail(int err);
  void Discard();
  std::string path_, target_, temp_;
  std::string buf_;
  int fd_ = -1;
  int slot_ = -1;
  bool committed_ = false;
  int64_t written_ = 0;  // bytes in the temporary file
  int64_t pushed_ = 0;   // bytes whose writeback to the disk has been started
};

// Appends lines the way AppendLine does (an unended last line of the file
// is ended first), keeping the file open for the run. Each Append is one
// whole record (a line, or a record text with its CR LF); the file only ever
// grows by whole records: bytes are buffered and written in runs of whole
// records, and when a write fails the file is cut back to the end of the
// last whole record that reached it and EWriteError is raised, naming the
// file, the reason and how many whole records the file received. The
// appender is finished after a failure. A record that only reached the
// buffer when the process is stopped by a signal is cut back the same way
// (core/pending_files.h).
class LineAppender {
 public:
  explicit LineAppender(std::string path) : path_(std::move(path)) {}
  // Flushes what is buffered (cutting back silently if that fails) and
  // closes. Call Close() to learn of a failure.
  ~LineAppender();
  LineAppender(const LineAppender&) = delete;
  LineAppender& operator=(const LineAppender&) = delete;

  // Appends text + CR LF; returns the offset of the text in the file. Opens
  // the file at the first call: throws EInOutError when it cannot be opened
  // or is not a regular file, EWriteError when a write fails.
  int64_t Append(const std::string& text);
  // Appends whole records that stand in another file exactly as they are to
  // be written (each text followed by its CR LF): the bytes of the open
  // file `fd` from `from` to the last of `recordEnds` (offsets in that file,
  // increasing, each the end of one record's CR LF). The bytes are copied
  // by the kernel, never through this process. Same promises as Append: on
  // a failed write the file is cut back to its last whole record and
  // EWriteError names the file, the reason and the whole records received.
  // Throws EInOutError naming `inputName` when `fd` cannot be read (the
  // file is cut back the same way).
  void AppendCopy(int fd, int64_t from, const std::vector<int64_t>& recordEnds, const std::string& inputName);
  // Writes what is buffered, so that a reader of the file sees it.
  void Flush();
  // Flushes and closes. Throws EWriteError.
  void Close();
  // The whole records this appender has put into the file so far.
  int64_t records() const { return records_; }

 private:
  void Open();
  void Release();
  [[noreturn]] void FailCopy(int err, int64_t wholeEnd, const std::string& inputName);
  std::string path_;
  int fd_ = -1;
  int slot_ = -1;
  bool failed_ = false;
  bool endFirst_ = false;
  std::string buf_;
  int64_t bufStart_ = 0;             // file offset of buf_[0]: the file's length so far
  std::vector<int64_t> recordEnds_;  // file offsets where the buffered records end
  int64_t records_ = 0;
};

}  // namespace lumarin
