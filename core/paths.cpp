/*
 * Computes where the program keeps its error log and database, from XDG_DATA_HOME, HOME and the
 * executable's own folder, and supplies the stat-based file tests the features share. The default
 * names are only computed; a folder is made only by MakeDirs, which PrepareFolderFor calls just
 * before a file is written into the user's data folder. SamePath compares two existing files by
 * device and inode, and otherwise falls back to comparing weakly canonical paths.
 */
#include "core/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace lumarin {

namespace {

// An unset variable and one set to the empty string both give the fallback.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

}  // namespace

std::string UserDataDir() {
  std::string base = EnvOr("XDG_DATA_HOME", "");
  if (base.empty()) base = EnvOr("HOME", "/tmp") + "/.local/share";
  return base + "/lumarin";
}

std::string ExecutableDir() {
  char buf[4096];
  // readlink adds no terminating NUL, so the string is built from the returned byte count; a
  // failure (-1) or an empty result gives an empty folder.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::string DefaultErrorLogPath() {
  std::string dir = ExecutableDir();
  // access checks write permission for the real user, so a folder the user cannot write to sends
  // the log to the data folder.
  if (!dir.empty() && access(dir.c_str(), W_OK) == 0) return dir + "/ErrorLog.txt";
  return UserDataDir() + "/ErrorLog.txt";
}

std::string DefaultDatabasePath() { return UserDataDir() + "/lumdata.mdb"; }

// Only a file directly inside the data folder counts: with data "/h/.local/share/lumarin",
// "…/lumarin/lumdata.mdb" passes, while "…/lumarin/sub/x" (a further '/') and "…/lumarinX" (no '/'
// after the prefix) do not.
void PrepareFolderFor(const std::string& path) {
  const std::string data = UserDataDir();
  if (path.size() > data.size() && path.compare(0, data.size(), data) == 0 && path[data.size()] == '/' &&
      path.find('/', data.size() + 1) == std::string::npos)
    MakeDirs(data);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t FileSize(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool SamePath(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {
  }, sb{};
  const bool hasA = stat(a.c_str(), &sa) == 0, hasB = stat(b.c_str(), &sb) == 0;
  // When only one name exists, or neither does, the canonical paths are compared instead.
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ea, eb;
  const auto ca = std::filesystem::weakly_canonical(a, ea), cb = std::filesystem::weakly_canonical(b, eb);
  return !ea && !eb && ca == cb;
}

std::string FolderOfFile(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For example, "/a/b" gives "/a", "/b" gives "/", and "b" gives ".".
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool MakeDirs(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = path.find_last_of('/');
  // Parents are made first by recursion and that result is ignored; the final mkdir decides, and a
  // failure with EEXIST also counts as success.
  if (slash != std::string::npos && slash > 0) MakeDirs(path.substr(0, slash));
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace lumarin
