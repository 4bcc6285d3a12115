// lumarin-cli labels: the label sheets as PDF.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "cli_harness.h"
#include "core/common.h"
#include "support/file_size_limit.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

std::string Book(const std::string& e, const std::string& f) {
  return MakeRecord({{"200", "1 " + Sf('a', "T")},
                     {"905", "  " + Sf('b', "L0001") + Sf('d', "I247") + Sf('e', e) + Sf('f', f)}}) +
         "\r\n";
}

int Pages(const std::string& pdf) {
  std::regex page("/Type\\s*/Page\\b");
  return static_cast<int>(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

}  // namespace

TEST(LabelsCommandTest, WritesTheSheetsAsPdf) {
  TempDir dir;
  WriteFile(dir.File("in.iso"), Book("Z1", "20") + Book("Z2", "5"));
  CliResult r = RunCliWith({"labels", dir.File("in.iso"), "--pdf", dir.File("out.pdf"), "--per-copy", "--split",
                            "--sort", "905e:desc", "--error-log", dir.File("ErrorLog.txt")});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string pdf = ReadFile(dir.File("out.pdf"));
  EXPECT_EQ(pdf.substr(0, 4), "%PDF");
  EXPECT_EQ(Pages(pdf), 2);  // 25 labels: a full sheet of 24 and one more
  EXPECT_NE(r.out.find("共导入 25 条"), std::string::npos) << r.out;
}

TEST(LabelsCommandTest, RefusalsAndCommandLineErrors) {
  TempDir dir;
  WriteFile(dir.File("empty.iso"), "");
  WriteFile(dir.File("in.iso"), Book("Z1", "1"));
  CliResult r = RunCliWith({"labels", dir.File("empty.iso"), "--pdf", dir.File("out.pdf")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "原始MARC文件为空！\n");
  r = RunCliWith({"labels", dir.File("in.iso"), "--pdf", dir.File("out.pdf"), "--renumber", ""});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "请输入起始登录号！\n");
  EXPECT_FALSE(FileExists(dir.File("out.pdf")));
  EXPECT_EQ(RunCliWith({"labels", dir.File("in.iso"), "--pdf", dir.File("o.pdf"), "--sort", "title"}).code, 2);
  EXPECT_EQ(RunCliWith({"labels", dir.File("in.iso")}).code, 2);
}

TEST(LabelsCommandTest, QtsNotesAboutItsPlatformStayOffTheTerminal) {
  TempDir dir;
  WriteFile(dir.File("in.iso"), Book("Z1", "1"));
  unsetenv("XDG_RUNTIME_DIR");  // Qt notes the missing runtime folder when it starts
  ::testing::internal::CaptureStderr();
  CliResult r =
      RunCliWith({"labels", dir.File("in.iso"), "--pdf", dir.File("out.pdf"), "--error-log", dir.File("ErrorLog.txt")});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// The job ends with the PDF written whole: a PDF that cannot be written is a
// failure with the file and the reason, without the completion message.
TEST(LabelsCommandTest, APdfThatCannotBeWrittenFailsWithoutTheCompletionMessage) {
  TempDir dir;
  std::string records;
  for (int i = 0; i < 200; ++i) records += Book("Z" + std::to_string(i), "1");
  WriteFile(dir.File("in.iso"), records);
  const std::string pdf = dir.File("out.pdf");
  CliResult r;
  {
    FileSizeLimit limit(4096);
    r = RunCliWith({"labels", dir.File("in.iso"), "--pdf", pdf, "--error-log", dir.File("ErrorLog.txt")});
  }
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("无法写入文件“" + pdf + "”：文件大小超出限制"), std::string::npos) << r.err;
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"in.iso"});
}

// Interrupted while it writes the sheets, the real program ends by the
// signal with no completion message and no PDF, whole or partial.
TEST(LabelsCommandTest, AnInterruptedRunLeavesNoPdfAndNoCompletionMessage) {
  TempDir dir;
  std::string records;
  for (int i = 0; i < 6; ++i) records += Book("Z" + std::to_string(i), "9999");  // some 2,500 sheets
  WriteFile(dir.File("in.iso"), records);
  const std::string pdf = dir.File("out.pdf"), out = dir.File("stdout.txt");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    execl(LUMARIN_CLI_EXE, LUMARIN_CLI_EXE, "labels", dir.File("in.iso").c_str(), "--pdf", pdf.c_str(), "--per-copy",
          "--error-log", dir.File("ErrorLog.txt").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the sheets are being written (the PDF's temporary file is
  // there), or the program has ended.
  auto writing = [&] {
    for (const std::string& name : FolderNames(dir.path()))
      if (name.rfind(".out.pdf.lumarin-tmp-", 0) == 0) return true;
    return false;
  };
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 60000 && !writing(); ++i) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    usleep(1000);
  }
  if (ended != child) {
    kill(child, SIGINT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    GTEST_SKIP() << "the PDF was written before the run could be interrupted";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(ReadFile(out), "");
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"in.iso", "stdout.txt"}));
}
