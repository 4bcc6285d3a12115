// A database that cannot be written -- a read-only file, or a file in a
// read-only folder as on a read-only mount: the jobs that only read work and
// leave nothing behind; the jobs that write say so before they start, once,
// and change nothing; once the file is writable again, writing works.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/clock.h"
#include "core/errors.h"
#include "core/text.h"
#include "data/main_data.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

struct Outcome {
  int code = -1;
  std::string out, err;
};

constexpr uid_t kNobody = 65534;

// Runs `program` (a copy of the real lumarin-cli) as a user who cannot write the
// database: the test's own user, or "nobody" when the tests run as root
// (whom file modes do not stop).
Outcome RunProgramAsReader(const std::string& program, const TempDir& dir, std::vector<std::string> args,
                           const std::string& input = "") {
  WriteFile(dir.File("io/in"), input);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(dir.File("io/in").c_str(), O_RDONLY);
    int out = open(dir.File("io/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = open(dir.File("io/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0) _exit(125);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Outcome o;
  int status = 0;
  waitpid(pid, &status, 0);
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = ReadFile(dir.File("io/out"));
  o.err = ReadFile(dir.File("io/err"));
  return o;
}

// The database lives in the folder "db", owned by the user RunAsReader runs
// as, so that making it writable again hands it back to that user.
class ReadOnlyDatabaseTest : public ::testing::Test {
 protected:
  // "nobody" may not reach the build folder: a clone can lie inside a
  // private folder (root's home is mode 0700). The program it runs is a
  // copy in a folder of its own that every user may enter.
  static void SetUpTestSuite() {
    programDir_ = new TempDir;
    chmod(programDir_->path().c_str(), 0755);
    program_ = programDir_->File("lumarin-cli");
    std::filesystem::copy_file(LUMARIN_CLI_EXE, program_);
    chmod(program_.c_str(), 0755);
  }
  static void TearDownTestSuite() {
    delete programDir_;
    programDir_ = nullptr;
  }
  static Outcome RunAsReader(const TempDir& dir, std::vector<std::string> args, const std::string& input = "") {
    return RunProgramAsReader(program_, dir, std::move(args), input);
  }

  void SetUp() override {
    chmod(dir.path().c_str(), 0755);
    ASSERT_EQ(mkdir(dir.File("io").c_str(), 0777), 0);
    chmod(dir.File("io").c_str(), 0777);  // whatever the umask
    ASSERT_EQ(mkdir(dir.File("db").c_str(), 0755), 0);
    {
      FixedClock clock({2026, 3, 4, 5, 6, 7});
      TMainData data(db, clock);
      data.AppendRecordRow(Gbk("围城"), "7-5006-3772-1", 1, "rec");
      data.AddToTally("7-5006-3772-1", 2);
    }
    if (geteuid() == 0) {
      ASSERT_EQ(chown(dir.File("db").c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(chown(db.c_str(), kNobody, kNobody), 0);
    }
    WriteFile(marc, MakeRecord({{"010", "  " + Sf('a', "7-02-000220-X")}}) + "\r\n");
    chmod(marc.c_str(), 0644);
  }
  void TearDown() override { chmod(dir.File("db").c_str(), 0755); }

  std::vector<std::string> With(std::vector<std::string> args) {
    args.insert(args.begin(), {"--db", db, "--error-log", dir.File("io/ErrorLog.txt")});
    return args;
  }
  std::vector<std::string> FolderListing() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.File("db"))) names.push_back(e.path().filename());
    return names;
  }

  TempDir dir;
  std::string db = dir.File("db/lumdata.mdb"), marc = dir.File("io/buyer.iso");

 private:
  static inline TempDir* programDir_ = nullptr;
  static inline std::string program_;
};

TEST_F(ReadOnlyDatabaseTest, ReadingJobsWorkAndWritingJobsSayItBeforeTheyStart) {
  struct Layout {
    const char* name;
    mode_t fileMode, folderMode;
  };
  for (const Layout& layout : {Layout{"a read-only file", 0444, 0755}, Layout{"a read-only folder", 0644, 0555}}) {
    SCOPED_TRACE(layout.name);
    chmod(db.c_str(), layout.fileMode);
    chmod(dir.File("db").c_str(), layout.folderMode);
    const std::string bytes = ReadFile(db);

    Outcome o = RunAsReader(dir, With({"tally", "list"}));
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "序号\tISBN\t采购数量\t时间\n1\t7-5006-3772-1\t2\t2026-03-04 05:06:07\n");
    o = RunAsReader(dir, With({"tally", "export", dir.File("io/tally.txt"), "--with-copies"}));
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(ReadFile(dir.File("io/tally.txt")), "7-5006-3772-1 2\r\n");
    o = RunAsReader(dir, With({"scan", "--mode", "reminder"}), "7500637721\n");
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "围城, 已有\n");

    const std::string readOnly = GbkToUtf8(ErrorDisplayText(DatabaseReadOnlyMessage(db))) + "\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> writers = {
        {{"import-buyer", marc, "--yes"}, ""},
        {{"scan"}, "7500637721\n\n"},
        {{"scan", "--mode", "continuous"}, "7500637721\n"},
        {{"tally", "set", "3"}, ""},
        {{"buyer", "adjust", "1"}, ""},
        {{"tally", "clear"}, ""},
    };
    for (const auto& [args, input] : writers) {
      SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
      o = RunAsReader(dir, With(args), input);
      EXPECT_EQ(o.code, 1);
      EXPECT_EQ(o.err, readOnly);  // said once, before anything else
      EXPECT_EQ(o.out, "");
    }
    EXPECT_EQ(ReadFile(db), bytes);
    EXPECT_EQ(FolderListing(), std::vector<std::string>{"lumdata.mdb"});  // no journal files left behind
  }
  // Writable again: nothing the readers did stands in the writer's way.
  chmod(dir.File("db").c_str(), 0755);
  chmod(db.c_str(), 0644);
  Outcome o = RunAsReader(dir, With({"tally", "set", "5"}));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(RunAsReader(dir, With({"tally", "list"})).out,
            "序号\tISBN\t采购数量\t时间\n1\t7-5006-3772-1\t5\t2026-03-04 05:06:07\n");
}

// A file from before the ISBN keys that cannot be written: the reminder
// mode still matches any form (from keys of its own, made in memory) and
// the file stays as it was.
TEST_F(ReadOnlyDatabaseTest, ConvertAnyWorksOnAnOlderFileThatCannotBeWritten) {
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                           "DROP TRIGGER buyerkey_stale_insert; DROP TRIGGER buyerkey_stale_delete; "
                           "DROP TRIGGER buyerkey_stale_update; DROP TABLE buyerkey; DROP TABLE buyerkeystate; "
                           "PRAGMA journal_mode=DELETE",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  chmod(db.c_str(), 0444);
  chmod(dir.File("db").c_str(), 0555);
  const std::string bytes = ReadFile(db);
  Outcome o = RunAsReader(dir, With({"scan", "--mode", "reminder", "--convert", "any"}),
                          "978-7-5006-3772-1\n7500637721\n9787020002207\n");
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "围城, 已有\n围城, 已有\n9787020002207  没找到！\n");
  EXPECT_EQ(ReadFile(db), bytes);
  EXPECT_EQ(FolderListing(), std::vector<std::string>{"lumdata.mdb"});
}

}  // namespace
