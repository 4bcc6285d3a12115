// Real clients of .xlsx files for the workbook tests: openpyxl through
// tests/scripts/workbook_client.py (Debian's python3-openpyxl), and the
// office suite's converter when it is installed.
#pragma once

#include <string>
#include <vector>

namespace lumarin {

// Whether /usr/bin/python3 can import openpyxl. The Debian interpreter is
// named, since the python3 on the PATH may be one without Debian's packages.
bool WorkbookClientPresent();

struct ClientRun {
  int code = -1;
  std::string out;  // stdout and stderr together
};

// Runs tests/scripts/workbook_client.py with the arguments (see its help).
ClientRun RunWorkbookClient(const std::vector<std::string>& args);

// The lines of `dump BOOK SHEET [--values]`: "A1\tkind\tvalue".
std::vector<std::string> DumpSheet(const std::string& book, const std::string& sheet, bool values = false);

// Whether the office suite's converter (soffice) is on the PATH.
bool OfficePresent();

// Has the office suite open each file and save it as .xlsx into `outDir`
// (same base name), with its settings kept in `profileDir`. True when it
// wrote them all.
bool OfficeResave(const std::vector<std::string>& files, const std::string& outDir, const std::string& profileDir);

}  // namespace lumarin

// Skips the calling test when openpyxl is missing.
#define LUMARIN_REQUIRE_WORKBOOK_CLIENT()                                                          \
  if (!::lumarin::WorkbookClientPresent())                                                         \
  GTEST_SKIP() << "/usr/bin/python3 cannot import openpyxl (Debian package python3-openpyxl, see " \
                  "scripts/setup.sh); the workbooks are not read back by a real client"
