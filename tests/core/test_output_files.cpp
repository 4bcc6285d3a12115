// Output files: temporary names of their own, the old file kept on a failed
// run, appended files cut back to whole records, the output rule, and the
// clean-up on termination.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "core/common.h"
#include "core/output_rule.h"
#include "core/pending_files.h"
#include "sheet/workbook_files.h"
#include "support/file_size_limit.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// Looks for the ".lumarin-tmp-" marker anywhere in an entry name, so any leftover temporary file
// in the folder is caught, whatever target it belonged to.
bool HasTempFile(const std::string& dir) {
  for (const std::string& n : FolderNames(dir))
    if (n.find(".lumarin-tmp-") != std::string::npos) return true;
  return false;
}

}  // namespace

// Each OutputFile creates its own temporary file when it is constructed, and whichever Commit runs
// last decides what the target holds.
TEST(OutputFileTest, TwoOutputsOnOneTargetNeverShareATemporaryFile) {
  TempDir dir;
  const std::string target = dir.File("list.txt");
  OutputFile first(target), second(target);
  EXPECT_NE(first.tempPath(), second.tempPath());
  for (const OutputFile* out : {&first, &second}) {
    // rfind at position 0 is a prefix test: the temporary file sits beside the target, under a
    // dotted name made from the target's name plus the marker.
    EXPECT_EQ(out->tempPath().rfind(dir.path() + "/.list.txt.lumarin-tmp-", 0), 0u) << out->tempPath();
    EXPECT_TRUE(FileExists(out->tempPath()));
  }
  first.WriteLine("first");
  second.WriteLine("second");
  first.Commit();
  EXPECT_EQ(ReadFile(target), "first\r\n");
  // The second temporary file is still there after the first commit, and it then replaces the
  // first file's contents.
  second.Commit();
  EXPECT_EQ(ReadFile(target), "second\r\n");
  EXPECT_FALSE(HasTempFile(dir.path()));
}

TEST(OutputFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const std::string target = dir.File("out.iso");
  WriteFile(target, "old contents\r\n");
  std::string message;
  {
    // 1000 lines of 100 bytes plus CR LF come to 102000 bytes, far past the 4096-byte limit. The
    // write fails before Commit is reached, and the limit is lifted again when this block ends.
    FileSizeLimit limit(4096);
    try {
      OutputFile out(target);
      for (int i = 0; i < 1000; ++i) out.WriteLine(std::string(100, 'x'));
      out.Commit();
    } catch (const EWriteError& e) {
      message = GbkToUtf8(e.what());
      // err() carries the errno of the failed write; EFBIG is what a write past the file size
      // limit fails with.
      EXPECT_EQ(e.err(), EFBIG);
    }
  }
  // The message names the target, not the temporary file that actually failed.
  EXPECT_NE(message.find("无法写入文件“" + target + "”：文件大小超出限制"), std::string::npos) << message;
  EXPECT_EQ(ReadFile(target), "old contents\r\n");
  EXPECT_FALSE(HasTempFile(dir.path()));
}

TEST(OutputFileTest, ANewFileGetsTheUsualPermissionsAndAnOldOneKeepsItsOwn) {
  TempDir dir;
  // With umask 022 a new file gets 0666 & ~022 = 0644. The old mask is put back before the ASSERTs
  // below, which could otherwise return early with the mask still changed.
  const mode_t mask = umask(022);
  {
    OutputFile out(dir.File("new.txt"));
    out.Commit();
  }
  WriteFile(dir.File("old.txt"), "x");
  chmod(dir.File("old.txt").c_str(), 0640);
  {
    OutputFile out(dir.File("old.txt"));
    out.Commit();
  }
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(dir.File("new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(dir.File("old.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(OutputFileTest, ATargetThatIsALinkIsWrittenThroughTheLink) {
  TempDir dir;
  WriteFile(dir.File("real.txt"), "old\r\n");
  ASSERT_EQ(symlink("real.txt", dir.File("link.txt").c_str()), 0);
  OutputFile out(dir.File("link.txt"));
  out.WriteLine("new");
  out.Commit();
  struct stat st {};
  // lstat does not follow the link, so it shows that the link itself survived while real.txt got
  // the new contents.
  ASSERT_EQ(lstat(dir.File("link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(dir.File("real.txt")), "new\r\n");
}

// A record that does not fit is cut back: the file holds what it held
// before plus whole records, and the message counts them.
TEST(LineAppenderTest, AFailedWriteCutsTheFileBackToItsLastWholeRecord) {
  struct Case {
    const char* name;
    std::string before;  // the file's contents before the run ("" = no file)
    rlim_t limit;
    int flushEvery;  // records between flushes
  };
  // Each record takes 99 bytes. With limit 1000, ten records (990 bytes) fit and an eleventh would
  // need 1089. With "line\r\n" and limit 2500, (2500 - 6) / 99 leaves room for at most 25. With
  // "abc" and limit 30, even 3 + 2 + 99 = 104 bytes is too much for the first record.
  const Case cases[] = {
      {"new file, flushed per record", "", 1000, 1},
      {"new file, buffered", "", 1000, 1000},
      {"unended last line, first record does not fit", "abc", 30, 1},
      {"ended file, buffered", "line\r\n", 2500, 7},
  };
  // 97 characters plus CR LF give the 99-byte stride used below.
  const std::string record(97, 'r');  // 99 bytes with its CR LF
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("out.iso");
    // An empty "before" means no file is written, so the appender has to create it.
    if (!c.before.empty()) WriteFile(path, c.before);
    std::string message;
    int64_t appended = 0;
    {
      FileSizeLimit limit(c.limit);
      LineAppender out(path);
      try {
        for (int i = 0; i < 100; ++i) {
          out.Append(record);
          ++appended;
          // A flushEvery of 1000 never flushes within 100 records, so that case fails only at
          // Close, with everything still buffered.
          if (appended % c.flushEvery == 0) out.Flush();
        }
        out.Close();
      } catch (const EWriteError& e) {
        message = GbkToUtf8(e.what());
      }
      // records() may lag behind appended because records that were buffered but never written
      // whole are not counted.
      EXPECT_LE(out.records(), appended);
    }
    // 100 records are 9900 bytes, more than any case's limit, so every case must end in an
    // EWriteError.
    ASSERT_FALSE(message.empty());
    const std::string after = ReadFile(path);
    ASSERT_GE(after.size(), c.before.size());
    EXPECT_EQ(after.substr(0, c.before.size()), c.before);
    std::string rest = after.substr(c.before.size());
    // When the old file did not end its last line, a CR LF comes before the first new record. It
    // is taken off here so that the rest can be counted in whole records.
    if (!c.before.empty() && c.before.back() != '\n' && !rest.empty()) {
      ASSERT_EQ(rest.substr(0, 2), "\r\n");
      rest = rest.substr(2);
    }
    // A remainder that is not a multiple of 99 would mean a partial record was left in the file.
    ASSERT_EQ(rest.size() % (record.size() + 2), 0u) << rest.size();
    const size_t whole = rest.size() / (record.size() + 2);
    for (size_t i = 0; i < whole; ++i) EXPECT_EQ(rest.substr(i * 99, 99), record + "\r\n");
    EXPECT_NE(message.find("文件大小超出限制"), std::string::npos) << message;
    // The count in the message has to agree with the number of records actually in the file.
    EXPECT_NE(message.find("完整记录共" + std::to_string(whole) + "条"), std::string::npos) << message;
  }
}

TEST(LineAppenderTest, AppendLineLeavesTheFileAsItWasWhenTheLineDoesNotFit) {
  TempDir dir;
  const std::string path = dir.File("ErrorLog.txt");
  WriteFile(path, "entry");
  {
    FileSizeLimit limit(20);
    // "entry" plus 64 bytes plus CR LF is 71 bytes, over the 20-byte limit. Nothing is added, not
    // even a line end for the unended "entry".
    EXPECT_THROW(AppendLine(path, std::string(64, 'e')), EWriteError);
  }
  EXPECT_EQ(ReadFile(path), "entry");
}

TEST(LineAppenderTest, AFifoIsRefusedInsteadOfWaitedOn) {
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Opening a FIFO for writing with no reader would block until one appears. Both AppendLine and
  // OutputFile throw instead.
  EXPECT_THROW(AppendLine(fifo, "x"), EInOutError);
  // The braces build a temporary, so the constructor runs inside EXPECT_THROW.
  EXPECT_THROW(OutputFile{fifo}, EInOutError);
}

TEST(OutputRuleTest, EveryOutputIsCheckedAgainstInputsDatabaseLogAndKind) {
  TempDir dir;
  TestContext t(dir.path());
  const std::string in = dir.File("in.iso"), out = dir.File("out.iso");
  WriteFile(in, "records");
  WriteFile(t.ctx.databasePath, "db");
  ASSERT_EQ(symlink(in.c_str(), dir.File("in-link.iso").c_str()), 0);
  ASSERT_EQ(link(in.c_str(), dir.File("in-hard.iso").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
  WriteFile(dir.File("plain"), "not a folder");
  struct Case {
    const char* name;
    std::string output;
    bool appended;
    OutputFault fault;
    const char* text;  // part of the message
  };
  // Outputs are matched by the file they reach, not by their text. A dotted spelling, a symbolic
  // link and a hard link all count as the input. The database's -wal and -journal files count as
  // the database.
  const Case cases[] = {
      {"a new file", out, false, OutputFault::None, ""},
      {"a new appended file", out, true, OutputFault::None, ""},
      {"the input", in, false, OutputFault::IsInput, "不能是本次处理的输入文件"},
      {"the input spelt otherwise", dir.path() + "/./folder/../in.iso", true, OutputFault::IsInput, "输入文件"},
      {"a symbolic link to the input", dir.File("in-link.iso"), false, OutputFault::IsInput, "输入文件"},
      {"a hard link to the input", dir.File("in-hard.iso"), true, OutputFault::IsInput, "输入文件"},
      {"the database", t.ctx.databasePath, false, OutputFault::IsDatabase, "本系统的数据库文件"},
      {"its write-ahead log", t.ctx.databasePath + "-wal", true, OutputFault::IsDatabase, "数据库文件"},
      {"its rollback journal", t.ctx.databasePath + "-journal", false, OutputFault::IsDatabase, "数据库文件"},
      {"the error log", t.ctx.errorLogPath, true, OutputFault::IsErrorLog, "错误日志文件"},
      {"a FIFO", dir.File("pipe"), true, OutputFault::NotRegularFile, "不是普通文件"},
      {"a folder", dir.File("folder"), false, OutputFault::CannotCreate, "这是一个文件夹"},
      {"a missing folder", dir.File("missing/out.iso"), false, OutputFault::CannotCreate, "系统找不到指定的路径"},
      {"a file in place of a folder", dir.File("plain/out.iso"), true, OutputFault::CannotCreate,
       "路径中有一段不是文件夹"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobFiles files{{in}, {}, {}};
    (c.appended ? files.appended : files.outputs).push_back(c.output);
    const OutputCheck check = CheckJobFiles(t.ctx, files);
    EXPECT_EQ(check.fault, c.fault) << GbkToUtf8(check.message);
    EXPECT_NE(GbkToUtf8(check.message).find(c.text), std::string::npos) << GbkToUtf8(check.message);
  }
  // Checking leaves the folder as it was: no probe files, no created outputs, no error log and no
  // temporary files.
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"folder", "in-hard.iso", "in-link.iso", "in.iso",
                                                               "lumdata.mdb", "pipe", "plain"}));
}

TEST(OutputRuleTest, TwoOutputsMayNotBeOneFile) {
  TempDir dir;
  TestContext t(dir.path());
  WriteFile(dir.File("old.iso"), "records");
  std::filesystem::create_hard_link(dir.File("old.iso"), dir.File("old-hard.iso"));
  std::vector<std::string> many;  // a split's parts: all distinct
  // 2000 distinct outputs must pass without a false clash.
  for (int k = 0; k < 2000; ++k) many.push_back(dir.File("part" + std::to_string(k) + ".iso"));
  std::vector<std::string> manyAndOld = many;
  manyAndOld.push_back(dir.File("old-hard.iso"));
  const struct {
    const char* name;
    JobFiles files;
    OutputFault fault;
    std::string path;  // the output named
  } cases[] = {
      {"a new name spelt twice",
       {{}, {dir.File("a.iso"), dir.path() + "/sub/../a.iso"}, {}},
       OutputFault::IsOtherOutput,
       dir.path() + "/sub/../a.iso"},
      {"a file and its hard link",
       {{}, {}, {dir.File("old.iso"), dir.File("old-hard.iso")}},
       OutputFault::IsOtherOutput,
       dir.File("old-hard.iso")},
      {"many distinct outputs", {{}, {}, many}, OutputFault::None, ""},
      {"many, the last written whole as well",
       {{}, {dir.File("old.iso")}, manyAndOld},
       OutputFault::IsOtherOutput,
       dir.File("old-hard.iso")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OutputCheck check = CheckJobFiles(t.ctx, c.files);
    EXPECT_EQ(check.fault, c.fault);
    EXPECT_EQ(check.path, c.path);
  }
  // None of the checked outputs is created by the check.
  EXPECT_FALSE(FileExists(dir.File("part0.iso")));
}

TEST(OutputRuleTest, TheErrorLogIsNoInputNoOutputAndARegularFile) {
  TempDir dir;
  TestContext t(dir.path());
  const std::string in = dir.File("in.iso"), out = dir.File("out.iso");
  WriteFile(in, "records");
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0644), 0);
  struct Case {
    std::string log;
    OutputFault fault;
  };
  // A log on the input or on the database is refused as a job file, and a FIFO is refused as a
  // log. A log that is also the output is reported as IsErrorLog, because the output is checked
  // first.
  const Case cases[] = {{dir.File("ErrorLog.txt"), OutputFault::None},
                        {in, OutputFault::LogIsJobFile},
                        {out, OutputFault::IsErrorLog},  // the output is checked first
                        {t.ctx.databasePath, OutputFault::LogIsJobFile},
                        {dir.File("pipe"), OutputFault::LogNotRegular}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    t.ctx.errorLogPath = c.log;
    EXPECT_EQ(CheckJobFiles(t.ctx, {{in}, {out}, {}}).fault, c.fault);
  }
}

// An input is a regular file or not there; anything else is refused before
// the outputs, without being opened.
TEST(OutputRuleTest, AnInputIsARegularFileOrMissing) {
  TempDir dir;
  TestContext t(dir.path());
  const std::string in = dir.File("in.iso"), out = dir.File("out.iso");
  WriteFile(in, "records");
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink(dir.File("pipe").c_str(), dir.File("pipe-link").c_str()), 0);
  const struct {
    std::string input;
    OutputFault fault;
  } cases[] = {{in, OutputFault::None},
               {dir.File("missing.iso"), OutputFault::None},
               {dir.File("pipe"), OutputFault::InputNotRegular},
               {dir.File("pipe-link"), OutputFault::InputNotRegular},
               {"/dev/zero", OutputFault::InputNotRegular},
               {dir.File("folder"), OutputFault::InputNotRegular}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(CheckInputFile(c.input).fault, c.fault);
    // In a job's check, before the output (which is the input here as well).
    const OutputCheck check = CheckJobFiles(t.ctx, {{in, c.input}, {c.input}, {}});
    // Only refused inputs are looked at in the job's check. An accepted input that is also the
    // output would be reported as IsInput instead.
    if (c.fault == OutputFault::InputNotRegular) {
      EXPECT_EQ(check.fault, OutputFault::InputNotRegular);
      EXPECT_EQ(GbkToUtf8(check.message), "输入文件“" + c.input + "”不是普通文件，请另选一个文件。");
      EXPECT_EQ(check.path, c.input);
    }
  }
}

TEST(OutputRuleTest, ALogThatCannotBeWrittenIsSaidOnceAfterTheJob) {
  TempDir dir;
  TestContext t(dir.path());
  // The log's folder does not exist, so every write to the log fails.
  t.ctx.errorLogPath = dir.File("missing/ErrorLog.txt");
  WriteFile(dir.File("in.iso"), MakeRecord({{"001", "1"}}) + "\r\n" + MakeRecord({{"001", "2"}}) + "\r\n");
  // The callback throws for both records, so each record goes through the error path and tries to
  // write to the log.
  ScanMarcFile(t.ctx, dir.File("in.iso"), [](int64_t, const std::string&, bool&) { throw EConvertError("bad"); });
  EXPECT_EQ(t.shell.recordErrors.size(), 2u);  // the question is still asked for each record
  // Taking the warning clears it, which is why the second call below returns an empty string.
  const std::string warning = GbkToUtf8(TakeErrorLogWarning(t.ctx));
  EXPECT_NE(warning.find("出错的记录未能写入错误日志：无法写入文件“" + t.ctx.errorLogPath + "”：系统找不到指定的路径"),
            std::string::npos)
      << warning;
  EXPECT_EQ(TakeErrorLogWarning(t.ctx), "");
}

// lumarin-cli ends on SIGTERM without leaving a temporary file, and an
// appended file keeps only its whole records.
TEST(PendingFilesTest, TerminationRemovesTemporaryFilesAndCutsAppendsBack) {
  TempDir dir;
  const std::string whole = dir.File("whole.txt"), appended = dir.File("appended.iso");
  WriteFile(appended, "kept\r\n");
  // The parent waits for the child and then checks what its death left behind.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The handlers are installed before any file is opened in this process.
    UndoPendingFilesOnTermination();
    OutputFile out(whole);
    out.WriteLine("never placed");
    out.Flush();
    LineAppender log(appended);
    log.Append("first");
    log.Flush();
    // "buffered only" is never flushed, so only "first" is a whole record on disk.
    log.Append("buffered only");
    // Simulates a torn write: bytes past the last whole record.
    const int fd = open(appended.c_str(), O_WRONLY | O_APPEND);
    if (write(fd, "tor", 3) != 3) _exit(3);
    raise(SIGTERM);
    // _exit is reached only if SIGTERM did not end the process. The parent's WIFSIGNALED check
    // then fails.
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(HasTempFile(dir.path()));
  EXPECT_FALSE(FileExists(whole));
  // What survives is the old line plus the one flushed record. The unflushed record and the three
  // stray bytes are gone.
  EXPECT_EQ(ReadFile(appended), "kept\r\nfirst\r\n");
}

// A workbook being written (its temporary file beside the target) when
// lumarin-cli is interrupted: nothing of it is left.
TEST(PendingFilesTest, TerminationRemovesAWorkbookBeingWritten) {
  TempDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    UndoPendingFilesOnTermination();
    SheetGrid grid(0, 2);
    for (int i = 0; i < 5000; ++i) grid.AppendRow({std::to_string(i), "x"});
    GridSaveOptions options;
    options.progress = [](int64_t done, int64_t) {
      // At 2048 rows the save is still under way, so SIGINT arrives while the workbook's temporary
      // file exists.
      if (done >= 2048) raise(SIGINT);
    };
    FileWorkbookStore store;
    SaveGridToNewWorkbook(store, grid, dir.File("book.xlsx"), options);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  // Neither the temporary file nor book.xlsx may remain, so the folder must be empty.
  EXPECT_TRUE(FolderNames(dir.path()).empty());
}
