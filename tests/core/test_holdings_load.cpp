// A holdings load into the file (LoadHoldings) against the plain loop of
// single appends: the same file in every case — the same layout (tables,
// indexes, triggers, their statements), rows, keys, keys' state and
// counters — whether the load builds the indexes at its end (an empty
// buyer, the file to itself), keeps them as it goes (rows already there,
// another program holding the file) or is left without Commit; and a load
// killed halfway leaves the file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "core/clock.h"
#include "core/isbn_key.h"
#include "core/text.h"
#include "data/main_data.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// Every value of a query, columns joined by '|', rows by '\n'; blobs and
// texts in hex, so that any byte shows.
std::string Dump(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
  std::string out;
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      if (c) out += '|';
      if (sqlite3_column_type(s, c) == SQLITE_NULL) {
        out += "NULL";
        continue;
      }
      if (sqlite3_column_type(s, c) == SQLITE_INTEGER) {
        out += std::to_string(sqlite3_column_int64(s, c));
        continue;
      }
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(s, c));
      static const char kHex[] = "0123456789abcdef";
      for (int i = 0; i < sqlite3_column_bytes(s, c); ++i) {
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 15];
      }
    }
    out += '\n';
  }
  sqlite3_finalize(s);
  return out;
}

// The file as another program reads it (page numbers aside).
std::string FileContent(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string out;
  for (const char* sql :
       {"SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name",
        "SELECT recno, title, isbn, marcdata, rsnumber, typeof(marcdata) FROM buyer ORDER BY recno",
        "SELECT recno, isbnkey FROM buyerkey ORDER BY recno", "SELECT * FROM buyerkeystate",
        "SELECT name, seq FROM sqlite_sequence ORDER BY name", "PRAGMA user_version", "PRAGMA integrity_check"})
    out += std::string(sql) + ":\n" + Dump(db, sql);
  sqlite3_close(db);
  return out;
}

// Row i of a load: ISBNs of every kind (hyphenated, 13 digits, an ISSN,
// none, one without a key), GBK titles, counts below and above one, and
// record texts of different lengths with bytes of every kind.
struct Row {
  std::string title, isbn, record;
  int32_t copies;
};
Row RowNo(int i) {
  static const char* kIsbns[] = {"7-5006-3772-1", "9787020002207", "1234-5679", "", "abc", "7-02-000220-x"};
  std::string record = "rec" + std::to_string(i) + std::string(static_cast<size_t>(i % 7) * 40, '\x1e');
  record += std::string("\0\x1d\xff", 3);
  return {Gbk("书名") + std::to_string(i % 11), kIsbns[i % 6], record, i % 5 - 1};
}

struct LoadCase {
  const char* name;
  int rows;
  int before = 0;        // rows in buyer before the load
  bool shared = false;   // another program holds the file open meanwhile
  bool replace = false;  // LoadMode::Replace
  bool commit = true;    // false: the load is left without Commit (an error, a stop)
};

const LoadCase kCases[] = {
    {"nothing", 0},
    {"one row", 1},
    {"a statement's block less one", 31},
    {"a statement's block", 32},
    {"a block and one", 33},
    {"several blocks of the load", 700},
    {"after rows already there", 300, 3},
    {"the file shared", 300, 0, true},
    {"replacing rows", 300, 5, false, true},
    {"left without Commit", 300, 0, false, false, false},
    {"left without Commit after rows", 70, 2, false, false, false},
};

TEST(HoldingsLoad, GivesTheFileThePlainLoopGivesInEveryCase) {
  for (const LoadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FixedClock clock({2026, 5, 6, 7, 8, 9});
    const std::string plain = dir.File("plain.mdb"), loaded = dir.File("loaded.mdb");
    for (const std::string& path : {plain, loaded}) {
      TMainData db(path, clock);
      for (int i = 0; i < c.before; ++i) db.AppendRecordRow("old", "7-5006-3772-1", 1, "old" + std::to_string(i));
    }
    {
      TMainData db(plain, clock);
      if (c.replace) db.ClearBuyerTable();
      TMainData::BulkAppend group(db);  // the rows one by one, each with its index entries
      for (int i = 0; i < c.rows; ++i) {
        const Row r = RowNo(i);
        db.AppendRecordRow(r.title, r.isbn, r.copies, r.record);
      }
      group.Commit();
    }
    {
      TMainData db(loaded, clock);
      std::unique_ptr<TMainData> other;
      if (c.shared) other = std::make_unique<TMainData>(loaded, clock);
      std::unique_ptr<HoldingsLoad> load = db.LoadHoldings(c.replace ? LoadMode::Replace : LoadMode::Append);
      for (int i = 0; i < c.rows; ++i) {
        const Row r = RowNo(i);
        load->Append(r.title, r.isbn, r.copies, r.record);
      }
      if (c.commit) load->Commit();
      load.reset();
      // The lookups by bytes and by key answer alike.
      TMainData plainDb(plain, clock);
      for (const char* isbn : {"7-5006-3772-1", "9787020002207", "1234-5679", "abc", "7-02-000220-X", "none"}) {
        EXPECT_EQ(db.GetHeldCopies(isbn), plainDb.GetHeldCopies(isbn)) << isbn;
        EXPECT_EQ(db.GetHeldTitle(isbn), plainDb.GetHeldTitle(isbn)) << isbn;
        const std::string key = IsbnMatchKey(isbn).Key;
        if (key.empty()) continue;
        EXPECT_EQ(db.GetHeldCopiesByKey(key), plainDb.GetHeldCopiesByKey(key)) << isbn;
        EXPECT_EQ(db.GetHeldTitleByKey(key), plainDb.GetHeldTitleByKey(key)) << isbn;
      }
    }
    EXPECT_EQ(FileContent(loaded), FileContent(plain));
  }
}

// A load killed halfway (the process gone, no destructor) leaves the file
// as it was before the load: the old holdings, their indexes and triggers.
TEST(HoldingsLoad, AKilledLoadLeavesTheFileAsItWas) {
  for (int before : {0, 2}) {
    SCOPED_TRACE(before);
    TempDir dir;
    FixedClock clock({2026, 5, 6, 7, 8, 9});
    const std::string path = dir.File("lumdata.mdb");
    {
      TMainData db(path, clock);
      for (int i = 0; i < before; ++i) db.AppendRecordRow("old", "7-5006-3772-1", 1, "old");
    }
    const std::string was = FileContent(path);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TMainData db(path, clock);
      std::unique_ptr<HoldingsLoad> load = db.LoadHoldings(LoadMode::Append);
      // Records larger than the connection's cache: pages reach the file
      // before the end.
      const std::string big(60000, 'r');
      for (int i = 0; i < 1500; ++i) load->Append("t", "7-02-000220-X", 1, big);
      raise(SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    TMainData db(path, clock);  // the first writer to open it rolls the load back
    EXPECT_EQ(FileContent(path), was);
    EXPECT_EQ(db.RowCount(MainTable::Buyer), before);
    EXPECT_EQ(db.GetHeldCopies("7-02-000220-X"), 0);
  }
}

}  // namespace
