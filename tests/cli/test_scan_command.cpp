// lumarin-cli scan: standard input as the scanner, one printed line per
// panel text, and a purchase that survives the process being killed right
// after its answer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli_harness.h"
#include "core/clock.h"
#include "core/text.h"
#include "data/main_data.h"
#include "support/damaged_database.h"
#include "support/file_database.h"
#include "support/file_size_limit.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

class ScanCommandTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string db = dir.File("lumdata.mdb");
  FixedClock clock{LocalDateTime{2026, 3, 4, 5, 6, 7}};

  void Hold(const std::string& isbn, int copies, const std::string& titleUtf8) {
    TMainData data(db, clock);
    data.AppendRecordRow(Gbk(titleUtf8), isbn, copies, "rec");
  }
  int32_t Bought(const std::string& isbn) { return TMainData(db, clock).GetBoughtCopies(isbn); }
  CliResult Scan(std::vector<std::string> options, const std::string& input) {
    options.insert(options.begin(), {"--db", db, "scan"});
    return RunCliWith(options, input);
  }
};

TEST_F(ScanCommandTest, ConfirmModeReadsTheQuantityFromTheLineAfterAScan) {
  Hold("7-5006-3772-1", 1, "红楼梦");
  CliResult r = Scan({"--target", "2"},
                     "7500637721\n"    // suggestion 1
                     "\n"              // accepted
                     "7500637721\r\n"  // suggestion 0
                     "x3\n"            // only the digit is typed
                     "7500637721\n"    // suggestion -3 ...
                     "\n"              // ... buys nothing
                     "   \n"           // a blank scan: nothing
                     "7500637722\n"    // refused
                     "rm 7-5006-3772-1\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "已有[ 1 ]本，已采购[ 0 ]本，现采购：\n1本。\n"
            "7-5006-3772-1  确认采购[ 1 ]本。\n"
            "已有[ 1 ]本，已采购[ 1 ]本，现采购：\n0本。\n"
            "7-5006-3772-1  确认采购[ 3 ]本。\n"
            "已有[ 1 ]本，已采购[ 4 ]本，现采购：\n-3本。\n"
            "7-5006-3772-1  确认不采购\n"
            "非法ISBN/ISSN\n"
            "剔除 ISBN[ 7-5006-3772-1 ] 的采购数据成功\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Bought("7-5006-3772-1"), 0);
}

TEST_F(ScanCommandTest, ARemoveScanDropsTheWaitingSuggestion) {
  CliResult r = Scan({}, "7500637721\nrm 702000220X\n7500637721\n5\n");
  EXPECT_EQ(r.out,
            "已有[ 0 ]本，已采购[ 0 ]本，现采购：\n1本。\n"
            "剔除 ISBN[ 7-02-000220-X ] 的采购数据成功\n"
            "已有[ 0 ]本，已采购[ 0 ]本，现采购：\n1本。\n"
            "7-5006-3772-1  确认采购[ 5 ]本。\n");
  EXPECT_EQ(Bought("7-5006-3772-1"), 5);
}

TEST_F(ScanCommandTest, ACodeOnTheQuantityLineIsTheNextBook) {
  Hold("7-02-000220-X", 2, "红楼梦");
  CliResult r = Scan({"--target", "3"},
                     "7500637721\n"     // suggestion 3, left without its Enter ...
                     "9787020002207\n"  // ... when the next book is scanned
                     "702000220X\n"     // scanned again, ten characters with its X
                     "1\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "已有[ 0 ]本，已采购[ 0 ]本，现采购：\n3本。\n"
            "7-5006-3772-1  确认不采购\n已有[ 2 ]本，已采购[ 0 ]本，现采购：\n1本。\n"
            "7-02-000220-X  确认不采购\n已有[ 2 ]本，已采购[ 0 ]本，现采购：\n1本。\n"
            "7-02-000220-X  确认采购[ 1 ]本。\n");
  EXPECT_EQ(Bought("7-5006-3772-1"), 0);
  EXPECT_EQ(Bought("7-02-000220-X"), 1);
}

TEST_F(ScanCommandTest, ContinuousAndReminderModesWithEachConversion) {
  Hold("7500637721", 1, "红楼梦");
  CliResult r = Scan({"--mode", "continuous", "--convert", "plain", "--target", "2"},
                     "9787500637721\n7-5006-3772-1\nrm 7500637721\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "7500637721\n现有[1]本，已采购[0]本，继续采购[1]本\n"
            "7500637721\n现有[1]本，已采购[1]本，不做采购\n"
            "7500637721\n剔除ISBN[7500637721]的采购数据成功\n");

  r = Scan({"--mode", "reminder"}, "7500637721\n");  // the holding is stored without hyphens
  EXPECT_EQ(r.out, "7-5006-3772-1  没找到！\n");
  r = Scan({"--mode", "reminder", "--convert", "none"}, "7500637721\n9787500637721\nrm 7500637721\n");
  EXPECT_EQ(r.out, "红楼梦, 已有\n9787500637721  没找到！\n");
  EXPECT_EQ(r.err, "简单提醒模式没有剔除栏，不能剔除采购数据\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(TMainData(db, clock).RowCount(MainTable::Locale), 0);
}

TEST_F(ScanCommandTest, ConvertAnyMatchesEveryFormAndKeepsOneTallyRowUnderTheKey) {
  Hold("7-5006-3772-1", 1, "红楼梦");
  CliResult r = Scan({"--convert", "any", "--target", "3"},
                     "7500637721\n"         // suggestion 2
                     "1\n"                  // one bought
                     "978-7-5006-3772-1\n"  // suggestion 1
                     "\n"                   // accepted
                     "no-isbn\n"            // no key: not held, and said to be no ISBN
                     "0\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "已有[ 1 ]本，已采购[ 0 ]本，现采购：\n2本。\n"
            "9787500637721  确认采购[ 1 ]本。\n"
            "已有[ 1 ]本，已采购[ 1 ]本，现采购：\n1本。\n"
            "9787500637721  确认采购[ 1 ]本。\n"
            "已有[ 0 ]本，已采购[ 0 ]本，现采购：\n3本。\n"
            "非法ISBN/ISSN\n"
            "no-isbn  确认不采购\n");
  r = Scan({"--mode", "reminder", "--convert", "any"}, "9787500637721\n7500637722\n");
  EXPECT_EQ(r.out, "红楼梦, 已有\n红楼梦, 已有\n");  // the second with a wrong check digit, corrected

  // The tally keeps the book as stored, and so do the listing and the export.
  r = RunCliWith({"--db", db, "tally", "list"});
  EXPECT_EQ(r.out.substr(0, r.out.rfind('\t') + 1), "序号\tISBN\t采购数量\t时间\n1\t9787500637721\t2\t");
  const std::string exported = dir.File("tally.txt");
  r = RunCliWith({"--db", db, "tally", "export", exported, "--with-copies"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(exported), "9787500637721 2\r\n");
}

TEST_F(ScanCommandTest, ConvertAnySeesHoldingsAddedByAnotherProgram) {
  Hold("7-5006-3772-1", 1, "红楼梦");
  ASSERT_EQ(Scan({"--mode", "reminder", "--convert", "any"}, "9787020002207\n").out, "9787020002207  没找到！\n");
  // A row added by a program that writes no keys (a sqlite3 shell).
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "INSERT INTO buyer (title, isbn, rsnumber) VALUES ('x', '7-02-000220-X', 2)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  CliResult r = Scan({"--mode", "continuous", "--convert", "any", "--target", "3"}, "9787020002207\n");
  EXPECT_EQ(r.out, "9787020002207\n现有[2]本，已采购[0]本，继续采购[1]本\n");
}

TEST_F(ScanCommandTest, WrongOptionsAreUsageErrors) {
  for (std::vector<std::string> options : {std::vector<std::string>{"--target", "0"},
                                           {"--target", "101"},
                                           {"--target", "5x"},
                                           {"--target", " 5"},
                                           {"--target", "0x10"},
                                           {"--target", "2.0"},
                                           {"--mode", "fast"},
                                           {"--convert", "ean13"}}) {
    EXPECT_EQ(Scan(options, "").code, 2) << options[0] << " " << options[1];
  }
}

TEST_F(ScanCommandTest, ADamagedDatabaseIsAnErrorInEveryModeNeverACountOrAPurchase) {
  Hold("7-5006-3772-1", 1, "红楼梦");
  TMainData(db, clock).AddToTally("7-5006-3772-1", 1);
  lumarin::testing::DamageRootPage(db, "indexisbn", lumarin::testing::PageDamage::Zeroed);
  for (const char* mode : {"confirm", "continuous", "reminder"}) {
    SCOPED_TRACE(mode);
    CliResult r = Scan({"--mode", mode, "--target", "3"}, "7500637721\n\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("已损坏"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("“导入采购方MARC数据”页面"), std::string::npos) << r.err;
    for (const char* junk : {"-1", "没找到", "采购["}) EXPECT_EQ(r.out.find(junk), std::string::npos) << r.out;
  }
  EXPECT_EQ(TMainData(db, clock).TallyRows().at(0).rsnumber, 1);
}

// One key altered inside indexisbn: the lookup would read the held book as
// not held and buy it. The run ends before the first answer, saying so and
// how to mend it; --rebuild-indexes mends it and scans.
TEST_F(ScanCommandTest, AnAlteredIndexKeyEndsTheRunBeforeTheFirstAnswer) {
  Hold("7-5006-3772-1", 1, "红楼梦");
  Hold("7-02-000220-X", 1, "围城");
  TMainData(db, clock).AddToTally("7-5006-3772-1", 1);
  lumarin::testing::AlterIndexKey(db, "indexisbn", "7-5006-3772-1", "7-5006-3772-2");
  const std::string bytes = ReadFile(db);
  for (const char* mode : {"confirm", "continuous", "reminder"}) {
    for (const char* convert : {"hyphen", "any"}) {
      SCOPED_TRACE(std::string(mode) + " " + convert);
      CliResult r = Scan({"--mode", mode, "--convert", convert, "--target", "3"}, "7500637721\n\n");
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, "");
      for (const char* part : {"lumdata.mdb", "索引已损坏", "row 1 missing from index indexisbn",
                               "lumarin-cli scan --rebuild-indexes", "恢复方法"})
        EXPECT_NE(r.err.find(part), std::string::npos) << part << " in " << r.err;
    }
  }
  EXPECT_EQ(ReadFile(db), bytes);

  CliResult r = Scan({"--mode", "continuous", "--target", "3", "--rebuild-indexes"}, "7500637721\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "7-5006-3772-1\n现有[1]本，已采购[1]本，继续采购[1]本\n");
  EXPECT_EQ(Bought("7-5006-3772-1"), 2);
}

// --rebuild-indexes mends index damage only: a damaged table is left to the
// way of recovery the message gives.
TEST_F(ScanCommandTest, RebuildingIndexesLeavesADamagedTableAsItIs) {
  Hold("7-5006-3772-1", 1, "红楼梦");
  lumarin::testing::DamageRootPage(db, "buyer", lumarin::testing::PageDamage::Zeroed);
  const std::string bytes = ReadFile(db);
  CliResult r = Scan({"--mode", "continuous", "--rebuild-indexes"}, "7500637721\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("已损坏"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("重建索引"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(db), bytes);
}

TEST_F(ScanCommandTest, ALineLongerThanTheIsbnColumnIsRefusedLikeAnInvalidCode) {
  CliResult r = Scan({"--mode", "continuous", "--convert", "none"},
                     std::string(4 << 20, '7') + "\n" + std::string(21, '7') + "\n" + std::string(20, '7') + "\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "非法ISBN/ISSN\n非法ISBN/ISSN\n" + std::string(20, '7') + "\n现有[0]本，已采购[0]本，继续采购[1]本\n");
  std::vector<TallyRow> rows = TMainData(db, clock).TallyRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].isbn, std::string(20, '7'));
}

// The real program reads a scan from a pipe, prints its answer and is
// killed at once: the purchase it answered is in the database.
TEST_F(ScanCommandTest, APurchaseSurvivesTheProcessBeingKilledRightAfterTheAnswer) {
  Hold("7-5006-3772-1", 1, "红楼梦");
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[1]);
    close(fromChild[0]);
    execl(LUMARIN_CLI_EXE, LUMARIN_CLI_EXE, "--db", db.c_str(), "scan", "--mode", "continuous", "--target", "3",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  const std::string scan = "7500637721\n";
  ASSERT_EQ(write(toChild[1], scan.data(), scan.size()), static_cast<ssize_t>(scan.size()));
  // Read until the result line of the answer has arrived, then kill.
  std::string answer;
  char buf[256];
  while (answer.find("本\n") == std::string::npos) {
    ssize_t n = read(fromChild[0], buf, sizeof buf);
    ASSERT_GT(n, 0) << answer;
    answer.append(buf, static_cast<size_t>(n));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(toChild[1]);
  close(fromChild[0]);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(answer, "7-5006-3772-1\n现有[1]本，已采购[0]本，继续采购[2]本\n");
  EXPECT_EQ(Bought("7-5006-3772-1"), 2);
}

}  // namespace

namespace {

// A small tmpfs mounted for one test (root only), unmounted on the way out.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& at) : at_(at) {
    mkdir(at_.c_str(), 0755);
    mounted_ = mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=256k") == 0;
    if (!mounted_) reason_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  // Takes every free block: the next write that needs one fails with ENOSPC.
  void Fill() const {
    std::FILE* f = std::fopen((at_ + "/filler").c_str(), "wb");
    const std::string block(4096, 'x');
    while (f && std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    if (f) std::fclose(f);
  }

 private:
  std::string at_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace

// A scan on a disk that has run full names the database and says the disk
// is full, as the file writers do, and buys nothing.
TEST_F(ScanCommandTest, AScanOnAFullDiskSaysTheDiskIsFull) {
  SmallDisk disk(dir.File("disk"));
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted here (" << disk.reason() << ")";
  db = dir.File("disk/lumdata.mdb");
  Hold("7-5006-3772-1", 1, "红楼梦");
  disk.Fill();
  const CliResult r = Scan({"--mode", "continuous"}, "7500637721\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("数据库“" + db + "”无法写入：磁盘空间不足"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("disk I/O error"), std::string::npos) << r.err;
  std::remove(dir.File("disk/filler").c_str());
  EXPECT_EQ(Bought("7-5006-3772-1"), 0);
}

// The same past the file-size limit (ulimit -f): the limit is named.
TEST_F(ScanCommandTest, AScanPastTheFileSizeLimitSaysSo) {
  Hold("7-5006-3772-1", 1, "红楼梦");
  CliResult r;
  {
    FileSizeLimit limit(1024);
    r = Scan({"--mode", "continuous"}, "7500637721\n");
  }
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("数据库“" + db + "”无法写入：文件大小超出限制"), std::string::npos) << r.err;
  EXPECT_EQ(Bought("7-5006-3772-1"), 0);
}

// Holdings imported from a UTF-8 file answer the scan with their titles as
// text: the same as from the GBK twin, and a character GBK lacks as itself.
TEST_F(ScanCommandTest, HoldingsImportedFromAUtf8FileAnswerWithTheirTitles) {
  const std::string gbk = MakeBookRecord("1", "7-5006-3772-1", "红楼梦", "曹雪芹");
  const std::string lacking = MakeRecord({{"010", "  " + Sf('a', "978-89-01-23456-7")},
                                          {"100", "  " + Sf('a', "20260301d2026    em y0kory50      ea")},
                                          {"200", "1 " + Sf('a', "한국어 사전")}});
  const std::string file = dir.File("buyer.iso");
  WriteFile(file, Utf8Twin(gbk) + "\r\n" + lacking + "\r\n");
  CliResult r = RunCliWith({"--db", db, "import-buyer", file});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Scan({"--mode", "reminder", "--convert", "none"}, "7-5006-3772-1\n978-89-01-23456-7\n");
  EXPECT_EQ(r.out, "红楼梦, 已有\n한국어 사전, 已有\n");
  EXPECT_EQ(r.err, "");
}
