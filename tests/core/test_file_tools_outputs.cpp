// Batch modification, split, merge and the label PDF never write onto their
// input, the local database or the error log, by whatever name the file is
// given; a refused job leaves every file as it was and makes no new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "core/common.h"
#include "features/batch_edit.h"
#include "features/spine_labels.h"
#include "features/split_merge.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// Every file of the folder with its bytes (symbolic links as their target).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // A std::map compares equal only when the same names hold the same contents, so any file a job
  // adds, removes or rewrites makes two snapshots differ, whatever order the directory lists them
  // in.
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    files[name] = e.is_symlink() ? "-> " + std::filesystem::read_symlink(e.path()).string() : ReadFile(e.path());
  }
  return files;
}

class FileToolOutputs : public ::testing::Test {
 protected:
  FileToolOutputs() {
    // Names ending in "0.iso", so that each is also part 0 of a split.
    tc.ctx.databasePath = dir.File("db0.iso");
    tc.ctx.errorLogPath = dir.File("log0.iso");
    // The input holds two records, each followed by CR LF, so a split with one record per file
    // gives exactly two parts.
    WriteFile(input, MakeRecord({{"001", "1"}}) + "\r\n" + MakeRecord({{"001", "2"}}) + "\r\n");
    WriteFile(tc.ctx.databasePath, "database bytes");
    WriteFile(tc.ctx.errorLogPath, "log bytes");
    // The "-wal" name beside the database is where SQLite keeps its write-ahead journal, so the
    // jobs must refuse it as well as the database itself.
    WriteFile(dir.File("db0.iso-wal"), "journal bytes");
    // The hard link and the symbolic link give the input two more names for the same bytes, so a
    // check that compared path strings alone would let them through.
    std::filesystem::create_hard_link(input, dir.File("hard0.iso"));
    std::filesystem::create_symlink(input, dir.File("sym0.iso"));
  }

  // Runs one job whose output (for the split: whose part 0) is `target`.
  using Job = std::function<JobOutcome(const std::string& target)>;
  // The lambdas capture the fixture by reference, so every job reads the fixture's current `input`
  // and `tc`.
  std::map<std::string, Job> Jobs() {
    return {
        {"batch-edit",
         [&](const std::string& target) {
           BatchEditSettings s;
           s.sourceFile = input;
           s.outputFile = target;
           s.rows = {{"200", Gbk("增加"), "1", Gbk("■a书名")}};
           return RunBatchEdit(tc.ctx, s);
         }},
        {"split",
         [&](const std::string& target) {
           SplitSettings s;
           s.inputFile = input;
           // With one record per file and the two records in the input, part 0 holds record 1 and
           // part 1 holds record 2.
           s.shownCount = 2;
           s.mode = SplitMode::RecordsPerFile;
           s.perFileText = "1";
           // Drops the trailing "0.iso" and adds ".iso": for target "dir/db0.iso" the output name
           // is "dir/db.iso", whose part 0 is "dir/db0.iso", the file the case aims at.
           s.outputName = target.substr(0, target.size() - 5) + ".iso";
           return RunSplit(tc.ctx, s);
         }},
        {"merge",
         [&](const std::string& target) {
           // The input is the only file merged, so an output on it or on either link to it clashes
           // with that input.
           MergeSettings s{{input}, target};
           return RunMerge(tc.ctx, s);
         }},
        {"label-pdf", [&](const std::string& target) { return CheckLabelPdf(tc.ctx, input, target); }},
    };
  }

  TempDir dir;
  TestContext tc{dir.path()};
  std::string input = dir.File("in0.iso");
};

}  // namespace

TEST_F(FileToolOutputs, AnOutputOnTheInputTheDatabaseOrTheErrorLogIsRefusedAndNothingIsWritten) {
  const struct {
    std::string target;
    const char* why;
  } cases[] = {
      {dir.File("in0.iso"), "the input"},
      {dir.path() + "/./sub/../in0.iso", "the input by another spelling"},
      {dir.File("hard0.iso"), "the input through a hard link"},
      {dir.File("sym0.iso"), "the input through a symbolic link"},
      {dir.File("db0.iso"), "the database"},
      {dir.File("db0.iso-wal"), "the database's journal"},
      {dir.File("log0.iso"), "the error log"},
  };
  // The path "/./sub/../in0.iso" needs "sub" to exist. It is made before the snapshot, so the
  // folder counts as part of the state a refused job must leave unchanged.
  std::filesystem::create_directory(dir.File("sub"));
  const auto before = Snapshot(dir.path());
  for (auto& [name, job] : Jobs()) {
    for (const auto& c : cases) {
      if (name == "split" && c.target.find("-wal") != std::string::npos) continue;  // no part has that name
      SCOPED_TRACE(name + " onto " + c.why);
      // Counting the shell's messages first lets the test require exactly one new message per
      // refusal, with a false result.
      const size_t shown = tc.shell.messages.size();
      EXPECT_EQ(job(c.target), JobOutcome::Refused);
      ASSERT_EQ(tc.shell.messages.size(), shown + 1);
      EXPECT_FALSE(tc.shell.messages.back().result);
      // Checked after each job, so a file written by a refused job is caught at the job and target
      // that wrote it.
      EXPECT_EQ(Snapshot(dir.path()), before);
    }
  }
  // After all the refusals the shell's busy count is back at zero, so no refused job left it
  // raised.
  EXPECT_EQ(tc.shell.busyDepth, 0);
}

TEST_F(FileToolOutputs, TheMessagesNameWhatTheOutputWouldHaveHit) {
  const struct {
    std::string job, target, message;
  } cases[] = {
      {"batch-edit", dir.File("hard0.iso"), "修改后的文件不能是原始MARC文件，请另指定一个文件。"},
      {"batch-edit", dir.File("db0.iso"),
       "输出文件“" + dir.File("db0.iso") + "”不能是本系统的数据库文件，请另选一个文件。"},
      {"batch-edit", dir.File("log0.iso"),
       "输出文件“" + dir.File("log0.iso") + "”不能是错误日志文件，请另选一个文件。"},
      {"split", dir.File("hard0.iso"),
       "分割后的文件“" + dir.File("hard0.iso") + "”是要分割的MARC文件、错误日志或本地数据库文件，请另指定存放文件名。"},
      {"split", dir.File("db0.iso"),
       "分割后的文件“" + dir.File("db0.iso") + "”是要分割的MARC文件、错误日志或本地数据库文件，请另指定存放文件名。"},
      {"merge", dir.File("sym0.iso"), "合并后的MARC文件不能是要合并的文件之一，请另指定一个文件。"},
      {"merge", dir.File("log0.iso"), "输出文件“" + dir.File("log0.iso") + "”不能是错误日志文件，请另选一个文件。"},
      {"label-pdf", dir.File("hard0.iso"), "PDF文件不能是书标的MARC文件，请另选一个文件。"},
      {"label-pdf", dir.File("db0.iso"),
       "输出文件“" + dir.File("db0.iso") + "”不能是本系统的数据库文件，请另选一个文件。"},
  };
  auto jobs = Jobs();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job + " onto " + c.target);
    EXPECT_EQ(jobs[c.job](c.target), JobOutcome::Refused);
    // The database and error-log messages quote the full output path between “ and ”. The messages
    // about the input name no path.
    EXPECT_EQ(tc.shell.LastText(), c.message);
  }
}

TEST_F(FileToolOutputs, AnotherFileIsWritten) {
  for (auto& [name, job] : Jobs()) {
    SCOPED_TRACE(name);
    // Every target ends in "0.iso", so the split's parts become "split-out0.iso" and
    // "split-out1.iso".
    EXPECT_EQ(job(dir.File(name + "-out0.iso")), JobOutcome::Done);
  }
  EXPECT_TRUE(FileExists(dir.File("batch-edit-out0.iso")));
  EXPECT_EQ(ReadFile(dir.File("split-out0.iso")), MakeRecord({{"001", "1"}}) + "\r\n");
  EXPECT_EQ(ReadFile(dir.File("split-out1.iso")), MakeRecord({{"001", "2"}}) + "\r\n");
  // Merging a single input reproduces it byte for byte.
  EXPECT_EQ(ReadFile(dir.File("merge-out0.iso")), ReadFile(input));
}
