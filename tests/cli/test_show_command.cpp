// lumarin-cli show: the position line, then the record as the grid shows it.
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "core/common.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

class ShowCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fields are written as 200, 001, 010, 200. The listing shows them by tag, with the two
    // 200 fields kept in their written order.
    first = MakeRecord({{"200", "1 " + Sf('a', Gbk("红楼梦")) + Sf('f', Gbk("曹雪芹著"))},
                        {"001", "012345"},
                        {"010", "  " + Sf('a', "7-5006-3772-1") + Sf('d', "CNY20.00")},
                        {"200", "1 " + Sf('a', "Second")}});
    // The 300 data holds a tab and a newline. The tag -01 has no name, so its first column is
    // empty in the listing.
    second = MakeRecord({{"300", "  " + Sf('a', "tab\there\nline")}, {"-01", "x"}});
    WriteFile(in, first + "\r\n" + second + "\r\n");
  }
  TempDir dir;
  // These use dir, which is declared above them and so is built first.
  std::string in = dir.File("in.iso"), log = dir.File("ErrorLog.txt");
  std::string first, second;
  // What show says first of these GBK records.
  const std::string detected = "编码：GBK（按内容判断）\n格式：CNMARC/UNIMARC\n";
};

}  // namespace

TEST_F(ShowCommandTest, PrintsThePositionAndOneRowALine) {
  CliResult r = RunCliWith({"show", in, "--error-log", log});
  EXPECT_EQ(r.code, 0) << r.err;
  // The first row is three tabs and the 24-byte leader. Each field row is name, tag, indicators
  // (empty for 001), then data, with every subfield delimiter shown as ■.
  EXPECT_EQ(r.out, detected +
                       "记录：1/2\n"
                       "\t\t\t" +
                       first.substr(0, 24) +
                       "\n"
                       "记录标识号\t001\t\t012345\n"
                       "ISBN号\t010\t  \t■a7-5006-3772-1■dCNY20.00\n"
                       "题名与责任者\t200\t1 \t■a红楼梦■f曹雪芹著\n"
                       "题名与责任者\t200\t1 \t■aSecond\n");
  EXPECT_EQ(r.err, "");

  // Control bytes in a field never break the line or the columns.
  r = RunCliWith({"show", in, "--record", "2", "--error-log", log});
  EXPECT_EQ(r.code, 0) << r.err;
  // The tab and newline in the 300 data print as ␉ and ␊, so the field stays on one row.
  EXPECT_EQ(r.out, detected + "记录：2/2\n\t\t\t" + second.substr(0, 24) +
                       "\n\t-01\t\tx\n一般附注\t300\t  \t■atab␉here␊line\n");
}

TEST_F(ShowCommandTest, RefusalsAndAFileWithoutRecords) {
  struct {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  } cases[] = {
      {{"show", dir.File("missing.iso")}, 1, "", "找不到ISO文件：" + dir.File("missing.iso") + "\n"},
      {{"show", dir.path()}, 1, "", "找不到ISO文件：" + dir.path() + "\n"},
      {{"show", in, "--record", "3"}, 1, "", "没有第3条记录：共2条记录。\n"},
  };
  for (const auto& c : cases) {
    CliResult r = RunCliWith(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // Record numbers start at 1. Zero, a negative number and non-digits are usage errors.
  for (const char* bad : {"0", "-1", "x"}) EXPECT_EQ(RunCliWith({"show", in, "--record", bad}).code, 2) << bad;

  std::string empty = dir.File("empty.iso");
  // A file with no records still exits 0. Its encoding line says only ASCII was seen, no format
  // line follows, and the position reads 1/0 even for --record 5.
  WriteFile(empty, "\r\nno records here\r\n");
  CliResult r = RunCliWith({"show", empty, "--record", "5"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "编码：GBK（只有ASCII字符）\n记录：1/0\n");
}

TEST_F(ShowCommandTest, ADamagedEntryPrintsTheRowsReadSoFarAndTakesTheErrorPath) {
  std::string bad = first;
  // 24 + 12 + 3 = 39 skips the leader, the first 12-byte entry and the second entry's 3-byte tag.
  bad.replace(24 + 12 + 3, 4, "0x12");  // the second entry's length
  WriteFile(in, bad);
  CliResult r = RunCliWith({"show", in, "--error-log", log});
  // The error path answers continue, so the run exits 0 after printing the one row read before the
  // damage.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            detected + "记录：1/1\n\t\t\t" + bad.substr(0, 24) + "\n题名与责任者\t200\t1 \t■a红楼梦■f曹雪芹著\n");
  EXPECT_EQ(r.err, "出错了，是否继续处理？ " + in + " 记录：1 -> continue\n");
  EXPECT_NE(ReadFile(log).find("MARC"), std::string::npos);
}

// The error log of a record the grid refuses is never the file shown or the
// database: both are refused before the file is read, and keep their bytes.
TEST_F(ShowCommandTest, TheErrorLogIsNeitherTheFileShownNorTheDatabase) {
  std::string bad = first;
  bad.replace(24 + 12 + 3, 4, "0x12");  // a record the grid refuses: its entry goes to the log
  WriteFile(in, bad + "\r\n");
  const std::string db = dir.File("lumdata.mdb");
  WriteFile(db, "SQLite format 3");
  // Removing the log first proves the MARC entry found at the end was written by this test's last
  // run.
  std::remove(log.c_str());
  const struct {
    std::string log;
    std::string message;
  } cases[] = {
      {in, "错误日志文件“" + in + "”不能是本次处理的输入或输出文件，请另选一个文件。\n"},
      {dir.path() + "/./in.iso",
       "错误日志文件“" + dir.path() + "/./in.iso”不能是本次处理的输入或输出文件，请另选一个文件。\n"},
      {db, "错误日志文件“" + db + "”不能是本系统的数据库文件。\n"},
      {db + "-wal", "错误日志文件“" + db + "-wal”不能是本系统的数据库文件。\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    const CliResult r = RunCliWith({"show", in, "--error-log", c.log, "--db", db});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ReadFile(in), bad + "\r\n");
  EXPECT_EQ(ReadFile(db), "SQLite format 3");
  // A -wal name that was only offered as a log must not be created by the refusal.
  EXPECT_FALSE(FileExists(db + "-wal"));
  // Another log takes the entry.
  const CliResult r = RunCliWith({"show", in, "--error-log", log, "--db", db});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(ReadFile(log).find("MARC"), std::string::npos);
}

// What was detected comes first, as verify says it; --encoding reads the
// file as chosen; a file that mixes encodings names its first records.
TEST_F(ShowCommandTest, SaysTheEncodingAndFormatItDetectedOrWasTold) {
  const std::string gbk = MakeBookRecord("1", "7-5006-3772-1", "半田", "Anon");
  const std::string utf8File = dir.File("utf8.iso"), mixedFile = dir.File("mixed.iso");
  WriteFile(utf8File, Utf8Twin(gbk) + "\r\n");
  WriteFile(mixedFile, gbk + "\r\n" + Utf8Twin(gbk) + "\r\n" + gbk + "\r\n");
  // Returns everything after the first tab-200-tab up to the end of that line: the indicators, a
  // tab and the subfield data. It returns an empty string if there is no 200 row.
  auto titleRow = [](const std::string& out) {
    const size_t at = out.find("\t200\t");
    return at == std::string::npos ? std::string() : out.substr(at + 5, out.find('\n', at) - at - 5);
  };
  const struct {
    std::vector<std::string> args;
    std::string head, title;
  } cases[] = {
      {{"show", utf8File}, "编码：UTF-8（按内容判断）\n格式：CNMARC/UNIMARC\n记录：1/1\n", "1 \t■a半田■fAnon"},
      {{"show", utf8File, "--encoding", "gbk"},
       "编码：GBK（按指定的编码）\n格式：CNMARC/UNIMARC\n记录：1/1\n",
       "1 \t■a鍗婄敯■fAnon"},
      {{"--encoding", "utf-8", "show", utf8File},
       "编码：UTF-8（按指定的编码）\n格式：CNMARC/UNIMARC\n记录：1/1\n",
       "1 \t■a半田■fAnon"},
      {{"show", mixedFile, "--record", "2"},
       "编码：GBK（按内容判断）\n格式：CNMARC/UNIMARC\n文件混用了编码：1条记录是UTF-8，按各自的编码读取（第2条）\n"
       "声明的编码与内容不符：2条记录（第1、3条）\n记录：2/3\n",
       "1 \t■a半田■fAnon"},
  };
  // Reading the UTF-8 twin as GBK garbles the title but still exits 0. In the mixed file, record 2
  // is read as UTF-8 although the file as a whole is detected as GBK.
  for (const auto& c : cases) {
    // args[1] is the file name, or utf-8 where the option comes first; it only labels the trace.
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--error-log", log});
    const CliResult r = RunCliWith(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, c.head.size()), c.head);
    EXPECT_EQ(titleRow(r.out), c.title);
    EXPECT_EQ(r.err, "");
  }
}
