// lumarin-cli labels: the label sheets as PDF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "cli_harness.h"
#include "core/common.h"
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
