/*
 * Runs outside programs through the shell for the workbook tests: a Python client script that uses
 * openpyxl, and the office suite's converter. Each command is built as one shell string with its
 * arguments single-quoted. RunShell merges stderr into stdout and collects the output and exit
 * code. DumpSheet then splits the client's output into lines.
 */
#include "support/workbook_client.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace lumarin {

namespace {

std::string Quoted(const std::string& arg) {
  std::string out = "'";
  // Each single quote becomes '\'' (close the quoted run, add an escaped quote, reopen it), so
  // it's becomes 'it'\''s'.
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

ClientRun RunShell(const std::string& command) {
  ClientRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
  const int status = pclose(pipe);
  // A child ended by a signal has no exit status and reports -1, the same as a popen that failed.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

bool WorkbookClientPresent() {
  // The probe starts a Python process, so the static runs it once per test binary and later calls
  // reuse the answer.
  static const bool present =
      access("/usr/bin/python3", X_OK) == 0 && RunShell("/usr/bin/python3 -c 'import openpyxl'").code == 0;
  return present;
}

ClientRun RunWorkbookClient(const std::vector<std::string>& args) {
  std::string command = "/usr/bin/python3 " + Quoted(std::string(LUMARIN_TEST_SCRIPTS) + "/workbook_client.py");
  for (const auto& a : args) command += " " + Quoted(a);
  return RunShell(command);
}

std::vector<std::string> DumpSheet(const std::string& book, const std::string& sheet, bool values) {
  std::vector<std::string> args{"dump", book, sheet};
  if (values) args.push_back("--values");
  const ClientRun run = RunWorkbookClient(args);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < run.out.size()) {
    size_t end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    lines.push_back(run.out.substr(start, end - start));
    start = end + 1;
  }
  // A failing run adds a last line "exit N", so comparing the lines also catches the failure.
  if (run.code != 0) lines.push_back("exit " + std::to_string(run.code));
  return lines;
}

bool OfficePresent() { return RunShell("command -v soffice").code == 0; }

bool OfficeResave(const std::vector<std::string>& files, const std::string& outDir, const std::string& profileDir) {
  std::string command = "timeout 600 soffice -env:UserInstallation=file://" + profileDir +
                        " --headless --norestore --convert-to 'xlsx:Calc MS Excel 2007 XML' --outdir " + Quoted(outDir);
  for (const auto& f : files) command += " " + Quoted(f);
  RunShell(command);
  for (const auto& f : files)
    if (!std::filesystem::exists(outDir + "/" + std::filesystem::path(f).filename().string())) return false;
  return true;
}

}  // namespace lumarin
