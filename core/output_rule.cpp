#include "core/output_rule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"

namespace lumarin {

namespace {

std::string Quoted(const std::string& path) { return Gbk("“") + Utf8ToGbk(path) + Gbk("”"); }

OutputCheck Fault(OutputFault fault, const std::string& path, std::string message) {
  return OutputCheck{fault, path, std::move(message)};
}

// A file as SamePath sees it, looked up once: its identity when it exists,
// its cleaned absolute path (made when first asked for) otherwise. A job
// with many outputs (a split into thousands of parts) compares each with
// the same few files, so each name is looked at once, not once a pair.
class FileKey {
 public:
  explicit FileKey(std::string path) : path_(std::move(path)) {
    exists_ = !path_.empty() && stat(path_.c_str(), &st_) == 0;
  }
  const std::string& path() const { return path_; }
  bool exists() const { return exists_; }
  const struct stat& st() const { return st_; }

  // SamePath(path(), other.path()).
  bool Same(FileKey& other) {
    if (path_.empty() || other.path_.empty()) return false;
    if (exists_ && other.exists_) return st_.st_dev == other.st_.st_dev && st_.st_ino == other.st_.st_ino;
    const std::filesystem::path* a = Cleaned();
    const std::filesystem::path* b = other.Cleaned();
    return a && b && *a == *b;
  }
  // The cleaned absolute path; null when it cannot be made.
  const std::filesystem::path* Cleaned() {
    if (!cleanedDone_) {
      std::error_code ec;
      cleaned_ = std::filesystem::weakly_canonical(path_, ec);
      cleanedOk_ = !ec;
      cleanedDone_ = true;
    }
    return cleanedOk_ ? &cleaned_ : nullptr;
  }

 private:
  std::string path_;
  struct stat st_ {};
  bool exists_ = false;
  bool cleanedDone_ = false, cleanedOk_ = false;
  std::filesystem::path cleaned_;
};

// The files no output may be: the inputs, the database with its journal
// files and the error log, each looked up once per check.
struct JobKeys {
  JobKeys(const Context& ctx, const JobFiles& files) : log(ctx.errorLogPath) {
    for (const std::string& in : files.inputs) inputs.emplace_back(in);
    if (!ctx.databasePath.empty())
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) database.emplace_back(ctx.databasePath + suffix);
  }
  std::vector<FileKey> inputs, database;
  FileKey log;
};

// The outputs checked so far, for "two outputs are one file": an existing
// file by identity, a new one by its cleaned path (an existing file and a
// name that does not exist are never one file).
class EarlierOutputs {
 public:
  bool Holds(FileKey& out) {
    if (out.exists()) return ids_.count({out.st().st_dev, out.st().st_ino}) > 0;
    const std::filesystem::path* cleaned = out.Cleaned();
    return cleaned && names_.count(cleaned->native()) > 0;
  }
  void Add(FileKey& out) {
    if (out.exists()) {
      ids_.insert({out.st().st_dev, out.st().st_ino});
    } else if (const std::filesystem::path* cleaned = out.Cleaned()) {
      names_.insert(cleaned->native());
    }
  }

 private:
  std::set<std::pair<dev_t, ino_t>> ids_;
  std::set<std::string> names_;
};

bool IsDatabaseFile(const Context& ctx, const std::string& path) {
  if (ctx.databasePath.empty()) return false;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    if (SamePath(path, ctx.databasePath + suffix)) return true;
  return false;
}

// 0 when a new file can be made in the folder, else the reason. A real
// file is made and removed, so that a read-only mount, a full inode table
// or a folder the user may not write to all show. Each folder is probed
// once per check.
int ProbeFolder(const std::string& path, std::map<std::string, int>& probed) {
  const std::string folder = FolderOfFile(path);
  if (auto known = probed.find(folder); known != probed.end()) return known->second;
  std::string probe = folder + "/.lumarin-probe-XXXXXX";
  const int fd = mkstemp(probe.data());
  int result = 0;
  if (fd < 0) {
    result = errno;
  } else {
    close(fd);
    unlink(probe.c_str());
  }
  probed[folder] = result;
  return result;
}

// 0 when the output can be written, else the reason; the kind of an
// existing file has been checked before.
int CanCreate(const std::string& path, bool appended, bool exists, std::map<std::string, int>& probed) {
  if (appended && exists) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  }
  return ProbeFolder(path, probed);
}

struct CheckState {
  JobKeys keys;
  EarlierOutputs earlier;
  std::map<std::string, int> probed;
};

OutputCheck CheckOne(CheckState& state, const std::string& path, bool appended) {
  FileKey out(path);
  for (FileKey& in : state.keys.inputs)
    if (out.Same(in))
      return Fault(OutputFault::IsInput, path,
                   Gbk("输出文件") + Quoted(path) + Gbk("不能是本次处理的输入文件，请另选一个文件。"));
  if (state.earlier.Holds(out))
    return Fault(OutputFault::IsOtherOutput, path, Gbk("两个输出文件不能是同一个文件，请另选一个文件。"));
  for (FileKey& db : state.keys.database)
    if (out.Same(db))
      return Fault(OutputFault::IsDatabase, path,
                   Gbk("输出文件") + Quoted(path) + Gbk("不能是本系统的数据库文件，请另选一个文件。"));
  if (out.Same(state.keys.log))
    return Fault(OutputFault::IsErrorLog, path,
                 Gbk("输出文件") + Quoted(path) + Gbk("不能是错误日志文件，请另选一个文件。"));
  if (out.exists() && S_ISDIR(out.st().st_mode))
    return Fault(OutputFault::CannotCreate, path, FileErrorMessage(Gbk("无法创建文件"), path, EISDIR));
  if (out.exists() && !S_ISREG(out.st().st_mode))
    return Fault(OutputFault::NotRegularFile, path,
                 Gbk("输出文件") + Quoted(path) + Gbk("不是普通文件，请另选一个文件。"));
  if (const int err = CanCreate(path, appended, out.exists(), state.probed))
    return Fault(OutputFault::CannotCreate, path, FileErrorMessage(Gbk("无法创建文件"), path, err));
  state.earlier.Add(out);
  return {};
}

OutputCheck CheckErrorLog(const Context& ctx, const JobFiles& files) {
  const std::string& log = ctx.errorLogPath;
  if (log.empty()) return {};
  const std::string text = Gbk("错误日志文件") + Quoted(log);
  // An output that is the log was refused as such before.
  for (const std::string& f : files.inputs)
    if (SamePath(log, f))
      return Fault(OutputFault::LogIsJobFile, log, text + Gbk("不能是本次处理的输入或输出文件，请另选一个文件。"));
  if (IsDatabaseFile(ctx, log)) return Fault(OutputFault::LogIsJobFile, log, text + Gbk("不能是本系统的数据库文件。"));
  struct stat st {};
  if (stat(log.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Fault(OutputFault::LogNotRegular, log, text + Gbk("不是普通文件。"));
  return {};
}

}  // namespace

OutputCheck CheckInputFile(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  return Fault(OutputFault::InputNotRegular, path,
               Gbk("输入文件") + Quoted(path) + Gbk("不是普通文件，请另选一个文件。"));
}

OutputCheck CheckJobFiles(const Context& ctx, const JobFiles& files) {
  for (const std::string& in : files.inputs) {
    OutputCheck check = CheckInputFile(in);
    if (check.refused()) return check;
  }
  CheckState state{JobKeys(ctx, files), {}, {}};
  for (bool appended : {false, true}) {
    for (const std::string& out : appended ? files.appended : files.outputs) {
      if (out.empty()) continue;
      OutputCheck check = CheckOne(state, out, appended);
      if (check.refused()) return check;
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
