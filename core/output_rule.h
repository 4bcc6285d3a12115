// The one rule for every file a job writes, checked before anything is
// opened for writing:
//  - an output is none of the job's inputs, none of its other outputs, not
//    the local database (nor its -wal, -shm and -journal files) and not the
//    error log; "the same" means the same file by any name (SamePath:
//    another spelling, a symbolic or a hard link);
//  - an output is a regular file or does not exist yet (a FIFO would hang
//    the job, a device or a folder is no place for records);
//  - its folder exists and takes a new file (or, for an appended file that
//    exists, the file can be opened for writing);
//  - the error log is none of the job's inputs and outputs, not the
//    database, and a regular file or not there yet;
//  - an input is a regular file (or not there: each page says in its own
//    words that a file is missing): a FIFO would hang the job until some
//    other program writes to it, and a device such as /dev/zero never ends.
//    CheckInputFile is the same rule for the readers that open a file before
//    the job's check (a page's workbook, an instruction or mapping table).
// An engine calls CheckJobFiles once, after its own input checks, and shows
// the message of the first fault in its page's style (replacing it with
// the page's own text where the page has one, such as for IsInput).
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/shell.h"

namespace lumarin {

enum class OutputFault {
  None,
  IsInput,          // an output is one of the inputs
  IsOtherOutput,    // two outputs are one file
  IsDatabase,       // an output is the local database or one of its journal files
  IsErrorLog,       // an output is the error log
  NotRegularFile,   // an output exists and is a FIFO, a device or a socket
  CannotCreate,     // the folder is missing or refuses a new file, or the name is a folder
  LogIsJobFile,     // the error log is an input, an output or the database
  LogNotRegular,    // the error log exists and is not a regular file
  InputNotRegular,  // an input exists and is a FIFO, a device, a socket or a folder
};

struct OutputCheck {
  OutputFault fault = OutputFault::None;
  std::string path;     // the file the fault is about (the output, or the error log)
  std::string message;  // GBK, the text to show; empty when there is no fault
  bool refused() const { return fault != OutputFault::None; }
};

// The files of one job. Empty names are passed over (an output left unset).
struct JobFiles {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;   // written whole (OutputFile)
  std::vector<std::string> appended;  // appended to record by record (LineAppender)
};

// Checks the inputs, then the outputs in the order given (whole ones first),
// then the error log. Returns the first fault, or fault None.
OutputCheck CheckJobFiles(const Context& ctx, const JobFiles& files);

// The input rule alone, for one file a job is about to read: fault
// InputNotRegular ("输入文件“…”不是普通文件，请另选一个文件。") when the name
// exists and is no regular file, fault None otherwise (a missing file too).
// Nothing is opened, so a FIFO is never waited on.
OutputCheck CheckInputFile(const std::string& path);

// When the check refused: shows its message in the page's style, or the
// page's own text for that fault where one is given, and returns true.
bool ShowRefusal(Shell& shell, MessageStyle style, const OutputCheck& check,
                 std::initializer_list<std::pair<OutputFault, std::string>> pageTexts = {});

// After a job: the warning that the error log could not be written during
// it ("出错的记录未能写入错误日志：" and the reason), or empty; clears the
// note so that it is said once per job. The window shows it in a warning
// box, lumarin-cli on stderr.
std::string TakeErrorLogWarning(Context& ctx);

}  // namespace lumarin
