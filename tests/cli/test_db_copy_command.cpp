// lumarin-cli db copy between two database files: holdings replaced whole,
// a tally added per title and credited to its clerks, questions first.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "cli_harness.h"
#include "core/clock.h"
#include "data/database.h"
#include "support/temp_dir.h"

namespace {

// Exercises the db copy command on two database files in one temporary folder, building both sides
// through the database API and reading the target back the same way. Open is the single entry
// point: each helper opens a fresh handle with the fixed clock and a clerk name, so rows written
// under different clerks can be told apart later. Tests seed the source and sometimes the target,
// run Copy, then check exit code, messages and target contents, running a second time with --yes
// where the first run must refuse.
class DbCopyTest : public ::testing::Test {
 protected:
  // The clerk defaults to "laptop", so rows from Hold and from an unnamed Open are credited to
  // that clerk.
  std::unique_ptr<Database> Open(const std::string& path, const std::string& clerk = "laptop") {
    DatabaseOptions options;
    options.clock = &clock;
    options.clerk = clerk;
    return OpenDatabase(path, options);
  }
  // Each pair is an ISBN and a copy count; title and record text are built from the ISBN so a test
  // can predict both, and nothing is written until Commit.
  void Hold(const std::string& path, const std::vector<std::pair<std::string, int>>& rows) {
    auto db = Open(path);
    auto load = db->LoadHoldings(LoadMode::Append);
    for (const auto& [isbn, n] : rows) load->Append("title " + isbn, isbn, n, "record of " + isbn);
    load->Commit();
  }
  // Sums rsnumber over every tally row of an ISBN, so a title split across clerks shows as one
  // total.
  std::map<std::string, int> Tally(const std::string& path) {
    std::map<std::string, int> out;
    Open(path)->ForEachTallyRow([&](const TallyRow& r) { out[r.isbn] += r.rsnumber; });
    return out;
  }
  // Credits for one ISBN summed per clerk; rows for other ISBNs are skipped.
  std::map<std::string, int> ByClerk(const std::string& path, const std::string& isbn) {
    std::map<std::string, int> out;
    Open(path)->ForEachClerkTallyRow([&](const ClerkTallyRow& r) {
      if (r.isbn == isbn) out[r.clerk] += r.rsnumber;
    });
    return out;
  }
  // Source and target are always the fixture's two files; extra carries only the flags.
  CliResult Copy(std::vector<std::string> extra) {
    std::vector<std::string> args = {"db", "copy", from, to};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCliWith(args);
  }

  // Declared before from and to because members are built in declaration order and both paths are
  // made inside this folder.
  TempDir dir;
  FixedClock clock{LocalDateTime{2026, 3, 4, 5, 6, 7}};
  std::string from = dir.File("laptop.mdb"), to = dir.File("team.mdb");
};

TEST_F(DbCopyTest, CopiesHoldingsAndTallyIntoANewFile) {
  Hold(from, {{"7-5006-3772-1", 2}, {"7-02-000220-X", 1}});
  Open(from, "wang")->AddPurchase("7-5006-3772-1", 3, 0, NewPurchaseId());
  Open(from, "li")->AddPurchase("7-5006-3772-1", 1, 3, NewPurchaseId());
  // With no flag both kinds of data are copied: holdings row for row, and the tally, whose total
  // for the first title is 3 + 1 = 4 with each clerk keeping their own share.
  const CliResult r = Copy({});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("复制完成"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("采购方数据 2 条"), std::string::npos) << r.out;
  auto target = Open(to);
  std::vector<std::string> records;
  target->ForEachBuyerRecord([&](const BuyerRow& row, std::string_view record) {
    records.push_back(row.isbn + "|" + std::to_string(row.rsnumber) + "|" + std::string(record));
  });
  EXPECT_EQ(records, (std::vector<std::string>{"7-5006-3772-1|2|record of 7-5006-3772-1",
                                               "7-02-000220-X|1|record of 7-02-000220-X"}));
  EXPECT_EQ(Tally(to), (std::map<std::string, int>{{"7-5006-3772-1", 4}}));
  EXPECT_EQ(ByClerk(to, "7-5006-3772-1"), (std::map<std::string, int>{{"li", 1}, {"wang", 3}}));
}

TEST_F(DbCopyTest, ATallyIntoANonEmptyOneAsksFirstThenAddsPerTitle) {
  Open(from, "wang")->AddToTally("A", 2);
  Open(from, "wang")->AddToTally("B", 1);
  Open(to, "zhao")->AddToTally("A", 5);
  // The target already holds one tally row, so without --yes the command exits 1 and writes
  // nothing.
  CliResult r = Copy({"--tally"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("已有现采数据1条"), std::string::npos) << r.err;
  EXPECT_EQ(Tally(to), (std::map<std::string, int>{{"A", 5}}));  // nothing changed

  r = Copy({"--tally", "--yes"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("1 种书目标中已有采购数据，采购数量已相加"), std::string::npos) << r.out;
  // Addition is per title: A becomes 5 + 2 = 7, and B, absent from the target, arrives with 1.
  EXPECT_EQ(Tally(to), (std::map<std::string, int>{{"A", 7}, {"B", 1}}));
  // Clerk credit survives the merge: the source's 2 and the target's 5 stay under their own
  // clerks.
  EXPECT_EQ(ByClerk(to, "A"), (std::map<std::string, int>{{"wang", 2}, {"zhao", 5}}));
  EXPECT_EQ(Open(to)->RowCount(MainTable::Buyer), 0);  // --tally alone
}

TEST_F(DbCopyTest, HoldingsReplaceTheTargetsOnlyWhenTheUserSaysSo) {
  Hold(from, {{"new-1", 1}});
  Hold(to, {{"old-1", 1}, {"old-2", 1}});
  // The target holds two holdings rows, so --holdings alone is refused and both rows remain.
  CliResult r = Copy({"--holdings"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("已有采购方数据2条"), std::string::npos) << r.err;
  EXPECT_EQ(Open(to)->RowCount(MainTable::Buyer), 2);
  r = Copy({"--holdings", "--yes"});
  EXPECT_EQ(r.code, 0) << r.err;
  // With --yes the target's holdings are replaced whole, not merged: a title only the target held
  // drops to zero copies.
  EXPECT_EQ(Open(to)->GetHeldCopies("old-1"), 0);
  EXPECT_EQ(Open(to)->GetHeldCopies("new-1"), 1);
}

TEST_F(DbCopyTest, RefusesToCopyADatabaseIntoItself) {
  Open(from)->AddToTally("A", 1);
  // The target names the source file through "./", so the check compares the files themselves, and
  // --yes does not get past it.
  const CliResult r = RunCliWith({"db", "copy", from, dir.path() + "/./laptop.mdb", "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("同一个"), std::string::npos) << r.err;
  EXPECT_EQ(Tally(from), (std::map<std::string, int>{{"A", 1}}));
}

}  // namespace
