// The one small hierarchy of errors the program raises.
//
// Messages are GBK bytes and are the texts the user sees: the general error
// display shows what() as it stands (with its full-stop rule), and the record
// reader's error path logs it. A handler catches only to clean up.
#pragma once

#include <stdexcept>
#include <string>

namespace lumarin {

// Base of every error Lumarin raises itself. what() is GBK.
class LumarinError : public std::runtime_error {
 public:
  explicit LumarinError(const std::string& gbkMessage) : std::runtime_error(gbkMessage) {}
};

// A text that should be a number or a code is not one (a base address that
// is not decimal, a precondition of a conversion rule).
class EConvertError : public LumarinError {
 public:
  using LumarinError::LumarinError;
};

// A file could not be opened, created, read or written.
class EInOutError : public LumarinError {
 public:
  using LumarinError::LumarinError;
};

// A job's output could not be written (disk full, file-size limit,
// permission). It ends the job: the record reader passes it on instead of
// asking whether to go on, since no later record could be written either.
// The message names the file, the reason and, for an appended file, how
// many whole records the file received; a half-written record has been cut
// back before this is raised.
class EWriteError : public EInOutError {
 public:
  EWriteError(const std::string& gbkMessage, int err) : EInOutError(gbkMessage), err_(err) {}
  // The system's error number (ENOSPC, EFBIG, EACCES ...).
  int err() const { return err_; }

 private:
  int err_;
};

// The user stopped the running job: the window's "停止", or closing the
// window during a job. EventPump raises it at the job's next step, so the
// job ends as after a failure: an appended file keeps its whole records, a
// file written whole stays as it was (or is not created), the database keeps
// what was committed. The record reader passes it on without a log entry or
// a question. The front ends show its text as a notice, not as an error.
class EJobStopped : public LumarinError {
 public:
  EJobStopped();
};

// The local database refused an operation.
class EDatabaseError : public LumarinError {
 public:
  using LumarinError::LumarinError;
};

// Builds the message for a failed file operation: the action ("无法创建文件"),
// the path (converted to GBK) and the system's reason in Chinese where known.
std::string FileErrorMessage(const std::string& gbkAction, const std::string& path, int err);

// The system's reason for a failed file operation, in Chinese where known
// ("磁盘空间不足", "文件大小超出限制", "拒绝访问" ...).
std::string FileErrorReason(int err);

// The text the general error display shows for an error message: a full
// stop is appended when the message's last character sorts after ".".
std::string ErrorDisplayText(const std::string& gbkMessage);

}  // namespace lumarin
