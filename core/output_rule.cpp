#include "core/output_rule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"

namespace lumarin {

namespace {

std::string Quoted(const std::string& path) { return Gbk("“") + Utf8ToGbk(path) + Gbk("”"); }

OutputCheck Fault(OutputFault fault, const std::string& path, std::string message) {
  return OutputCheck{fault, path, std::move(message)};
}

bool IsDatabaseFile(const Context& ctx, const std::string& path) {
  if (ctx.databasePath.empty()) return false;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    if (SamePath(path, ctx.databasePath + suffix)) return true;
  return false;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// 0 when a new file can be made in the folder, else the reason. A real
// file is made and removed, so that a read-only mount, a full inode table
// or a folder the user may not write to all show.
int ProbeFolder(const std::string& path) {
  std::string probe = FolderOf(path) + "/.lumarin-probe-XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd < 0) return errno;
  close(fd);
  unlink(probe.c_str());
  return 0;
}

// 0 when the output can be written, else the reason; the kind of an
// existing file has been checked before.
int CanCreate(const std::string& path, bool appended, bool exists) {
  if (appended && exists) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  }
  return ProbeFolder(path);
}

OutputCheck CheckOne(const Context& ctx, const JobFiles& files, const std::string& out, bool appended,
                     const std::vector<const std::string*>& earlier) {
  for (const std::string& in : files.inputs)
    if (SamePath(out, in))
      return Fault(OutputFault::IsInput, out,
                   Gbk("输出文件") + Quoted(out) + Gbk("不能是本次处理的输入文件，请另选一个文件。"));
  for (const std::string* other : earlier)
    if (SamePath(out, *other))
      return Fault(OutputFault::IsOtherOutput, out, Gbk("两个输出文件不能是同一个文件，请另选一个文件。"));
  if (IsDatabaseFile(ctx, out))
    return Fault(OutputFault::IsDatabase, out,
                 Gbk("输出文件") + Quoted(out) + Gbk("不能是本系统的数据库文件，请另选一个文件。"));
  if (SamePath(out, ctx.errorLogPath))
    return Fault(OutputFault::IsErrorLog, out,
                 Gbk("输出文件") + Quoted(out) + Gbk("不能是错误日志文件，请另选一个文件。"));
  struct stat st {};
  const bool exists = stat(out.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode))
    return Fault(OutputFault::CannotCreate, out, FileErrorMessage(Gbk("无法创建文件"), out, EISDIR));
  if (exists && !S_ISREG(st.st_mode))
    return Fault(OutputFault::NotRegularFile, out,
                 Gbk("输出文件") + Quoted(out) + Gbk("不是普通文件，请另选一个文件。"));
  if (const int err = CanCreate(out, appended, exists))
    return Fault(OutputFault::CannotCreate, out, FileErrorMessage(Gbk("无法创建文件"), out, err));
  return {};
}

OutputCheck CheckErrorLog(const Context& ctx, const JobFiles& files) {
  const std::string& log = ctx.errorLogPath;
  if (log.empty()) return {};
  const std::string text = Gbk("错误日志文件") + Quoted(log);
  for (const auto* list : {&files.inputs, &files.outputs, &files.appended})
    for (const std::string& f : *list)
      if (SamePath(log, f))
        return Fault(OutputFault::LogIsJobFile, log, text + Gbk("不能是本次处理的输入或输出文件，请另选一个文件。"));
  if (IsDatabaseFile(ctx, log)) return Fault(OutputFault::LogIsJobFile, log, text + Gbk("不能是本系统的数据库文件。"));
  struct stat st {};
  if (stat(log.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Fault(OutputFault::LogNotRegular, log, text + Gbk("不是普通文件。"));
  return {};
}

}  // namespace

OutputCheck CheckJobFiles(const Context& ctx, const JobFiles& files) {
  std::vector<const std::string*> earlier;
  for (bool appended : {false, true}) {
    for (const std::string& out : appended ? files.appended : files.outputs) {
      if (out.empty()) continue;
      OutputCheck check = CheckOne(ctx, files, out, appended, earlier);
      if (check.refused()) return check;
      earlier.push_back(&out);
    }
  }
  return CheckErrorLog(ctx, files);
}

bool ShowRefusal(Shell& shell, MessageStyle style, const OutputCheck& check,
                 std::initializer_list<std::pair<OutputFault, std::string>> pageTexts) {
  if (!check.refused()) return false;
  std::string text = check.message;
  for (const auto& [fault, pageText] : pageTexts)
    if (fault == check.fault) text = pageText;
  shell.ShowMessage(style, text);
  return true;
}

std::string TakeErrorLogWarning(Context& ctx) {
  if (ctx.errorLogFault.empty()) return {};
  std::string text = Gbk("出错的记录未能写入错误日志：") + ctx.errorLogFault;
  ctx.errorLogFault.clear();
  return text;
}

}  // namespace lumarin
