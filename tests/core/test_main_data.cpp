// The local database: lookups and their sentinels, the tally rules, clearing,
// bulk appends, limits, and a purchase surviving a killed process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "core/clock.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"
#include "data/main_data.h"
#include "support/file_database.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

class MainDataTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestContext tc{dir.path()};
  // FileData opens the context's database file. The first lookup through it creates the file.
  TMainData& db() { return FileData(tc.ctx); }

  // Runs one statement on the file through a connection of its own.
  void Sql(const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(tc.ctx.databasePath.c_str(), &raw), SQLITE_OK);
    sqlite3_busy_timeout(raw, 2000);
    char* err = nullptr;
    int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &err);
    sqlite3_close(raw);
    ASSERT_EQ(rc, SQLITE_OK) << (err ? err : "");
  }
  bool SchemaHas(const std::string& name) {
    bool found = false;
    // The empty walk makes TMainData open the file and lay down its schema before the catalogue is
    // read.
    db().ForEachBuyerRow([](const BuyerRow&) {});
    sqlite3* raw = nullptr;
    sqlite3_open(tc.ctx.databasePath.c_str(), &raw);
    sqlite3_stmt* s = nullptr;
    // sqlite_master lists tables and indexes alike, so one query checks either.
    sqlite3_prepare_v2(raw, "SELECT 1 FROM sqlite_master WHERE name = ?1", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    found = sqlite3_step(s) == SQLITE_ROW;
    sqlite3_finalize(s);
    sqlite3_close(raw);
    return found;
  }
};

TEST_F(MainDataTest, NewFileHoldsBothTablesAndTheIndexAndAnswersNothing) {
  EXPECT_FALSE(FileExists(tc.ctx.databasePath));
  EXPECT_EQ(db().GetHeldCopies("7-5006-3772-1"), 0);
  EXPECT_EQ(db().GetHeldTitle("7-5006-3772-1"), "");
  EXPECT_EQ(db().GetBoughtCopies("7-5006-3772-1"), 0);
  EXPECT_TRUE(FileExists(tc.ctx.databasePath));
  EXPECT_TRUE(SchemaHas("buyer"));
  EXPECT_TRUE(SchemaHas("locale"));
  EXPECT_TRUE(SchemaHas("indexisbn"));
}

// AddToTally answers the quantity passed, not the total. The second call updates the existing row:
// one row with 2+3 = 5 copies and the later clock time.
TEST_F(MainDataTest, AddToTallyUpdatesBeforeItInserts) {
  tc.clock.Set({2026, 3, 4, 5, 6, 7});
  EXPECT_EQ(db().AddToTally("7-5006-3772-1", 2), 2);
  tc.clock.Set({2026, 3, 4, 9, 10, 11});
  EXPECT_EQ(db().AddToTally("7-5006-3772-1", 3), 3);  // its own quantity, not the total
  std::vector<TallyRow> rows = db().TallyRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].isbn, "7-5006-3772-1");
  EXPECT_EQ(rows[0].rsnumber, 5);
  EXPECT_EQ(rows[0].indate, "2026-03-04 09:10:11");
  EXPECT_EQ(db().GetBoughtCopies("7-5006-3772-1"), 5);
}

// The locale table is cleared before each case. -2 on an empty table makes a row of -2, and 3 then
// -5 leaves -2. Hyphenated and bare forms are separate rows, and the trailing space stays in the
// key, so the bare lookup finds 0.
TEST_F(MainDataTest, TallyKeysAndCounts) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> adds;
    std::string key;
    int bought;
    size_t rows;
  };
  const Case cases[] = {
      {"negative on a new key makes a negative row", {{"7500637721", -2}}, "7500637721", -2, 1},
      {"negative lowers an existing count", {{"7500637721", 3}, {"7500637721", -5}}, "7500637721", -2, 1},
      {"hyphenated and bare forms are two keys", {{"7-5006-3772-1", 1}, {"7500637721", 4}}, "7500637721", 4, 2},
      {"the check character X matches either case",
       {{"7-5006-3772-x", 1}, {"7-5006-3772-X", 1}},
       "7-5006-3772-X",
       2,
       1},
      {"keys are not trimmed", {{"7500637721 ", 1}}, "7500637721", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().ClearLocaleTable();
    for (const auto& [key, q] : c.adds) db().AddToTally(key, q);
    EXPECT_EQ(db().GetBoughtCopies(c.key), c.bought);
    EXPECT_EQ(db().TallyRows().size(), c.rows);
  }
}

// Two buyer rows share one ISBN: the lookups answer the first row's 2 copies and title, not 7. The
// bare form of that ISBN finds nothing.
TEST_F(MainDataTest, TwoBuyerRowsWithOneIsbnAnswerTheFirstRowNotTheSum) {
  db().AppendRecordRow(Gbk("红楼梦"), "7-02-000220-X", 2, "rec1");
  db().AppendRecordRow(Gbk("红楼梦（第二版）"), "7-02-000220-X", 5, "rec2");
  db().AppendRecordRow("", "7-5006-3772-1", 1, "rec3");
  EXPECT_EQ(db().GetHeldCopies("7-02-000220-X"), 2);
  EXPECT_EQ(db().GetHeldTitle("7-02-000220-X"), Gbk("红楼梦"));
  // An empty title reads like a title not held.
  EXPECT_EQ(db().GetHeldTitle("7-5006-3772-1"), "");
  EXPECT_EQ(db().GetHeldCopies("7-5006-3772-1"), 1);
  EXPECT_EQ(db().GetHeldCopies("7020002201"), 0);
}

TEST_F(MainDataTest, RowsKeepTheirBytesAndLongValuesAreStoredWhole) {
  const std::string title = Gbk(std::string(30, 'a') + "一个很长很长很长的书名超过五十个字节");  // > 50 bytes
  const std::string isbn = "978-7-5006-3772-1-extra-text";                                       // > 20 bytes
  // The length 28 is passed so the NUL inside is kept rather than ending the string.
  const std::string record = std::string("00026nam0 22000250  450 \x1E\x1D\0\xFF", 28);          // NUL and 0xFF kept
  db().AppendRecordRow(title, isbn, 7, record);
  std::vector<BuyerRow> rows = db().BuyerRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, title);
  EXPECT_EQ(rows[0].isbn, isbn);
  EXPECT_EQ(rows[0].rsnumber, 7);
  std::string stored;
  db().ForEachBuyerRecord([&](const BuyerRow&, std::string_view data) { stored = std::string(data); });
  EXPECT_EQ(stored, record);
  db().AddToTally(isbn, 1);
  EXPECT_EQ(db().GetBoughtCopies(isbn), 1);
}

TEST_F(MainDataTest, RemoveFromTallyDeletesEveryRowOfTheKeyAndNoneIsNoError) {
  db().AddToTally("A", 1);
  db().AddToTally("B", 1);
  // An edit in the grid may give a second row the same key.
  const TallyRow seen = db().TallyRows()[1];
  TallyRow second = seen;
  second.isbn = "A";
  db().EditTallyRow(seen, second);
  // Removal answers 0 both when nothing matches and when both A rows go. The row count shows what
  // was removed.
  EXPECT_EQ(db().RemoveFromTally("nothing"), 0);
  EXPECT_EQ(db().RowCount(MainTable::Locale), 2);
  EXPECT_EQ(db().RemoveFromTally("A"), 0);
  EXPECT_EQ(db().RowCount(MainTable::Locale), 0);
}

TEST_F(MainDataTest, FailingLookupsThrowInsteadOfAnsweringACount) {
  db().AppendRecordRow("t", "k", 1, "r");
  // The tables are dropped behind the open connection; each lookup must then throw, not answer 0.
  Sql("DROP TABLE buyer; DROP TABLE locale;");
  EXPECT_THROW(db().GetHeldCopies("k"), EDatabaseError);
  EXPECT_THROW(db().GetHeldTitle("k"), EDatabaseError);
  EXPECT_THROW(db().GetBoughtCopies("k"), EDatabaseError);
  EXPECT_THROW(db().AddToTally("k", 1), EDatabaseError);
}

TEST_F(MainDataTest, ClearingRecreatesTheTablesAndRestartsRecnoWithoutAWord) {
  db().AppendRecordRow("t", "k", 1, "r");
  db().AppendRecordRow("t", "k", 1, "r");
  // ClearBuyerTable recreates a dropped table, keeps indexisbn, and restarts recno at 1.
  Sql("DROP TABLE buyer;");  // a missing table is simply created
  db().ClearBuyerTable();
  EXPECT_TRUE(SchemaHas("indexisbn"));
  db().AppendRecordRow("t", "k", 1, "r");
  EXPECT_EQ(db().Recnos(MainTable::Buyer), std::vector<int64_t>{1});
  db().AddToTally("k", 1);
  db().ClearLocaleTable();
  EXPECT_EQ(db().RowCount(MainTable::Locale), 0);
  EXPECT_TRUE(tc.shell.messages.empty());  // the engine speaks, not the database
}

// B holds 2147483647, the 32-bit maximum. Adding 1 to every row would overflow B, so the whole
// adjustment is refused and A keeps 1. Subtracting 1 later leaves A at 0, the only row
// DeleteZeroTallyRows removes.
TEST_F(MainDataTest, ACountOutsideThirtyTwoBitsIsRefusedAndChangesNothing) {
  db().AddToTally("A", 1);
  db().AddToTally("B", 2147483647);
  EXPECT_THROW(db().AdjustAllCopies(MainTable::Locale, 1), EDatabaseError);
  EXPECT_EQ(db().GetBoughtCopies("A"), 1);
  EXPECT_THROW(db().AddToTally("B", 1), EDatabaseError);
  EXPECT_EQ(db().GetBoughtCopies("B"), 2147483647);
  db().AdjustAllCopies(MainTable::Locale, -1);
  EXPECT_EQ(db().GetBoughtCopies("A"), 0);
  EXPECT_EQ(db().DeleteZeroTallyRows(), 1);
}

TEST_F(MainDataTest, BulkAppendKeepsOrderAndKeepsRowsWhenLeftByAnError) {
  try {
    // 25000 rows with a batch of 10000: commits at 10000 and 20000, then 5000 still open when the
    // exception leaves the scope. All 25000 remain afterward, so leaving by an error commits the
    // open batch rather than rolling it back.
    TMainData::BulkAppend bulk(db(), 10000);  // two commits, then an open batch
    for (int i = 0; i < 25000; ++i) db().AppendRecordRow("t", std::to_string(i), 1, "r");
    throw std::runtime_error("stopped");
  } catch (const std::runtime_error&) {
  }
  std::vector<int64_t> recnos = db().Recnos(MainTable::Buyer);
  ASSERT_EQ(recnos.size(), 25000u);
  EXPECT_TRUE(std::is_sorted(recnos.begin(), recnos.end()));
  // The row asked for with 25000, 25000 is the last one appended.
  EXPECT_EQ(db().BuyerRows(25000, 25000)[0].isbn, "24999");
  // Another connection sees them: they were committed.
  TMainData other(tc.ctx.databasePath, tc.clock);
  EXPECT_EQ(other.RowCount(MainTable::Buyer), 25000);
  // With the file shared, a bulk append stays in WAL and works the same.
  {
    TMainData::BulkAppend bulk(db());
    db().AppendRecordRow("t", "last", 1, "r");
    bulk.Commit();
  }
  EXPECT_EQ(other.GetHeldCopies("last"), 1);
  other.AddToTally("last", 1);
  EXPECT_EQ(db().GetBoughtCopies("last"), 1);
  // Each connection reads what the other wrote at once. The -wal file shows the database runs in
  // write-ahead-log mode.
  EXPECT_TRUE(FileExists(tc.ctx.databasePath + "-wal"));
}

TEST_F(MainDataTest, AFileThatIsNotADatabaseIsRefusedClearly) {
  // 4096 bytes of 'x' are not an SQLite file, so opening throws EDatabaseError, not a generic
  // failure.
  WriteFile(tc.ctx.databasePath, std::string(4096, 'x'));
  try {
    FileData(tc.ctx);
    FAIL() << "opened";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(GbkToUtf8(e.what()).find("不是本系统的数据库文件"), std::string::npos) << GbkToUtf8(e.what());
  }
}

TEST_F(MainDataTest, APurchaseSurvivesTheProcessBeingKilledRightAfterTheAnswer) {
  db().AddToTally("7-5006-3772-1", 1);
  // The parent's connection is closed so each child opens the file by itself.
  tc.ctx.data.reset();
  for (int how = 0; how < 2; ++how) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FixedClock clock({2026, 5, 6, 7, 8, 9});
      TMainData child(tc.ctx.databasePath, clock);
      child.AddToTally("7-5006-3772-1", 2);
      // One child exits without running destructors, the other is killed outright; neither closes
      // its connection.
      if (how == 0) _exit(0);  // no destructor, no close
      raise(SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  // 1 from the parent plus 2 from each child makes 5, stamped with the children's clock. Each
  // AddToTally was durable once it returned.
  EXPECT_EQ(db().GetBoughtCopies("7-5006-3772-1"), 5);
  EXPECT_EQ(db().TallyRows()[0].indate, "2026-05-06 07:08:09");
}

}  // namespace
