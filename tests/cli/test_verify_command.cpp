// lumarin-cli verify: the damage report of a record file, and the warning
// that every other command gives after reading a damaged file.
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "core/common.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

class VerifyCommandTest : public ::testing::Test {
 protected:
  std::string Good(int n) {
    return MakeRecord({{"001", "R" + std::to_string(n)}, {"010", "  " + Sf('a', "7-5006-3772-1")}});
  }
  TempDir dir;
  std::string file = dir.File("supplier.iso"), log = dir.File("ErrorLog.txt");
};

TEST_F(VerifyCommandTest, ACleanFileExitsZeroWithItsRecordCount) {
  WriteFile(file, Good(1) + "\r\n" + Good(2) + "\r\n");
  CliResult r = RunCliWith({"verify", file, "--error-log", log});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "检查完成！\n\n共2条记录，没有发现损坏。\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(VerifyCommandTest, EachDamagedPlaceIsListedWithItsOffsetAndTheRunExitsOne) {
  const std::string r1 = Good(1), r2 = Good(2);
  const std::string garbage = "GARBAGE-GARBAGE!";
  const std::string bytes = r1 + "\r\n" + garbage + "\r\n" + r2 + "\r\n" + r1.substr(0, 30);
  WriteFile(file, bytes);
  const size_t garbageAt = r1.size() + 2, r2At = garbageAt + garbage.size() + 2, lastAt = r2At + r2.size() + 2;
  CliResult r = RunCliWith({"verify", file, "--error-log", log});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "检查完成！\n\n共3条记录，发现2处损坏。\n" +                                                     //
                       std::to_string(garbageAt) + "\t第1条记录之后有16字节不属于任何记录\t跳过这16字节，从偏移" +  //
                       std::to_string(r2At) + "处的记录接着读\n" +                                                  //
                       std::to_string(lastAt) + "\t第3条记录头标声明长" + std::to_string(r1.size()) +               //
                       "字节，文件在记录中间结束，缺少" + std::to_string(r1.size() - 30) +                          //
                       "字节\t缺少的" + std::to_string(r1.size() - 30) +
                       "字节以空格补足，作为第3条记录交出，读取到此结束\n");
  EXPECT_EQ(ReadFile(file), bytes);  // nothing written anywhere
  EXPECT_FALSE(FileExists(log));
}

TEST_F(VerifyCommandTest, AMissingFileIsRefusedAndAWrongCommandLineIsAUsageError) {
  CliResult missing = RunCliWith({"verify", dir.File("none.iso")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "请指定MARC文件。\n");
  EXPECT_EQ(RunCliWith({"verify"}).code, 2);
}

// Any job that reads a damaged file says so on stderr after its completion
// message, which stays as it was.
TEST_F(VerifyCommandTest, OtherCommandsWarnOnStderrAfterReadingADamagedFile) {
  WriteFile(file, "\r\n" + Good(1));
  CliResult r = RunCliWith({"isbn-list", file, dir.File("out.txt"), "--error-log", log});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "ISBN输出完成！\n\n共0条\n");
  EXPECT_EQ(r.err.rfind("文件中有1处损坏", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
}

}  // namespace
