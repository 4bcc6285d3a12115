// The ISBN keys of the holdings: written with the rows they belong to,
// cleared with buyer, rebuilt when buyer was changed from outside, given
// to a file made before them, and proved equal to a walk over every buyer
// row on generated holdings in every form (the lookups, and the scanning
// engine's answers).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <tuple>

#include "core/beeper.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/isbn.h"
#include "core/isbn_key.h"
#include "core/text.h"
#include "data/main_data.h"
#include "features/onsite_scan.h"
#include "support/file_database.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "support/test_seed.h"

using namespace lumarin;

namespace {

// The tables as the program made them before the keys existed.
const char kOlderSchema[] =
    "CREATE TABLE buyer (recno INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, isbn TEXT COLLATE NOCASE, "
    "marcdata BLOB, rsnumber INTEGER CHECK (rsnumber BETWEEN -2147483648 AND 2147483647));"
    "CREATE INDEX indexisbn ON buyer (isbn ASC);"
    "CREATE TABLE locale (recno INTEGER PRIMARY KEY AUTOINCREMENT, isbn TEXT COLLATE NOCASE, "
    "rsnumber INTEGER CHECK (rsnumber BETWEEN -2147483648 AND 2147483647), indate TEXT);"
    "CREATE INDEX indexlocale ON locale (isbn ASC);";

// A connection of its own, as a sqlite3 shell or another program has.
class Outside {
 public:
  explicit Outside(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    sqlite3_busy_timeout(db_, 2000);
  }
  ~Outside() { sqlite3_close(db_); }
  void Run(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
    sqlite3_free(err);
  }
  // Every row of a query, its columns joined by '|', rows by ';'.
  std::string Rows(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    std::string out;
    while (s && sqlite3_step(s) == SQLITE_ROW) {
      if (!out.empty()) out += ';';
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        if (c) out += '|';
        const unsigned char* t = sqlite3_column_text(s, c);
        out += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
    }
    sqlite3_finalize(s);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

class BuyerKeysTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestContext tc{dir.path()};
  const std::string& path() { return tc.ctx.databasePath; }
  TMainData& db() { return FileData(tc.ctx); }
  void Hold(const std::string& isbn, int copies, const std::string& title) {
    db().AppendRecordRow(Gbk(title), isbn, copies, "rec");
  }
  std::string Title(const std::string& scanned) { return GbkToUtf8(db().GetHeldTitleByKey(IsbnMatchKey(scanned).Key)); }
  int Copies(const std::string& scanned) { return db().GetHeldCopiesByKey(IsbnMatchKey(scanned).Key); }
  // The schema less the tally's log, which every opening for writing adds.
  std::string Schema() {
    return Outside(path()).Rows(
        "SELECT type, name, sql FROM sqlite_master WHERE coalesce(tbl_name, '') <> 'tallylog' AND "
        "name <> 'sqlite_sequence' ORDER BY name");
  }
};

TEST_F(BuyerKeysTest, EveryFormOfAHeldCodeFindsItsFirstRow) {
  Hold("7-5006-3772-1", 2, "围城");
  Hold("978-7-5006-3772-1", 5, "围城（第二版）");  // the same book, a later row
  Hold("1234-5679", 3, "读者");
  Hold("979-10-90636-07-1", 4, "法文书");
  Hold("", 1, "无号");
  Hold("未详", 1, "无号");
  struct Case {
    const char* scanned;
    const char* title;  // "" = not held
    int copies;
  };
  const Case cases[] = {
      {"7-5006-3772-1", "围城", 2},
      {"7500637721", "围城", 2},
      {"978-7-5006-3772-1", "围城", 2},
      {"9787500637721", "围城", 2},
      {"7500637722", "围城", 2},  // wrong check digit, corrected
      {"12345679", "读者", 3},
      {"9771234567003", "读者", 3},
      {"1234567x", "读者", 3},
      {"9791090636071", "法文书", 4},
      {"979-10-90636-07-1 (pbk.)", "法文书", 4},
      {"7-02-000220-X", "", 0},
      {"9787020002207", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scanned);
    EXPECT_EQ(Title(c.scanned), c.title);
    EXPECT_EQ(Copies(c.scanned), c.copies);
  }
  // What a sqlite3 shell sees: one key per row that has one, in plain text.
  EXPECT_EQ(Outside(path()).Rows("SELECT recno, isbnkey FROM buyerkey ORDER BY recno"),
            "1|9787500637721;2|9787500637721;3|12345679;4|9791090636071");
  EXPECT_EQ(Outside(path()).Rows("SELECT buyerrows, maxrecno FROM buyerkeystate"), "6|6");
}

TEST_F(BuyerKeysTest, ABulkImportWritesTheKeysWithEachBatchOfRows) {
  {
    TMainData::BulkAppend bulk(db(), 2);
    for (int i = 0; i < 5; ++i) Hold(i % 2 ? "7500637721" : "7-02-000220-X", i + 1, "书" + std::to_string(i));
    bulk.Commit();
  }
  EXPECT_EQ(Outside(path()).Rows("SELECT count(*) FROM buyerkey"), "5");
  EXPECT_EQ(Outside(path()).Rows("SELECT buyerrows, maxrecno FROM buyerkeystate"), "5|5");
  EXPECT_EQ(Title("9787020002207"), "书0");
  EXPECT_EQ(Copies("978-7-5006-3772-1"), 2);
}

TEST_F(BuyerKeysTest, ClearingBuyerClearsItsKeys) {
  Hold("7-5006-3772-1", 2, "围城");
  EXPECT_EQ(Copies("7500637721"), 2);
  db().ClearBuyerTable();
  EXPECT_EQ(Outside(path()).Rows("SELECT count(*) FROM buyerkey"), "0");
  EXPECT_EQ(Outside(path()).Rows("SELECT buyerrows, maxrecno FROM buyerkeystate"), "0|0");
  EXPECT_EQ(Copies("7500637721"), 0);
  Hold("7-02-000220-X", 1, "红楼梦");  // recno starts again at 1
  EXPECT_EQ(Title("9787020002207"), "红楼梦");
  EXPECT_EQ(Title("7500637721"), "");
}

// What other programs do to buyer; the next lookup answers from buyer as it
// now is.
TEST_F(BuyerKeysTest, ChangesMadeFromOutsideAreSeenByTheNextLookup) {
  struct Case {
    const char* name;
    const char* sql;
    const char* scanned;
    const char* title;
    const char* gone = nullptr;  // a code no longer held afterwards
  };
  const Case cases[] = {
      {"a row added", "INSERT INTO buyer (title, isbn, rsnumber) VALUES ('new', '7-02-000220-X', 1)", "9787020002207",
       "new"},
      {"the first of two rows deleted", "DELETE FROM buyer WHERE recno = 1", "7500637721", "second"},
      {"an isbn changed in place", "UPDATE buyer SET isbn = '7-02-000220-X' WHERE recno = 1", "9787020002207", "first"},
      {"both isbns emptied in place", "UPDATE buyer SET isbn = '' WHERE recno IN (1, 2)", "7500637721", ""},
      {"buyer emptied", "DELETE FROM buyer", "7500637721", ""},
      // An older program clears and imports another file of the same size:
      // same row count, same highest recno, other books.
      {"buyer dropped and filled again",
       "DROP TABLE buyer; CREATE TABLE buyer (recno INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, isbn TEXT, "
       "marcdata BLOB, rsnumber INTEGER); INSERT INTO buyer (title, isbn, rsnumber) VALUES ('a', '7-02-000220-X', 1), "
       "('b', '7-02-000220-X', 1)",
       "9787020002207", "a", "7500637721"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().ClearBuyerTable();
    Hold("7-5006-3772-1", 1, "first");
    Hold("9787500637721", 2, "second");
    ASSERT_EQ(Title("7500637721"), "first");  // keys checked and current
    Outside(path()).Run(c.sql);
    EXPECT_EQ(GbkToUtf8(db().GetHeldTitleByKey(IsbnMatchKey(c.scanned).Key)), c.title);
    if (c.gone) EXPECT_EQ(Title(c.gone), "");
    // Made current again by the lookup, for the next program as well.
    EXPECT_NE(Outside(path()).Rows("SELECT count(*) FROM buyerkeystate"), "0");
  }
}

TEST_F(BuyerKeysTest, AFileFromBeforeTheKeysGetsThemWhenFirstOpened) {
  {
    Outside old(path());
    old.Run(kOlderSchema);
    old.Run(
        "INSERT INTO buyer (title, isbn, marcdata, rsnumber) VALUES ('a', '7-5006-3772-1', x'1d', 2), "
        "('b', '7500637721', x'1d', 3), ('c', 'none', x'1d', 1); "
        "INSERT INTO locale (isbn, rsnumber, indate) VALUES ('7-5006-3772-1', 1, '2026-01-02 03:04:05')");
  }
  const std::string before = Outside(path()).Rows("SELECT * FROM buyer; SELECT * FROM locale");
  const std::string columns = Outside(path()).Rows(
      "SELECT name, type FROM pragma_table_info('buyer') UNION ALL "
      "SELECT name, type FROM pragma_table_info('locale')");
  db();  // first opening
  Outside after(path());
  EXPECT_EQ(after.Rows("SELECT recno, isbnkey FROM buyerkey ORDER BY recno"), "1|9787500637721;2|9787500637721");
  EXPECT_EQ(after.Rows("SELECT buyerrows, maxrecno FROM buyerkeystate"), "3|3");
  EXPECT_EQ(after.Rows("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), "3");
  // The specified tables keep their rows and columns.
  EXPECT_EQ(after.Rows("SELECT * FROM buyer; SELECT * FROM locale"), before);
  EXPECT_EQ(after.Rows("SELECT name, type FROM pragma_table_info('buyer') UNION ALL "
                       "SELECT name, type FROM pragma_table_info('locale')"),
            columns);
  EXPECT_EQ(Copies("978-7-5006-3772-1"), 2);
}

TEST_F(BuyerKeysTest, KeysThatCannotBeMadeLeaveTheFileAsItWasAndSayWhy) {
  {
    Outside old(path());
    old.Run(kOlderSchema);
    old.Run("INSERT INTO buyer (title, isbn, rsnumber) VALUES ('a', '7-5006-3772-1', 2)");
    // Someone's own view, under the name the keys would take.
    old.Run("CREATE VIEW buyerkey AS SELECT recno, isbn AS isbnkey FROM buyer");
  }
  const std::string schema = Schema();
  EXPECT_EQ(db().GetHeldCopies("7-5006-3772-1"), 2);  // the specified lookups work on
  try {
    db().GetHeldCopiesByKey("9787500637721");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    const std::string message = GbkToUtf8(e.what());
    EXPECT_NE(message.find(path()), std::string::npos) << message;
    EXPECT_NE(message.find("不能建立ISBN号索引"), std::string::npos) << message;
    EXPECT_NE(message.find("view"), std::string::npos) << message;  // the database's own reason
  }
  EXPECT_EQ(Schema(), schema);
  Hold("7-02-000220-X", 1, "b");  // importing still works, without keys
  EXPECT_EQ(db().GetHeldCopies("7-02-000220-X"), 1);
}

// The plain version: every buyer row's key computed, first match by recno.
std::tuple<std::string, int> WalkEveryRow(TMainData& db, const std::string& scanned) {
  const std::string key = IsbnMatchKey(scanned).Key;
  std::tuple<std::string, int> found{"", 0};
  bool done = key.empty();
  db.ForEachBuyerRow([&](const BuyerRow& row) {
    if (!done && IsbnMatchKey(row.isbn).Key == key) {
      found = {row.title, row.rsnumber};
      done = true;
    }
  });
  return found;
}

// A code of book n (from a small pool, so that books repeat) in one of its
// written forms, now and then damaged or replaced by junk.
std::string AnyForm(std::mt19937& rng, int n) {
  const std::string body = "7" + std::to_string(50000000 + n);
  const std::string isbn10 = CheckIsbn(body + "0").Isbn;
  const std::string twelve = "978" + body;
  const std::string issn = CheckIsbn(std::to_string(1000000 + n) + "0").Isbn;
  std::string code;
  switch (rng() % 12) {
    case 0:
      code = FormatIsbn(isbn10);
      break;
    case 1:
      code = isbn10;
      break;
    case 2:
      code = twelve + Ean13CheckDigit(twelve);
      break;
    case 3:
      code = "978-" + FormatIsbn(isbn10).substr(0, 11) + "-" + Ean13CheckDigit(twelve);
      break;
    case 4:
      code = " " + isbn10 + " 12.00";
      break;
    case 5:
      code = body + "1";
      break;  // often a wrong check digit
    case 6:
      code = FormatIsbn(issn);
      break;
    case 7:
      code = "977" + issn.substr(0, 7) + "00" + std::to_string(rng() % 10);
      break;
    case 8:
      code = issn.substr(0, 7) + "x";
      break;
    case 9:
      code = "ISBN " + isbn10;
      break;
    case 10:
      code = "979-" + body + Ean13CheckDigit("979" + body);
      break;
    default:
      code = std::string("junk") + std::to_string(n);
      break;
  }
  for (char& c : code)
    if (c == 'X' && rng() % 2) c = 'x';
  return code;
}

TEST_F(BuyerKeysTest, IndexedLookupsEqualAWalkOverEveryRow) {
  LUMARIN_SEEDED_TEST_SEED(seed);
  SilentBeeper beeper;
  OnsiteScan scan(tc.ctx, beeper);
  std::mt19937 rng(seed);
  const int pool = 60;
  {
    TMainData::BulkAppend bulk(db(), 37);
    for (int i = 0; i < 400; ++i)
      Hold(AnyForm(rng, static_cast<int>(rng() % pool)), static_cast<int>(rng() % 9), "t" + std::to_string(i));
  }
  auto compare = [&](const char* phase) {
    SCOPED_TRACE(phase);
    for (int i = 0; i < 300; ++i) {
      const std::string scanned = AnyForm(rng, static_cast<int>(rng() % (pool + 10)));
      const std::string key = IsbnMatchKey(scanned).Key;
      if (key.empty()) continue;  // no key: the scan engine looks nothing up
      SCOPED_TRACE(scanned);
      const auto [title, copies] = WalkEveryRow(db(), scanned);
      ASSERT_EQ(db().GetHeldTitleByKey(key), title);
      ASSERT_EQ(db().GetHeldCopiesByKey(key), copies);
    }
    // And through the scanning engine, whose reminder names the title held.
    OnsiteScanSettings any;
    any.conversion = ScanConversion::AnyForm;
    for (int i = 0; i < 100; ++i) {
      const std::string scanned = AnyForm(rng, static_cast<int>(rng() % (pool + 10)));
      SCOPED_TRACE(scanned);
      ASSERT_TRUE(scan.Enter(any, ScanField::Reminder, scanned));
      const std::string title = std::get<0>(WalkEveryRow(db(), scanned));
      const std::string key = IsbnMatchKey(scanned).Key;
      ASSERT_EQ(scan.view().panel(ScanPanel::ReminderResult).text,
                title.empty() ? (key.empty() ? scanned : key) + Gbk("  没找到！") : title + Gbk(", 已有"));
    }
  };
  compare("after the import");
  // Rows changed, removed and added by another program.
  Outside outside(path());
  for (int i = 0; i < 20; ++i) {
    const int recno = static_cast<int>(rng() % 400) + 1;
    const std::string isbn = AnyForm(rng, static_cast<int>(rng() % pool));
    switch (i % 3) {
      case 0:
        outside.Run("UPDATE buyer SET isbn = '" + isbn + "' WHERE recno = " + std::to_string(recno));
        break;
      case 1:
        outside.Run("DELETE FROM buyer WHERE recno = " + std::to_string(recno));
        break;
      default:
        outside.Run("INSERT INTO buyer (title, isbn, rsnumber) VALUES ('o" + std::to_string(i) + "', '" + isbn +
                    "', 7)");
    }
  }
  compare("after changes from outside");
}

}  // namespace
