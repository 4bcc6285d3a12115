// Scratch folders and whole-file helpers for tests.
#pragma once

#include <string>
#include <vector>

namespace lumarin {

// A fresh folder under /tmp, removed with its contents when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Writes bytes to a file (replacing it); aborts the test run on failure.
void WriteFile(const std::string& path, const std::string& bytes);
// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// The names in a folder, "." and ".." left out, sorted; empty when it
// cannot be read.
std::vector<std::string> FolderNames(const std::string& dir);
// A file of the shared real-data folder (../shared/data/real/NAME).
std::string RealDataFile(const std::string& name);
// Whether the shared real-data folder is there; a clone of the repository
// alone has none.
bool RealDataPresent();

}  // namespace lumarin

// Skips the calling test when the shared real-data folder is absent; where
// it is present, the test must then find every file it names.
#define LUMARIN_REQUIRE_REAL_DATA()                                             \
  if (!::lumarin::RealDataPresent())                                            \
  GTEST_SKIP() << "the shared real-data folder " << ::lumarin::RealDataFile("") \
               << " is absent; these files are not "                            \
                  "copied into the project"
