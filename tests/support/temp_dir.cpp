/*
 * Makes per-test scratch folders under /tmp and removes them, reads and writes whole files in
 * binary mode so that bytes pass unchanged, lists a folder's entries, and locates the shared
 * real-data folder under the build-time LUMARIN_SHARED_DIR.
 */
#include "support/temp_dir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumarin {

TempDir::TempDir() {
  // mkdtemp fills in the trailing XXXXXX in place and creates the folder, so the template must be
  // a writable array and not a pointer to a literal.
  char tmpl[] = "/tmp/lumarin-test-XXXXXX";
  char* made = mkdtemp(tmpl);
  if (!made) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  // The error_code overload keeps remove_all from throwing inside a destructor; a folder that
  // cannot be removed is left in place.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string RealDataFile(const std::string& name) { return std::string(LUMARIN_SHARED_DIR) + "/data/real/" + name; }

bool RealDataPresent() {
  struct stat st {};
  return stat(RealDataFile("").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  // readdir returns names in no set order, so sorting makes the list comparable between runs and
  // file systems.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace lumarin
