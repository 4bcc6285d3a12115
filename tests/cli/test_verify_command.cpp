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
  EXPECT_EQ(r.out, "检查完成！\n\n共2条记录，没有发现损坏。\n\n编码：GBK（只有ASCII字符）\n格式：CNMARC/UNIMARC\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(VerifyCommandTest, EachDamagedPlaceIsListedWithItsOffsetAndTheRunExitsOne) {
  const std::string r1 = Good(1), r2 = Good(2);
  const std::string garbage = "GARBAGE-GARBAGE!";
  const size_t kept = r1.size() - 11;  // cut inside the data: the directory is whole
  const std::string bytes = r1 + "\r\n" + garbage + "\r\n" + r2 + "\r\n" + r1.substr(0, kept);
  WriteFile(file, bytes);
  const size_t garbageAt = r1.size() + 2, r2At = garbageAt + garbage.size() + 2, lastAt = r2At + r2.size() + 2;
  CliResult r = RunCliWith({"verify", file, "--error-log", log});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "检查完成！\n\n共3条记录，发现2处损坏。\n\n编码：GBK（只有ASCII字符）\n格式：CNMARC/UNIMARC\n" +  //
                       std::to_string(garbageAt) + "\t第1条记录之后有16字节不属于任何记录\t跳过这16字节，从偏移" +   //
                       std::to_string(r2At) + "处的记录接着读\n" +                                                   //
                       std::to_string(lastAt) + "\t第3条记录头标声明长" + std::to_string(r1.size()) +                //
                       "字节，文件在记录中间结束，缺少" + std::to_string(r1.size() - kept) +                         //
                       "字节\t缺少的" + std::to_string(r1.size() - kept) +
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

// A record that a reading job refuses (its error path, "出错了，是否继续处理？")
// makes `verify` exit 1 with the record's offset; damage no job refuses
// leaves the file clean.
TEST_F(VerifyCommandTest, AFileIsCleanExactlyWhenNoReadingJobRefusesARecord) {
  const std::string good = Good(2);
  auto damaged = [&](size_t at, const std::string& bytes) {
    return std::string(good).replace(at, bytes.size(), bytes);
  };
  struct Case {
    const char* what;
    std::string record;
    bool isbnListRefuses, showRefuses;
  } cases[] = {
      {"base address 0X2A5", damaged(12, "0X2A5"), true, false},
      {"a letter in the directory", damaged(24 + 12 + 4, "A"), false, true},
      {"a letter in a tag", damaged(24 + 12, "0X0"), false, false},
      {"a good record", good, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string first = Good(1);
    WriteFile(file, first + "\r\n" + c.record + "\r\n" + Good(3) + "\r\n");
    const CliResult list =
        RunCliWith({"isbn-list", file, dir.File("isbn.txt"), "--error-log", log, "--on-error", "cancel"});
    const CliResult show = RunCliWith({"show", file, "--record", "2", "--error-log", log});
    const bool listRefused = list.err.find("出错了，是否继续处理？") != std::string::npos;
    const bool showRefused = show.err.find("出错了，是否继续处理？") != std::string::npos;
    EXPECT_EQ(listRefused, c.isbnListRefuses) << list.err;
    EXPECT_EQ(showRefused, c.showRefuses) << show.err;

    const CliResult verify = RunCliWith({"verify", file, "--error-log", log});
    EXPECT_EQ(verify.code, listRefused || showRefused ? 1 : 0) << verify.out;
    if (verify.code == 1) {
      EXPECT_NE(verify.out.find("\n" + std::to_string(first.size() + 2) + "\t第2条记录"), std::string::npos)
          << verify.out;
    } else {
      EXPECT_NE(verify.out.find("没有发现损坏"), std::string::npos) << verify.out;
    }
  }
}

// What verify says of a file's encoding: detected, chosen with --encoding
// (before or after the command name), and a file that mixes encodings or
// declares one and holds another, by its first record numbers.
TEST_F(VerifyCommandTest, SaysWhichEncodingItReadAndWhereAFileMixesThem) {
  BookGenerator books(11);
  std::string mixed, twins;
  for (int n = 1; n <= 8; ++n) {
    const std::string gbk = books.Next(n);
    mixed += (n == 3 || n == 7 ? Utf8Twin(gbk) : gbk) + "\r\n";
    twins += Utf8Twin(gbk) + "\r\n";
  }
  const struct {
    std::string bytes;
    std::vector<std::string> options;
    std::string lines;
  } cases[] = {
      {twins, {}, "编码：UTF-8（按内容判断）\n格式：CNMARC/UNIMARC\n"},
      {twins, {"--encoding", "gbk"}, "编码：GBK（按指定的编码）\n格式：CNMARC/UNIMARC\n"},
      {mixed,
       {},
       "编码：GBK（按内容判断）\n格式：CNMARC/UNIMARC\n"
       "文件混用了编码：2条记录是UTF-8，按各自的编码读取（第3、7条）\n"
       "声明的编码与内容不符：6条记录（第1、2、4、5、6条等）\n"},
  };
  for (const auto& c : cases) {
    WriteFile(file, c.bytes);
    for (bool optionsFirst : {false, true}) {
      std::vector<std::string> args = {"verify", file};
      args.insert(optionsFirst ? args.begin() : args.end(), c.options.begin(), c.options.end());
      CliResult r = RunCliWith(args);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out, "检查完成！\n\n共8条记录，没有发现损坏。\n\n" + c.lines);
    }
  }
  EXPECT_EQ(RunCliWith({"verify", file, "--encoding", "latin1"}).code, 2);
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
