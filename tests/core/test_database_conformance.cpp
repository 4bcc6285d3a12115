// The database's behaviour, the same cases on every backend (the SQLite
// file, and each backend registered in support/database_backends.h):
// lookups, every tally operation, walks, clears, bulk loads, keys, the
// clerks, and exact purchases from several connections at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/errors.h"
#include "core/text.h"
#include "data/database.h"
#include "support/database_backends.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// Each test runs once per backend name, on storage made fresh for that test inside its own
// temporary directory. db() is one lazily opened connection for clerk-a. Open() gives further
// connections, as other clerks would have, all on the same location and clock.
class DatabaseConformance : public ::testing::TestWithParam<std::string> {
 protected:
  // The backend is skipped, not failed, when it reports a reason it cannot run. The skip comes
  // before fresh(), so nothing is created for a backend that is absent.
  void SetUp() override {
    backend_ = DatabaseBackendNamed(GetParam());
    const std::string why = backend_.unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    location_ = backend_.fresh(dir_.path());
  }

  // A connection of its own, as another clerk's program would have.
  std::unique_ptr<Database> Open(const std::string& clerk = "clerk-a", DbAccess access = DbAccess::Write) {
    // Every connection points at the fixture's one FixedClock. A clock_.Set in a test therefore
    // moves the time stamped by all connections, including those opened earlier.
    DatabaseOptions options;
    options.clock = &clock_;
    options.access = access;
    options.clerk = clerk;
    return OpenDatabase(location_, options);
  }
  // Opened on first use with the defaults: clerk-a, write access.
  Database& db() {
    if (!db_) db_ = Open();
    return *db_;
  }

  // Holdings rows (title, isbn, copies), each with a record text of its own.
  void Hold(const std::vector<BuyerRow>& rows, LoadMode mode = LoadMode::Append) {
    // The recno of each given row is ignored (the tests pass 0) and rsnumber is loaded as the
    // copies held. The rows become visible only through Commit; ReplacingHoldingsIsAllOrNothing
    // shows a load dropped without it changing nothing.
    std::unique_ptr<HoldingsLoad> load = db().LoadHoldings(mode);
    for (const BuyerRow& r : rows) load->Append(r.title, r.isbn, r.rsnumber, RecordOf(r));
    load->Commit();
  }
  // The count form keeps exactly the five bytes, and the appended '\0' stays inside the string.
  // Each record thus carries control bytes and an embedded NUL, which the bulk-load test expects
  // back byte for byte, for example "rec", 0x1e, 0x1f, "isbn-b", NUL, "B".
  static std::string RecordOf(const BuyerRow& r) { return std::string("rec\x1e\x1f", 5) + r.isbn + '\0' + r.title; }

  // Sums rsnumber over every tally row of an isbn, so a title with several rows appears once. The
  // map key is case-sensitive.
  std::map<std::string, int32_t> TallyByIsbn() {
    std::map<std::string, int32_t> out;
    db().ForEachTallyRow([&](const TallyRow& r) { out[r.isbn] += r.rsnumber; });
    return out;
  }

  // Members are destroyed in reverse order: db_ closes first, then the clock it points to goes,
  // and the directory holding the storage is removed last.
  TempDir dir_;
  DatabaseBackend backend_;
  std::string location_;
  FixedClock clock_{LocalDateTime{2026, 3, 4, 5, 6, 7}};
  std::unique_ptr<Database> db_;
};

TEST_P(DatabaseConformance, NewDatabaseAnswersNothingAndHasNoRows) {
  EXPECT_EQ(db().GetHeldCopies("7-5006-3772-1"), 0);
  EXPECT_EQ(db().GetHeldTitle("7-5006-3772-1"), "");
  EXPECT_EQ(db().GetHeldCopiesByKey("9787500637721"), 0);
  EXPECT_EQ(db().GetBoughtCopies("7-5006-3772-1"), 0);
  EXPECT_EQ(db().RowCount(MainTable::Buyer), 0);
  EXPECT_EQ(db().RowCount(MainTable::Locale), 0);
  EXPECT_TRUE(db().Recnos(MainTable::Locale).empty());
  // Open() asks for DbAccess::Write by default, so a fresh connection is not read-only.
  EXPECT_FALSE(db().readOnly());
  EXPECT_EQ(db().IsServer(), IsServerLocation(location_));
  EXPECT_EQ(db().Location(), DatabaseLocation(location_));
}

// Two rows share the first isbn. The lookup must answer from the first row (2, "甲书"), not the sum
// 7, and a lower-case x must still find the row stored with X.
TEST_P(DatabaseConformance, HoldingsLookupsTakeTheFirstRowAndIgnoreTheCaseOfX) {
  Hold({{0, Gbk("甲书"), "7-5006-3772-1", 2},
        {0, Gbk("乙书"), "7-5006-3772-1", 5},
        {0, "", "7-111-1111-X", 3},
        {0, "Serial", "1234-5679", 1}});
  struct Case {
    std::string isbn;
    int32_t copies;
    std::string title;
  } cases[] = {
      {"7-5006-3772-1", 2, Gbk("甲书")},  // two rows: the first, not the sum
      {"7-111-1111-x", 3, ""},            // lower-case x; an empty title
      {"1234-5679", 1, "Serial"},
      {"7500637721", 0, ""},  // the unhyphenated form is another key
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db().GetHeldCopies(c.isbn), c.copies) << c.isbn;
    EXPECT_EQ(db().GetHeldTitle(c.isbn), c.title) << c.isbn;
  }
}

TEST_P(DatabaseConformance, LookupsByKeyFindEveryFormOfTheIsbn) {
  Hold({{0, "One", "7-5006-3772-1", 4}, {0, "Two", "978-7-5006-3772-1", 9}, {0, "Three", "not an isbn", 1}});
  db().EnsureBuyerKeys();
  // Both hyphenated forms reduce to the same key once EnsureBuyerKeys has run, and the lower recno
  // wins: 4, not 9 or 13.
  EXPECT_EQ(db().GetHeldCopiesByKey("9787500637721"), 4);  // the first row by recno
  EXPECT_EQ(db().GetHeldTitleByKey("9787500637721"), "One");
  EXPECT_EQ(db().GetHeldCopiesByKey("9787111111113"), 0);
  // Rows loaded later by another connection are found too.
  auto other = Open();
  // These rows are loaded after EnsureBuyerKeys, on another connection. The key lookup on db()
  // must find them without another EnsureBuyerKeys call.
  std::unique_ptr<HoldingsLoad> load = other->LoadHoldings(LoadMode::Append);
  load->Append("Five", "0-306-40615-2", 7, "r");
  load->Commit();
  EXPECT_EQ(db().GetHeldCopiesByKey("9780306406157"), 7);
}

TEST_P(DatabaseConformance, BulkLoadsKeepOrderAndRecordBytes) {
  const std::vector<BuyerRow> rows = {
      {0, Gbk("书名一"), "7-5006-3772-1", 1}, {0, "B", "isbn-b", -3}, {0, "C", "isbn-c", 2147483647}};
  Hold(rows);
  std::vector<BuyerRow> walked;
  std::vector<std::string> records;
  db().ForEachBuyerRecord([&](const BuyerRow& r, std::string_view record) {
    walked.push_back(r);
    records.emplace_back(record);
  });
  ASSERT_EQ(walked.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(walked[i].title, rows[i].title);
    EXPECT_EQ(walked[i].isbn, rows[i].isbn);
    EXPECT_EQ(walked[i].rsnumber, rows[i].rsnumber);
    EXPECT_EQ(records[i], RecordOf(rows[i]));
    if (i > 0) EXPECT_GT(walked[i].recno, walked[i - 1].recno);
  }
  const std::vector<int64_t> recnos = db().Recnos(MainTable::Buyer);
  ASSERT_EQ(recnos.size(), 3u);
  // The bounds are inclusive: the same recno for both ends returns exactly that one row.
  const std::vector<BuyerRow> middle = db().BuyerRows(recnos[1], recnos[1]);
  ASSERT_EQ(middle.size(), 1u);
  EXPECT_EQ(middle[0].isbn, "isbn-b");
  std::vector<BuyerRow> plain;
  db().ForEachBuyerRow([&](const BuyerRow& r) { plain.push_back(r); });
  EXPECT_EQ(plain.size(), 3u);
}

TEST_P(DatabaseConformance, ReplacingHoldingsIsAllOrNothing) {
  Hold({{0, "Old", "old-1", 1}, {0, "Old", "old-2", 1}});
  {
    // Abandoned halfway: the old holdings stay, for this connection and others.
    std::unique_ptr<HoldingsLoad> load = db().LoadHoldings(LoadMode::Replace);
    load->Append("New", "new-1", 1, "r");
  }
  EXPECT_EQ(db().RowCount(MainTable::Buyer), 2);
  EXPECT_EQ(Open()->GetHeldTitle("old-2"), "Old");
  Hold({{0, "New", "new-1", 5}}, LoadMode::Replace);
  EXPECT_EQ(db().RowCount(MainTable::Buyer), 1);
  EXPECT_EQ(db().GetHeldCopies("old-1"), 0);
  EXPECT_EQ(Open()->GetHeldCopies("new-1"), 5);
}

TEST_P(DatabaseConformance, AddToTallyAddsUpOneRowAndStampsTheTime) {
  EXPECT_EQ(db().AddToTally("7-5006-3772-1", 2), 2);
  clock_.Set(LocalDateTime{2026, 3, 4, 9, 10, 11});
  // The return is this call's quantity. The title keeps one row holding 2 + 3 = 5, with the date
  // of the later call.
  EXPECT_EQ(db().AddToTally("7-5006-3772-1", 3), 3);  // its own quantity, not the total
  EXPECT_EQ(db().AddToTally("other", -4), -4);        // a negative row
  const std::vector<TallyRow> rows = db().TallyRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].isbn, "7-5006-3772-1");
  EXPECT_EQ(rows[0].rsnumber, 5);
  EXPECT_EQ(rows[0].indate, "2026-03-04 09:10:11");
  EXPECT_EQ(rows[1].rsnumber, -4);
  EXPECT_EQ(db().GetBoughtCopies("7-5006-3772-1"), 5);
}

TEST_P(DatabaseConformance, RemoveDeletesEveryRowOfTheTitleAndNoneIsNoError) {
  db().AddToTally("A", 1);
  db().AddToTally("B", 2);
  EXPECT_EQ(db().RemoveFromTally("nothing"), 0);
  // Neither call returns a nonzero value. Afterwards only B is left, so the A row no longer
  // exists.
  EXPECT_EQ(db().RemoveFromTally("a"), 0);
  EXPECT_EQ(TallyByIsbn(), (std::map<std::string, int32_t>{{"B", 2}}));
}

// The expected rows follow added = max(0, target − held − bought) and after = bought + added. For
// example, held 1, bought 1, target 2 gives 2 − 1 − 1 = 0. Held 2, target 1 gives −1, so nothing
// is added and no row is made.
TEST_P(DatabaseConformance, BuyToTargetBuysWhatIsMissing) {
  struct Case {
    int32_t held, bought;
    int target;
    int32_t added, after;
  } cases[] = {
      {0, 0, 1, 1, 1}, {1, 0, 2, 1, 1}, {1, 1, 2, 0, 1},
      {0, 0, 3, 3, 3}, {2, 0, 1, 0, 0},  // more held than wanted: nothing, no row
      {0, 5, 3, 0, 5},                   // more bought than wanted: nothing
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string isbn = "title-" + std::to_string(n++);
    if (c.bought) db().AddToTally(isbn, c.bought);
    const PurchaseOutcome o = db().BuyToTarget(isbn, c.held, c.target, NewPurchaseId());
    EXPECT_EQ(o.added, c.added) << isbn;
    EXPECT_EQ(o.before, c.bought) << isbn;
    EXPECT_EQ(o.after, c.after) << isbn;
    EXPECT_FALSE(o.replayed);
    EXPECT_EQ(db().GetBoughtCopies(isbn), c.after) << isbn;
  }
  // Six titles are checked. title-2 and title-5 have rows from AddToTally, three more get rows
  // from purchases, and title-4 (held 2, target 1) gets none: 5 rows.
  EXPECT_EQ(db().RowCount(MainTable::Locale), 5);  // the title held beyond the target made no row
}

TEST_P(DatabaseConformance, APurchaseRetriedUnderItsIdCountsOnce) {
  const std::string scan = NewPurchaseId(), confirm = NewPurchaseId();
  EXPECT_EQ(scan.size(), 32u);
  EXPECT_NE(scan, confirm);
  const PurchaseOutcome first = db().BuyToTarget("A", 0, 2, scan);
  // The same id on another connection with a higher target is a replay. It reports the first
  // call's added of 2 and buys nothing more, so the count stays 2.
  const PurchaseOutcome again = Open()->BuyToTarget("A", 0, 5, scan);  // another connection, another target
  EXPECT_EQ(first.added, 2);
  EXPECT_TRUE(again.replayed);
  EXPECT_EQ(again.added, 2);
  EXPECT_EQ(again.before, 0);
  EXPECT_EQ(db().GetBoughtCopies("A"), 2);

  const PurchaseOutcome bought = db().AddPurchase("B", 3, 0, confirm);
  db().AddToTally("B", 1);  // someone else meanwhile
  const PurchaseOutcome replay = db().AddPurchase("B", 3, 0, confirm);
  EXPECT_FALSE(bought.replayed);
  EXPECT_TRUE(replay.replayed);
  EXPECT_EQ(replay.added, 3);
  // A replay repeats the recorded added of 3, but after is read now: 3 bought plus the 1 added
  // meanwhile.
  EXPECT_EQ(replay.after, 4);  // the count now
  EXPECT_EQ(db().GetBoughtCopies("B"), 4);
}

TEST_P(DatabaseConformance, AddPurchaseSaysWhatOthersDidSinceTheSuggestion) {
  db().AddToTally("A", 2);
  const int32_t seen = db().GetBoughtCopies("A");
  Open("clerk-b")->AddToTally("A", 3);
  PurchaseOutcome o = db().AddPurchase("A", 1, seen, NewPurchaseId());
  EXPECT_EQ(o.added, 1);
  EXPECT_EQ(o.before, 5);
  // othersMeanwhile is before − seen. Here 5 − 2 = 3, from clerk-b's purchase of 3.
  EXPECT_EQ(o.othersMeanwhile, 3);
  EXPECT_EQ(o.after, 6);
  Open("clerk-b")->RemoveFromTally("A");
  o = db().AddPurchase("A", 2, 6, NewPurchaseId());
  // clerk-b's removal leaves before at 0, and 0 − 6 = −6. after is 0 + 2.
  EXPECT_EQ(o.othersMeanwhile, -6);
  EXPECT_EQ(o.after, 2);
  clock_.Set(LocalDateTime{2026, 3, 5, 0, 0, 0});
  // Buying 0 still touches the row: its date becomes the new clock time.
  o = db().AddPurchase("A", 0, 2, NewPurchaseId());
  EXPECT_EQ(o.added, 0);
  EXPECT_EQ(o.after, 2);
  EXPECT_EQ(db().TallyRows()[0].indate, "2026-03-05 00:00:00");
  // An AddPurchase of 0 on an unseen title still creates a row, so the count becomes 2.
  db().AddPurchase("zero", 0, 0, NewPurchaseId());  // a row of 0
  EXPECT_EQ(db().RowCount(MainTable::Locale), 2);
}

TEST_P(DatabaseConformance, EditsMoveTheCountByTheDifferenceAndKeepOthersPurchases) {
  db().AddToTally("A", 2);
  const TallyRow seen = db().TallyRows()[0];
  Open("clerk-b")->AddToTally("A", 3);  // bought while the grid showed 2
  TallyRow edited = seen;
  edited.rsnumber = 1;  // the user lowers 2 to 1
  // Only the difference, 1 − 2 = −1, is applied to the row's current 5. That gives 4 and keeps
  // clerk-b's 3.
  db().EditTallyRow(seen, edited);
  EXPECT_EQ(db().GetBoughtCopies("A"), 4);  // clerk-b's 3 stay
  edited = db().TallyRows()[0];
  TallyRow renamed = edited;
  renamed.isbn = "A2";
  renamed.indate = "2026-01-01 00:00:00";
  db().EditTallyRow(edited, renamed);
  const TallyRow now = db().TallyRows()[0];
  EXPECT_EQ(now.isbn, "A2");
  EXPECT_EQ(now.rsnumber, 4);
  EXPECT_EQ(now.indate, "2026-01-01 00:00:00");
  // The recno 999999 does not exist. The edit is expected to change nothing and create no row.
  db().EditTallyRow({999999, "X", 1, ""}, {999999, "Y", 2, ""});  // a vanished row
  EXPECT_EQ(db().RowCount(MainTable::Locale), 1);
}

TEST_P(DatabaseConformance, SetAdjustAndDeletionsWorkOnEveryRow) {
  for (auto [isbn, n] : {std::pair{"A", 0}, {"B", 0}, {"C", 2}, {"D", 0}, {"E", -1}}) {
    if (n == 0) {
      // +1 then −1 leaves a row of 0. A, B and D become the three zero rows that
      // DeleteZeroTallyRows removes.
      db().AddToTally(isbn, 1);
      db().AddToTally(isbn, -1);
    } else {
      db().AddToTally(isbn, n);
    }
  }
  EXPECT_EQ(db().DeleteZeroTallyRows(), 3);
  EXPECT_EQ(TallyByIsbn(), (std::map<std::string, int32_t>{{"C", 2}, {"E", -1}}));
  db().AdjustAllCopies(MainTable::Locale, -1);
  EXPECT_EQ(TallyByIsbn(), (std::map<std::string, int32_t>{{"C", 1}, {"E", -2}}));
  db().SetAllCopies(MainTable::Locale, 7);
  EXPECT_EQ(TallyByIsbn(), (std::map<std::string, int32_t>{{"C", 7}, {"E", 7}}));
  // Past the 32-bit range: nothing changes.
  db().AddToTally("C", 2147483647 - 7);
  // C already holds 2147483647, so +1 would leave the 32-bit range. The whole adjustment is
  // refused with an error, and E's 7 stays as well.
  EXPECT_THROW(db().AdjustAllCopies(MainTable::Locale, 1), EDatabaseError);
  EXPECT_EQ(TallyByIsbn(), (std::map<std::string, int32_t>{{"C", 2147483647}, {"E", 7}}));

  const TallyRow e = db().TallyRows()[1];
  // Deletion needs the count the caller last saw. A mismatch deletes nothing, and a second delete
  // of the same row returns false.
  EXPECT_FALSE(db().DeleteTallyRow(e.recno, e.rsnumber + 1));  // changed since the grid read it
  EXPECT_TRUE(db().DeleteTallyRow(e.recno, e.rsnumber));
  EXPECT_FALSE(db().DeleteTallyRow(e.recno, e.rsnumber));  // gone

  Hold({{0, "T", "t-1", 1}, {0, "T", "t-2", 2}});
  db().SetAllCopies(MainTable::Buyer, 4);
  // Both held rows go 4 → 5. SetBuyerCopies then sets only the second row, by its recno, to 9.
  db().AdjustAllCopies(MainTable::Buyer, 1);
  db().SetBuyerCopies(db().Recnos(MainTable::Buyer)[1], 9);
  EXPECT_EQ(db().GetHeldCopies("t-1"), 5);
  EXPECT_EQ(db().GetHeldCopies("t-2"), 9);
}

TEST_P(DatabaseConformance, ClearingEmptiesOneTableOnly) {
  Hold({{0, "T", "7-5006-3772-1", 1}});
  db().AddToTally("A", 1);
  db().ClearLocaleTable();
  EXPECT_EQ(db().RowCount(MainTable::Locale), 0);
  EXPECT_EQ(db().RowCount(MainTable::Buyer), 1);
  // The cleared title starts again at 2, with no leftover from the earlier 1.
  db().AddToTally("A", 2);
  EXPECT_EQ(db().GetBoughtCopies("A"), 2);
  db().ClearBuyerTable();
  EXPECT_EQ(db().RowCount(MainTable::Buyer), 0);
  // Clearing the holdings also empties the lookups by key.
  EXPECT_EQ(db().GetHeldCopiesByKey("9787500637721"), 0);
  EXPECT_EQ(db().RowCount(MainTable::Locale), 1);
}

TEST_P(DatabaseConformance, TheTallyPerClerkAddsUpToTheTallyPerTitle) {
  auto a = Open("clerk-a"), b = Open("clerk-b");
  a->BuyToTarget("T1", 0, 2, NewPurchaseId());
  clock_.Set(LocalDateTime{2026, 3, 4, 5, 30, 0});
  b->AddPurchase("T1", 3, 2, NewPurchaseId());
  b->AddPurchase("T2", 1, 0, NewPurchaseId());
  // +1 lands on each tally row existing at this point: T1 and T2. T3 does not exist yet, so it
  // gets no part from clerk-a.
  a->AdjustAllCopies(MainTable::Locale, 1);  // a: +1 on each row
  // A row removed and bought again starts its per-clerk count afresh.
  b->AddPurchase("T3", 4, 0, NewPurchaseId());
  // The removal also drops clerk-b's earlier 4. Only the later purchase of 1 remains for T3.
  a->RemoveFromTally("T3");
  b->AddPurchase("T3", 1, 0, NewPurchaseId());

  std::map<std::string, std::map<std::string, int32_t>> parts;
  std::map<std::string, std::string> lastOfB;
  db().ForEachClerkTallyRow([&](const ClerkTallyRow& r) {
    parts[r.isbn][r.clerk] += r.rsnumber;
    if (r.clerk == "clerk-b") lastOfB[r.isbn] = r.indate;
  });
  EXPECT_EQ(parts["T1"], (std::map<std::string, int32_t>{{"clerk-a", 3}, {"clerk-b", 3}}));
  EXPECT_EQ(parts["T2"], (std::map<std::string, int32_t>{{"clerk-a", 1}, {"clerk-b", 1}}));
  EXPECT_EQ(parts["T3"], (std::map<std::string, int32_t>{{"clerk-b", 1}}));
  // clerk-b's T1 purchase came after the clock moved to 05:30, so that is its last date.
  EXPECT_EQ(lastOfB["T1"], "2026-03-04 05:30:00");
  for (const auto& [isbn, byClerk] : parts) {
    int32_t sum = 0;
    for (const auto& [clerk, n] : byClerk) sum += n;
    // For every title, the per-clerk parts must add up to the per-title tally. For T1 that is 3 +
    // 3 = 6.
    EXPECT_EQ(sum, TallyByIsbn()[isbn]) << isbn;
  }
}

TEST_P(DatabaseConformance, RecentClerksAreThoseOfTheLastMinutes) {
  auto a = Open("clerk-a"), b = Open("clerk-b"), c = Open("clerk-c");
  clock_.Set(LocalDateTime{2026, 3, 4, 10, 0, 0});
  a->AddToTally("A", 1);
  clock_.Set(LocalDateTime{2026, 3, 4, 10, 20, 0});
  b->AddToTally("B", 1);
  clock_.Set(LocalDateTime{2026, 3, 4, 10, 25, 0});
  c->AddToTally("C", 1);
  clock_.Set(LocalDateTime{2026, 3, 4, 10, 30, 0});
  // At 10:30 a 15-minute window starts at 10:15. clerk-a (10:00) falls outside, and the rest come
  // newest first.
  const std::vector<RecentClerk> recent = db().RecentClerks(15);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].clerk, "clerk-c");
  EXPECT_EQ(recent[0].indate, "2026-03-04 10:25:00");
  EXPECT_EQ(recent[1].clerk, "clerk-b");
  EXPECT_EQ(db().RecentClerks(60).size(), 3u);
}

TEST_P(DatabaseConformance, MergingATallyAddsCountsPerTitleAndKeepsTheClerks) {
  db().AddToTally("A", 2);
  const TallyMergeResult r = db().MergeTally({{0, "A", "laptop", 3, "2026-03-01 08:00:00"},
                                              {0, "B", "laptop", 1, "2026-03-01 08:01:00"},
                                              {0, "B", "", 2, ""},
                                              {0, "a", "other", 1, ""}});
  // Only B is a new title, so one row is added; A is merged. The copies count every incoming row:
  // 3 + 1 + 2 + 1 = 7.
  EXPECT_EQ(r.rowsAdded, 1);
  EXPECT_EQ(r.titlesMerged, 1);
  EXPECT_EQ(r.copies, 7);
  // "a" is added into "A", which holds 2 + 3 + 1 = 6. B holds 1 + 2 = 3.
  EXPECT_EQ(TallyByIsbn(), (std::map<std::string, int32_t>{{"A", 6}, {"B", 3}}));
  std::map<std::string, int32_t> ofA;
  db().ForEachClerkTallyRow([&](const ClerkTallyRow& row) {
    if (row.isbn == "A") ofA[row.clerk] += row.rsnumber;
  });
  // Each incoming clerk name on A is kept as a part of its own next to the existing clerk-a part.
  EXPECT_EQ(ofA, (std::map<std::string, int32_t>{{"clerk-a", 2}, {"laptop", 3}, {"other", 1}}));
}

// Clerks scanning the same titles at once, each on a connection of its own:
// together they buy exactly what is missing, never more.
TEST_P(DatabaseConformance, ConnectionsBuyingAtOnceBuyExactlyTheTarget) {
  constexpr int kClerks = 6, kTitles = 12, kTarget = 3;
  Hold({{0, "held once", "title-0", 1}});
  std::atomic<int> added{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> clerks;
  for (int c = 0; c < kClerks; ++c) {
    // Each thread has its own connection and starts at a different title, (t + c) % kTitles. The
    // threads therefore reach the same titles in different orders.
    clerks.emplace_back([&, c] {
      try {
        auto mine = Open("clerk-" + std::to_string(c));
        for (int t = 0; t < kTitles; ++t) {
          const std::string isbn = "title-" + std::to_string((t + c) % kTitles);
          const int32_t held = mine->GetHeldCopies(isbn);
          added += mine->BuyToTarget(isbn, held, kTarget, NewPurchaseId()).added;
        }
      } catch (const std::exception&) {
        // An exception thrown in a thread is recorded and checked after all threads are joined.
        failed = true;
      }
    });
  }
  for (std::thread& t : clerks) t.join();
  ASSERT_FALSE(failed);
  const std::map<std::string, int32_t> tally = TallyByIsbn();
  for (int t = 0; t < kTitles; ++t)
    EXPECT_EQ(tally.at("title-" + std::to_string(t)), t == 0 ? kTarget - 1 : kTarget) << t;
  // 12 titles × 3 − 1 = 35 copies in total, summed across threads through the atomic.
  EXPECT_EQ(added.load(), kTitles * kTarget - 1);
}

// The backend name itself becomes the test-name suffix, so each registered name must be unique and
// usable in a gtest name (letters, digits, underscores).
INSTANTIATE_TEST_SUITE_P(Backends, DatabaseConformance, ::testing::ValuesIn(DatabaseBackendNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
