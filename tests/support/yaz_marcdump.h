// Reads a record file with yaz-marcdump, a reader that is not ours, to show
// that a file the program wrote is whole ISO 2709 for others too.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace lumarin {

// Whether yaz-marcdump (Debian package yaz) can be run.
inline bool YazMarcdumpPresent() { return std::system("command -v yaz-marcdump >/dev/null 2>&1") == 0; }

struct YazReading {
  long long records = -1;  // "records read: N", or -1 when yaz said nothing of it
  // Whatever else yaz said, except that it skipped the CR LF the program
  // writes after every record.
  std::string complaints;
};

// `yaz-marcdump -n -r FILE`: parses every record without printing it.
inline YazReading ReadWithYaz(const std::string& path) {
  YazReading reading;
  char errName[] = "/tmp/lumarin-yaz-XXXXXX";
  const int errFd = mkstemp(errName);
  if (errFd < 0) return reading;
  close(errFd);
  const std::string command = "yaz-marcdump -n -r '" + path + "' 2>" + errName;
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // Its exit status says only whether it skipped bytes between records
    // (5: the CR LF); what it finds wrong it prints, and that is read below.
    pclose(p);
  }
  std::string err;
  if (FILE* f = std::fopen(errName, "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) err.append(buf, n);
    std::fclose(f);
  }
  unlink(errName);
  std::istringstream lines(out + "\n" + err);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (line.rfind("records read: ", 0) == 0) {
      reading.records = std::stoll(line.substr(14));
    } else if (line.rfind("<!-- Skipping bad byte 13 (0x0D)", 0) != 0 &&
               line.rfind("<!-- Skipping bad byte 10 (0x0A)", 0) != 0) {
      reading.complaints += line + "\n";
    }
  }
  return reading;
}

}  // namespace lumarin

// Skips the calling test when yaz-marcdump is not installed.
#define LUMARIN_REQUIRE_YAZ_MARCDUMP()  \
  if (!::lumarin::YazMarcdumpPresent()) \
  GTEST_SKIP() << "yaz-marcdump (Debian package yaz, installed by scripts/setup.sh) is missing"
