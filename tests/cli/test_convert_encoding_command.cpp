// lumarin-cli convert-encoding: the page's job from the command line.
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "core/common.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// Each test gets a fresh scratch folder holding the input, output and error log paths.
class ConvertEncodingCommandTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string in = dir.File("in.iso"), out = dir.File("out.iso"), log = dir.File("ErrorLog.txt");
};

}  // namespace

// A GBK record is converted to UTF-8 and back, and the title's bytes are found in each result. A
// title with an emoji, which GBK lacks, then exits 1 with the page's refusal and no stdout. With
// --replace it exits 0, reports the count and record, and writes 〓 in place of the character.
TEST_F(ConvertEncodingCommandTest, ConvertsBothWaysAndRefusesWhatGbkLacksUnlessAskedToReplace) {
  const std::string gbk = MakeRecord({{"200", "1 " + Sf('a', Gbk("红楼梦"))}});
  WriteFile(in, gbk + "\r\n");
  CliResult r = RunCliWith({"convert-encoding", in, out, "--to", "utf-8", "--error-log", log});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "MARC文件编码转换完成！\n\n共1条记录，已转换为UTF-8。\n");
  EXPECT_NE(ReadFile(out).find("红楼梦"), std::string::npos);
  r = RunCliWith({"convert-encoding", out, dir.File("back.iso"), "--to", "GBK", "--error-log", log});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(ReadFile(dir.File("back.iso")).find(Gbk("红楼梦")), std::string::npos);

  WriteFile(in, MakeRecord({{"200", "1 " + Sf('a', "红楼梦😀")}}) + "\r\n");
  r = RunCliWith({"convert-encoding", in, out, "--to", "gbk", "--error-log", log});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "无法转换为GBK：1个字符GBK中没有（第1条记录）。\n\n"
            "没有写出转换后的MARC文件。可选择“无法转换的字符用替代符写出”后再转换。\n");
  EXPECT_EQ(r.out, "");
  r = RunCliWith({"convert-encoding", in, out, "--to", "gbk", "--replace", "--error-log", log});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "MARC文件编码转换完成！\n\n共1条记录，已转换为GBK。\n\n1个字符GBK中没有（第1条记录），已写成替代符“〓”。\n");
  EXPECT_NE(ReadFile(out).find(Gbk("红楼梦〓")), std::string::npos);
}

// A missing --to, an unknown encoding and "auto" each exit 2 with a message on stderr, and no
// output file is made. Naming the input as its own output is a refusal instead: exit 1 with the
// page's message.
TEST_F(ConvertEncodingCommandTest, AMissingOrUnknownTargetIsAWrongCommandLine) {
  WriteFile(in, MakeRecord({{"200", "1 " + Sf('a', "T")}}) + "\r\n");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"convert-encoding", in, out},
                                               {"convert-encoding", in, out, "--to", "latin1"},
                                               {"convert-encoding", in, out, "--to", "auto"}}) {
    CliResult r = RunCliWith(args);
    EXPECT_EQ(r.code, 2) << args.back();
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_FALSE(FileExists(out));
  CliResult r = RunCliWith({"convert-encoding", in, in, "--to", "utf-8"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "转换后的MARC文件不能是原始MARC文件，请另指定一个文件。\n");
}
