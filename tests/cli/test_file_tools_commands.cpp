// lumarin-cli batch-edit, split and merge.
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "core/common.h"
#include "features/batch_edit.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// Runs batch-edit, split and merge on a file of five small records, each told apart by its 001
// field and carrying 905 $f 2. The fixture writes that file and a one-row instruction table for
// 905a with value LIB, saved through the batch-edit library so the rules file is in the format it
// reads; With adds a log path to every run. Tests compare written files, exact messages and exit
// codes, and check that refused runs leave the input and outputs untouched.
std::string Rec(int n) { return MakeRecord({{"001", std::to_string(n)}, {"905", "  " + Sf('f', "2")}}); }

class FileToolsCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n = 1; n <= 5; ++n) five += Rec(n) + "\r\n";
    WriteFile(in, five);
    InstructionTable table;
    table.rows = {{"905a", Gbk("增加"), "", "LIB"}};
    SaveInstructionTable(rules, table);
  }
  std::vector<std::string> With(std::vector<std::string> args) {
    args.insert(args.end(), {"--error-log", dir.File("ErrorLog.txt")});
    return args;
  }
  TempDir dir;
  std::string in = dir.File("in.iso"), out = dir.File("out.iso"), rules = dir.File("rules.txt"), five;
};

}  // namespace

TEST_F(FileToolsCommandTest, BatchEditPrintsTheLastRangeWhenRenumbering) {
  // With --renumber the first record's 905 gets $a LIB ahead of its $f and a $b range L0001-02;
  // the fifth ends at L0009-010, two numbers per record, and that last range is printed.
  CliResult r = RunCliWith(With({"batch-edit", in, out, "--rules", rules, "--renumber", "L0001"}));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "MARC文件批量修改完成！\n\n共5条\nL0009-010\n");
  const std::string written = ReadFile(out);
  EXPECT_NE(written.find(Sf('a', "LIB") + Sf('b', "L0001-02") + Sf('f', "2")), std::string::npos);

  // Without --renumber no range line is printed.
  r = RunCliWith(With({"batch-edit", in, out, "--rules", rules}));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "MARC文件批量修改完成！\n\n共5条\n");
}

TEST_F(FileToolsCommandTest, BatchEditRefusals) {
  // A rules file in another layout is rejected with a message naming the file.
  WriteFile(dir.File("old.txt"), "3,2\r\ncw 0,48\r\n0,1,200a\r\n");
  struct {
    std::vector<std::string> args;
    int code;
    const char* errStart;
  } cases[] = {
      {{"batch-edit", dir.File("none.iso"), out, "--rules", rules}, 1, "请指定原始MARC文件。"},
      {{"batch-edit", in, in, "--rules", rules}, 1, "修改后的文件不能是原始MARC文件"},
      {{"batch-edit", in, out, "--rules", dir.File("old.txt")}, 1, "文件“"},
      {{"batch-edit", in, out, "--rules", dir.File("none.txt")}, 1, "无法打开文件"},
      {{"batch-edit", in, out}, 2, ""},
  };
  // An empty errStart always matches, so the exit-2 case checks only the code.
  for (const auto& c : cases) {
    CliResult r = RunCliWith(With(c.args));
    EXPECT_EQ(r.code, c.code) << c.args[1];
    EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
  }
  EXPECT_EQ(ReadFile(in), five);
  EXPECT_FALSE(FileExists(out));
}

TEST_F(FileToolsCommandTest, SplitInBothModes) {
  CliResult r = RunCliWith(With({"split", in, out, "--per", "2"}));
  EXPECT_EQ(r.code, 0) << r.err;
  // With --per 2 parts are numbered from 0 after the output's stem, so five records give out0,
  // out1 and out2, the last holding record 5 alone.
  EXPECT_EQ(ReadFile(dir.File("out0.iso")), Rec(1) + "\r\n" + Rec(2) + "\r\n");
  EXPECT_EQ(ReadFile(dir.File("out2.iso")), Rec(5) + "\r\n");
  r = RunCliWith(With({"split", in, dir.File("even.iso"), "--files", "2"}));
  // With --files 2 the first part takes the odd record: three, then two.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.File("even0.iso")), Rec(1) + "\r\n" + Rec(2) + "\r\n" + Rec(3) + "\r\n");
  EXPECT_EQ(ReadFile(dir.File("even1.iso")), Rec(4) + "\r\n" + Rec(5) + "\r\n");
}

TEST_F(FileToolsCommandTest, ASplitIntoExistingPartsAsksAndAppendsOnlyWithYes) {
  ASSERT_EQ(RunCliWith(With({"split", in, out, "--per", "3"})).code, 0);
  const std::string first = Rec(1) + "\r\n" + Rec(2) + "\r\n" + Rec(3) + "\r\n";
  // Both parts from the first run exist, so the second run is refused with exit 1, the prompt is
  // printed with the answer no, and nothing is written.
  CliResult r = RunCliWith(With({"split", in, out, "--per", "3"}));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "分割后的文件“" + dir.File("out0.iso") +
                       "”等2个文件已经存在，分割出的记录将追加在它们的末尾。\n\n是否继续分割？\n-> no\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(dir.File("out0.iso")), first);
  r = RunCliWith(With({"split", in, out, "--per", "3", "--yes"}));
  EXPECT_EQ(r.code, 0) << r.err;
  // With --yes each part gets the same records again at its end.
  EXPECT_EQ(ReadFile(dir.File("out0.iso")), first + first);
  EXPECT_EQ(ReadFile(dir.File("out1.iso")), Rec(4) + "\r\n" + Rec(5) + "\r\n" + Rec(4) + "\r\n" + Rec(5) + "\r\n");
}

TEST_F(FileToolsCommandTest, SplitRefusals) {
  struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"split", in, out, "--per", "5"}, 1, "请指定正确的分割数！\n"},
      {{"split", in, out, "--files", "1"}, 1, "请指定正确的分割数！\n"},
      {{"split", in, out}, 1, "请指定正确的分割数！\n"},
      {{"split", dir.File("none.iso"), out, "--per", "2"}, 1, "请指定需要分割的MARC文件\n"},
      {{"split", in, out, "--per", "2", "--files", "2"}, 2, ""},
      {{"split", in, out, "--per", "two"}, 2, ""},
  };
  // A --per equal to the record count, a single file, or no count at all are input errors; giving
  // both --per and --files, or a non-number, is a command-line error.
  for (const auto& c : cases) {
    CliResult r = RunCliWith(With(c.args));
    EXPECT_EQ(r.code, c.code) << r.err;
    if (!c.err.empty()) EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(FileExists(dir.File("out0.iso")));
}

TEST_F(FileToolsCommandTest, MergeJoinsInOrderAndRefusesToOverwriteAnInput) {
  WriteFile(dir.File("a.iso"), "a\n");
  // The output comes first, then the inputs in order, and an input may be named twice; the lone
  // "a\n" line ends in CRLF in the result.
  CliResult r = RunCliWith(With({"merge", out, in, dir.File("a.iso"), in}));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "合并完成！\n");
  EXPECT_EQ(ReadFile(out), five + "a\r\n" + five);
  // Naming an input as the output is refused and leaves that file as it was.
  r = RunCliWith(With({"merge", in, dir.File("a.iso"), in}));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(ReadFile(in), five);
  // An output with no inputs is an input error.
  r = RunCliWith(With({"merge", out}));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "请选择要合并的MARC文件\n");
}
