#include "data/main_data.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_set>

#include "core/clock.h"
#include "core/context.h"
#include "core/errors.h"
#include "core/isbn_key.h"
#include "core/line_file.h"
#include "core/paths.h"
#include "core/text.h"

namespace lumarin {

namespace {

// rsnumber is a 32-bit count; the CHECK makes the database refuse anything
// else instead of storing a value the program cannot show.
#define LUMARIN_COUNT_CHECK "CHECK (rsnumber BETWEEN -2147483648 AND 2147483647)"

const char kCreateBuyer[] =
    "CREATE TABLE IF NOT EXISTS buyer (recno INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, "
    "isbn TEXT COLLATE NOCASE, marcdata BLOB, rsnumber INTEGER " LUMARIN_COUNT_CHECK ")";
const char kCreateIndex[] = "CREATE INDEX IF NOT EXISTS indexisbn ON buyer (isbn ASC)";
// The tally's own index: not part of the stored layout the program grew up
// with, it only spares each scan a walk over the whole tally.
const char kCreateLocaleIndex[] = "CREATE INDEX IF NOT EXISTS indexlocale ON locale (isbn ASC)";
const char kCreateLocale[] =
    "CREATE TABLE IF NOT EXISTS locale (recno INTEGER PRIMARY KEY AUTOINCREMENT, "
    "isbn TEXT COLLATE NOCASE, rsnumber INTEGER " LUMARIN_COUNT_CHECK ", indate TEXT)";

const char kInsertBuyer[] = "INSERT INTO buyer (title, isbn, marcdata, rsnumber) VALUES (?1, ?2, ?3, ?4)";
const char kHeldCopies[] = "SELECT rsnumber FROM buyer WHERE isbn = ?1 ORDER BY recno LIMIT 1";
const char kHeldTitle[] = "SELECT title FROM buyer WHERE isbn = ?1 ORDER BY recno LIMIT 1";
const char kBoughtCopies[] = "SELECT rsnumber FROM locale WHERE isbn = ?1 ORDER BY recno LIMIT 1";
const char kTallyUpdate[] = "UPDATE locale SET rsnumber = rsnumber + ?1, indate = ?2 WHERE isbn = ?3";
const char kTallyInsert[] = "INSERT INTO locale (isbn, rsnumber, indate) VALUES (?1, ?2, ?3)";
const char kTallyRemove[] = "DELETE FROM locale WHERE isbn = ?1";
// 64 MB of page cache per connection.
const char kCacheSize[] = "PRAGMA cache_size=-65536";
const char kBegin[] = "BEGIN IMMEDIATE";
const char kCommit[] = "COMMIT";
const char kRollback[] = "ROLLBACK";
const char kCountBuyer[] = "SELECT count(*) FROM buyer";
const char kCountLocale[] = "SELECT count(*) FROM locale";
const char kRecnosBuyer[] = "SELECT recno FROM buyer ORDER BY recno";
const char kRecnosLocale[] = "SELECT recno FROM locale ORDER BY recno";
const char kBuyerRows[] = "SELECT recno, title, isbn, rsnumber FROM buyer WHERE recno BETWEEN ?1 AND ?2 ORDER BY recno";
const char kTallyRows[] =
    "SELECT recno, isbn, rsnumber, indate FROM locale WHERE recno BETWEEN ?1 AND ?2 ORDER BY recno";
const char kBuyerRecords[] = "SELECT recno, title, isbn, rsnumber, marcdata FROM buyer ORDER BY recno";
const char kSetBuyerCopies[] = "UPDATE buyer SET rsnumber = ?2 WHERE recno = ?1";
// A grid's edit: isbn and indate only when the user changed them (?3, ?5),
// the count by the difference, so that copies bought meanwhile stay.
const char kEditTallyRow[] =
    "UPDATE locale SET isbn = CASE WHEN ?3 THEN ?2 ELSE isbn END, rsnumber = rsnumber + ?4, "
    "indate = CASE WHEN ?6 THEN ?5 ELSE indate END WHERE recno = ?1";
const char kTallyRowCount[] = "SELECT isbn, rsnumber FROM locale WHERE recno = ?1";
const char kSetAllBuyer[] = "UPDATE buyer SET rsnumber = ?1";
const char kSetAllLocale[] = "UPDATE locale SET rsnumber = ?1";
const char kAdjustAllBuyer[] = "UPDATE buyer SET rsnumber = rsnumber + ?1";
const char kAdjustAllLocale[] = "UPDATE locale SET rsnumber = rsnumber + ?1";
const char kDeleteTallyRow[] = "DELETE FROM locale WHERE recno = ?1";
// The log of the tally's changes (see the header). A tally row's log rows
// name it by recno while it lives; a row that goes takes its rows out of
// the per-clerk count (recno NULL), and its going is logged in their place.
const char kCreateLog[] =
    "CREATE TABLE IF NOT EXISTS tallylog (logno INTEGER PRIMARY KEY AUTOINCREMENT, recno INTEGER, "
    "isbn TEXT COLLATE NOCASE, clerk TEXT, rsnumber INTEGER, indate TEXT, changed INTEGER, kind TEXT, "
    "purchaseid TEXT, boughtbefore INTEGER, seenbought INTEGER)";
const char kCreateLogIndexes[] =
    "CREATE UNIQUE INDEX IF NOT EXISTS indextallylogid ON tallylog (purchaseid); "
    "CREATE INDEX IF NOT EXISTS indextallylogrecno ON tallylog (recno); "
    "CREATE INDEX IF NOT EXISTS indextallylogchanged ON tallylog (changed)";
const char kHasLog[] = "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'tallylog'";
const char kLogChange[] =
    "INSERT INTO tallylog (recno, isbn, clerk, rsnumber, indate, changed, kind, purchaseid, boughtbefore, seenbought) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
const char kFindPurchase[] = "SELECT rsnumber, boughtbefore, seenbought, isbn FROM tallylog WHERE purchaseid = ?1";
const char kTallyRowsOf[] = "SELECT recno FROM locale WHERE isbn = ?1 ORDER BY recno";
const char kAddToRow[] = "UPDATE locale SET rsnumber = rsnumber + ?2, indate = ?3 WHERE recno = ?1";
const char kDetachRowsOf[] =
    "UPDATE tallylog SET recno = NULL WHERE recno IN (SELECT recno FROM locale WHERE isbn = ?1)";
const char kLogRemoval[] =
    "INSERT INTO tallylog (recno, isbn, clerk, rsnumber, indate, changed, kind) "
    "SELECT NULL, isbn, ?2, -rsnumber, ?3, ?4, 'remove' FROM locale WHERE isbn = ?1";
const char kDetachRow[] = "UPDATE tallylog SET recno = NULL WHERE recno = ?1";
const char kDetachZeroRows[] =
    "UPDATE tallylog SET recno = NULL WHERE recno IN (SELECT recno FROM locale WHERE rsnumber = 0)";
const char kLogZeroRows[] =
    "INSERT INTO tallylog (recno, isbn, clerk, rsnumber, indate, changed, kind) "
    "SELECT NULL, isbn, ?1, 0, ?2, ?3, 'deletezero' FROM locale WHERE rsnumber = 0";
const char kLogSetAll[] =
    "INSERT INTO tallylog (recno, isbn, clerk, rsnumber, indate, changed, kind) "
    "SELECT recno, isbn, ?1, ?4 - rsnumber, ?2, ?3, 'set' FROM locale WHERE rsnumber <> ?4";
const char kLogAdjustAll[] =
    "INSERT INTO tallylog (recno, isbn, clerk, rsnumber, indate, changed, kind) "
    "SELECT recno, isbn, ?1, ?4, ?2, ?3, 'adjust' FROM locale";
const char kDetachAll[] = "UPDATE tallylog SET recno = NULL WHERE recno IS NOT NULL";
const char kTallySum[] = "SELECT coalesce(sum(rsnumber), 0) FROM locale";
const char kClerkParts[] =
    "SELECT l.recno, l.isbn, l.rsnumber, g.clerk, g.n, g.last FROM locale AS l LEFT JOIN "
    "(SELECT recno, clerk, sum(rsnumber) AS n, max(indate) AS last FROM tallylog "
    "WHERE recno IS NOT NULL AND clerk IS NOT NULL AND clerk <> '' GROUP BY recno, clerk) AS g "
    "ON g.recno = l.recno ORDER BY l.recno, g.clerk";
const char kRecentClerks[] =
    "SELECT clerk, max(changed), indate FROM tallylog WHERE changed >= ?1 AND clerk IS NOT NULL AND clerk <> '' "
    "GROUP BY clerk ORDER BY 2 DESC, clerk";
const char kFirstRowOf[] = "SELECT recno FROM locale WHERE isbn = ?1 ORDER BY recno LIMIT 1";
const char kDeleteZeroRows[] = "DELETE FROM locale WHERE rsnumber = 0";
// The ISBN keys of the holdings (see the header). The triggers live with
// buyer: dropping buyer drops them, which marks the keys stale for good.
const char kCreateKeys[] =
    "CREATE TABLE IF NOT EXISTS main.buyerkey (recno INTEGER PRIMARY KEY, isbnkey TEXT NOT NULL)";
const char kCreateKeyIndex[] = "CREATE INDEX IF NOT EXISTS main.indexbuyerkey ON buyerkey (isbnkey, recno)";
const char kCreateKeyState[] =
    "CREATE TABLE IF NOT EXISTS main.buyerkeystate (buyerrows INTEGER NOT NULL, maxrecno INTEGER NOT NULL)";
const char* const kCreateKeyTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS main.buyerkey_stale_insert AFTER INSERT ON buyer "
    "BEGIN DELETE FROM buyerkeystate; END",
    "CREATE TRIGGER IF NOT EXISTS main.buyerkey_stale_delete AFTER DELETE ON buyer "
    "BEGIN DELETE FROM buyerkeystate; END",
    "CREATE TRIGGER IF NOT EXISTS main.buyerkey_stale_update AFTER UPDATE OF recno, isbn ON buyer "
    "BEGIN DELETE FROM buyerkeystate; END"};
const char kKeyTables[] =
    "SELECT count(*) FROM main.sqlite_master WHERE type = 'table' AND name IN ('buyerkey', 'buyerkeystate')";
const char kKeyTriggers[] =
    "SELECT count(*) FROM main.sqlite_master WHERE type = 'trigger' AND tbl_name = 'buyer' AND name IN "
    "('buyerkey_stale_insert', 'buyerkey_stale_delete', 'buyerkey_stale_update')";
const char kKeyState[] = "SELECT buyerrows, maxrecno FROM main.buyerkeystate";
const char kClearKeyState[] = "DELETE FROM main.buyerkeystate";
const char kWriteKeyState[] = "INSERT INTO main.buyerkeystate (buyerrows, maxrecno) VALUES (?1, ?2)";
const char kBuyerSize[] = "SELECT count(*), coalesce(max(recno), 0) FROM buyer";
const char kBuyerMaxRecno[] = "SELECT coalesce(max(recno), 0) FROM buyer";
// In the order of indexisbn, which holds both columns: reading it spares
// reading every record of buyer.
const char kKeySource[] = "SELECT recno, isbn FROM buyer ORDER BY isbn";
const char kClearMainKeys[] = "DELETE FROM main.buyerkey";
const char kInsertMainKey[] = "INSERT INTO main.buyerkey (recno, isbnkey) VALUES (?1, ?2)";
const char kInsertTempKey[] = "INSERT INTO temp.buyerkey (recno, isbnkey) VALUES (?1, ?2)";
const char kDataVersion[] = "PRAGMA data_version";
// Unqualified: a read-only connection whose file has no current keys reads
// its own temporary buyerkey, which SQLite finds before the file's.
const char kHeldCopiesByKey[] =
    "SELECT b.rsnumber FROM buyerkey AS k JOIN buyer AS b ON b.recno = k.recno WHERE k.isbnkey = ?1 "
    "ORDER BY k.recno LIMIT 1";
const char kHeldTitleByKey[] =
    "SELECT b.title FROM buyerkey AS k JOIN buyer AS b ON b.recno = k.recno WHERE k.isbnkey = ?1 "
    "ORDER BY k.recno LIMIT 1";
// PRAGMA user_version of the file: 1 since the tally's log.
constexpr int64_t kLayoutVersion = 1;
const char kOwnTables[] = "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('buyer', 'locale')";

std::string ColumnText(sqlite3_stmt* s, int col) {
  const void* p = sqlite3_column_blob(s, col);
  int n = sqlite3_column_bytes(s, col);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

// A local date and time as seconds of the epoch (for "the last minutes").
int64_t LocalSeconds(const LocalDateTime& t) {
  tm parts{};
  parts.tm_year = t.year - 1900;
  parts.tm_mon = t.month - 1;
  parts.tm_mday = t.day;
  parts.tm_hour = t.hour;
  parts.tm_min = t.minute;
  parts.tm_sec = t.second;
  parts.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&parts));
}

// "yyyy-mm-dd hh:mm:ss" back into seconds; false for any other text.
bool ParseLocalSeconds(const std::string& text, int64_t* seconds) {
  LocalDateTime t;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second,
                  &tail) != 6)
    return false;
  *seconds = LocalSeconds(t);
  return true;
}

int32_t ColumnCount(sqlite3_stmt* s, int col) { return static_cast<int32_t>(sqlite3_column_int64(s, col)); }

// The columns of kBuyerRows and kTallyRows, in their order.
BuyerRow ReadBuyerRow(sqlite3_stmt* s) {
  return {sqlite3_column_int64(s, 0), ColumnText(s, 1), ColumnText(s, 2), ColumnCount(s, 3)};
}
TallyRow ReadTallyRow(sqlite3_stmt* s) {
  return {sqlite3_column_int64(s, 0), ColumnText(s, 1), ColumnCount(s, 2), ColumnText(s, 3)};
}

void BindText(sqlite3_stmt* s, int i, std::string_view text) {
  sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// A file name as the path part of an SQLite URI ("file:...").
std::string UriPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string FileInMessage(const std::string& path) { return Gbk("数据库“") + PathText(path) + Gbk("”"); }

// How to recover from a damaged file with what the program offers.
std::string RecoverySteps() {
  return Gbk(
      "恢复方法：先在“现场采购数据维护”页面用“导出文本 >>>”导出还能读出的现采数据；"
      "然后关闭本程序，把这个文件移到别处保存（下次启动时会新建一个空的数据库）；"
      "再在“导入采购方MARC数据”页面用采购方MARC文件重新导入采购方数据");
}

// The one translation of a failed SQLite call into what the user reads.
[[noreturn]] void FailOn(const std::string& path, sqlite3* db, int rc) {
  const std::string file = FileInMessage(path);
  const std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // A disk that runs full shows as SQLITE_FULL or, where SQLite's own files
  // (the journal, the shared memory) cannot grow, as an I/O error with the
  // system's reason: both get the words the file writers use.
  const int err = db ? sqlite3_system_errno(db) : 0;
  const bool outOfSpace = err == ENOSPC || err == EDQUOT || err == EFBIG;
  if ((rc & 0xFF) == SQLITE_FULL || ((rc & 0xFF) == SQLITE_IOERR && outOfSpace))
    throw EDatabaseError(file + Gbk("无法写入：") + FileErrorReason(outOfSpace ? err : ENOSPC));
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw EDatabaseError(file + Gbk("正被其他程序使用，请稍后再试"));
    case SQLITE_CONSTRAINT:
      throw EDatabaseError(Gbk("数量超出范围：复本数和采购数量须在-2147483648到2147483647之间"));
    case SQLITE_READONLY:
    case SQLITE_PERM:
      throw EDatabaseError(DatabaseReadOnlyMessage(path));
    case SQLITE_CANTOPEN:
      throw EDatabaseError(Gbk("无法打开或创建") + file);
    case SQLITE_IOERR:
      throw EDatabaseError(file + Gbk("读写出错（磁盘或文件系统的错误）：") + Utf8ToGbk(detail));
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      throw EDatabaseError(file + Gbk("已损坏或不是本系统的数据库文件。") + "\r" + RecoverySteps());
    default:
      throw EDatabaseError(Gbk("数据库操作失败：") + Utf8ToGbk(detail));
  }
}

// The way to open a file read-only without writing beside it. Reading a
// WAL database normally needs a shared-memory index and a WAL file beside
// it, which a reader would create (with the file's read-only mode, so that
// they would later block the writer) or cannot create at all (a read-only
// folder or mount). Without a WAL file no connection is writing the file,
// so a file nobody here can write is read as immutable and nothing is
// created; a WAL file left there (a writer at work, or a crash) holds pages
// that must be read too, so then the file is opened the ordinary read-only
// way.
std::string ReadOnlyUri(const std::string& path, bool writable) {
  const bool immutable = !writable && !FileExists(path + "-wal");
  return "file:" + UriPath(path) + (immutable ? "?immutable=1" : "?mode=ro");
}

}  // namespace

bool DatabaseWritable(const std::string& path) {
  if (FileExists(path) && access(path.c_str(), W_OK) != 0) return false;
  return access(FolderOfFile(path).c_str(), W_OK) == 0;
}

std::string DatabaseReadOnlyMessage(const std::string& path) {
  return FileInMessage(path) +
         Gbk("是只读的（文件或它所在的文件夹不能写入），不能导入、采购或修改其中的数据；查看和导出仍可进行");
}

// A cached statement in use: reset (and its bindings cleared) on every way
// out, so that no statement keeps a table locked between operations.
// A statement already stepping (a lookup made from inside a walk over the
// same query) gets a fresh copy of its own instead of the cached one.
class TMainData::Statement {
 public:
  Statement(TMainData& db, const char* sql) : db_(db), s_(db.Prepare(sql)) {
    if (sqlite3_stmt_busy(s_)) {
      s_ = nullptr;
      int rc = sqlite3_prepare_v2(db.db_, sql, -1, &s_, nullptr);
      if (rc != SQLITE_OK) db.Fail(rc);
      own_ = true;
    }
  }
  ~Statement() {
    if (own_) {
      sqlite3_finalize(s_);
      return;
    }
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return s_; }
  void Text(int i, std::string_view text) { BindText(s_, i, text); }
  void Int(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); }
  // One step: true for a row, false when done; throws on an error.
  bool Step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    db_.Fail(rc);
  }
  // Runs a statement that returns no rows; answers the rows it changed.
  int64_t Run() {
    while (Step()) {
    }
    return sqlite3_changes64(sqlite3_db_handle(s_));
  }

 private:
  TMainData& db_;
  sqlite3_stmt* s_;
  bool own_ = false;
};

TMainData::TMainData(const std::string& path, const Clock& clock, DbAccess access) : path_(path), clock_(clock) {
  try {
    if (access == DbAccess::Read && FileExists(path) && !DatabaseWritable(path))
      OpenReadOnly();
    else
      OpenReadWrite();
  } catch (...) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

void TMainData::OpenReadWrite() {
  if (FileExists(path_) && !DatabaseWritable(path_)) throw EDatabaseError(DatabaseReadOnlyMessage(path_));
  PrepareFolderFor(path_);
  int rc =
      sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
  // Another program may hold the file in the middle of a bulk import
  // (rollback journal for the while); the connection works in either mode.
  if (int wal = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
      wal != SQLITE_OK && (wal & 0xFF) != SQLITE_BUSY && (wal & 0xFF) != SQLITE_LOCKED)
    Fail(wal);
  Exec("PRAGMA synchronous=FULL");
  Exec(kCacheSize);
  CreateMissingTables();
}

// A file this program cannot write: opened so that nothing is created
// beside it (ReadOnlyUri).
void TMainData::OpenReadOnly() {
  readOnly_ = true;
  const std::string uri = ReadOnlyUri(path_, false);
  int rc = sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
  Exec(kCacheSize);
  {
    Statement s(*this, kOwnTables);
    if (!s.Step() || sqlite3_column_int64(s.get(), 0) != 2) Fail(SQLITE_NOTADB);
  }
  // A file from before the log is read as one whose clerks are unknown.
  Statement log(*this, kHasLog);
  hasLog_ = log.Step() && sqlite3_column_int64(log.get(), 0) == 1;
}

TMainData::~TMainData() {
  bool commit = bulkDepth_ > 0;
  if (commit && !sqlite3_get_autocommit(db_)) {
    try {
      RestoreIndexes();
    } catch (const EDatabaseError&) {
      commit = false;  // never a buyer without its indexes: the load goes
    }
  }
  if (commit && !sqlite3_get_autocommit(db_) && txnKeysCurrent_ && txnKeysChanged_) {
    try {
      WriteKeyState(txnBuyerRows_, txnMaxRecno_);
    } catch (const EDatabaseError&) {
      // The keys' state stays away: they count as stale and are rebuilt.
    }
  }
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  if (bulkDepth_ > 0) sqlite3_exec(db_, commit ? kCommit : kRollback, nullptr, nullptr, nullptr);
  sqlite3_close_v2(db_);
}

void TMainData::Fail(int rc) const { FailOn(path_, db_, rc); }

sqlite3_stmt* TMainData::Prepare(const char* sql) {
  for (auto& [key, stmt] : statements_)
    if (key == sql) return stmt;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  statements_.emplace_back(sql, stmt);
  return stmt;
}

void TMainData::Exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
}

int64_t TMainData::LayoutVersion() {
  Statement s(*this, "PRAGMA user_version");
  return s.Step() ? sqlite3_column_int64(s.get(), 0) : 0;
}

void TMainData::CreateMissingTables() {
  Exec(kBegin);
  try {
    Exec(kCreateBuyer);
    Exec(kCreateIndex);
    Exec(kCreateLocale);
    Exec(kCreateLocaleIndex);
    Exec(kCreateLog);
    Exec(kCreateLogIndexes);
    if (LayoutVersion() < kLayoutVersion) Exec("PRAGMA user_version = 1");
    Exec(kCommit);
  } catch (...) {
    sqlite3_exec(db_, kRollback, nullptr, nullptr, nullptr);
    throw;
  }
  UpgradeKeys();
}

// A file from before the keys gets them on its first opening for writing,
// in one transaction. A failure leaves the file as it was and the tables
// of the specified layout fully usable; the keys are tried again, and the
// failure reported, when a lookup needs them.
void TMainData::UpgradeKeys() {
  if (KeyTablesExist()) return;
  try {
    RebuildKeys();
  } catch (const EDatabaseError&) {
    keysCheckedVersion_ = -1;
  }
}

// ---- holdings ---------------------------------------------------------------

void TMainData::AppendRecordRow(const std::string& title, const std::string& isbn, int32_t copies,
                                std::string_view record) {
  // An I/O failure may have rolled the open batch back; start a new one so
  // that the rows after it are still grouped (the failure was reported).
  if (bulkDepth_ > 0 && sqlite3_get_autocommit(db_)) {
    Begin();
    bulkPending_ = 0;
  }
  // The row, its key and the keys' state go together.
  const bool own = bulkDepth_ == 0;
  if (own) Begin();
  try {
    {
      Statement s(*this, kInsertBuyer);
      s.Text(1, title);
      s.Text(2, isbn);
      sqlite3_bind_blob(s.get(), 3, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
      s.Int(4, copies);
      s.Run();
    }
    AppendKey(sqlite3_last_insert_rowid(db_), isbn);
    if (own) CommitWrite();
  } catch (...) {
    if (own) sqlite3_exec(db_, kRollback, nullptr, nullptr, nullptr);
    throw;
  }
  if (bulkDepth_ > 0 && ++bulkPending_ >= bulkRowsPerCommit_) {
    CommitWrite();
    Begin();
    bulkPending_ = 0;
  }
}

namespace {

// Rows per INSERT statement of a holdings load: one statement costs about
// as much as one row, and buyer's AUTOINCREMENT counter is written once per
// statement, so a block of rows pays them once.
constexpr size_t kRowsPerStatement = 32;

// "HEAD (?,?,...),(?,?,...)...": `rows` rows of `columns` parameters each.
std::string BlockInsert(const char* head, int columns, size_t rows) {
  std::string row = "(";
  for (int c = 0; c < columns; ++c) row += c ? ",?" : "?";
  row += ")";
  std::string sql = head;
  for (size_t r = 0; r < rows; ++r) sql += (r ? "," : " ") + row;
  return sql;
}

const char* BuyerBlockInsert() {
  static const std::string sql =
      BlockInsert("INSERT INTO buyer (title, isbn, marcdata, rsnumber) VALUES", 4, kRowsPerStatement);
  return sql.c_str();
}

const char* KeyBlockInsert() {
  static const std::string sql = BlockInsert("INSERT INTO main.buyerkey (recno, isbnkey) VALUES", 2, kRowsPerStatement);
  return sql.c_str();
}

void BindStatic(sqlite3_stmt* s, int i, const std::string& text) {
  sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

}  // namespace

namespace {

// The descriptor SQLite's unix VFS reads and writes the main file through,
// or -1. SQLite offers no call for it, so it is taken from the head of the
// VFS's file structure (the methods, the VFS, the inode, the descriptor:
// the same since the VFS exists) and used only when everything agrees: the
// unix VFS, its own pointer in the head, and a descriptor of the very file
// at the path. The descriptor is never closed here: closing one would drop
// every lock this process holds on the file.
int SqliteFileDescriptor(sqlite3* db, const std::string& path) {
  sqlite3_file* file = nullptr;
  sqlite3_vfs* vfs = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
    return -1;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || !vfs || !vfs->zName ||
      std::string(vfs->zName).rfind("unix", 0) != 0)
    return -1;
  struct UnixFileHead {
    const sqlite3_io_methods* methods;
    sqlite3_vfs* vfs;
    void* inode;
    int fd;
  };
  const auto* head = reinterpret_cast<const UnixFileHead*>(file);
  if (head->vfs != vfs || head->fd < 0) return -1;
  struct stat held {
  }, named{};
  if (fstat(head->fd, &held) != 0 || stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino)
    return -1;
  return head->fd;
}

// Bytes of records between two writeback hints.
constexpr int64_t kWritebackStep = 32 << 20;

}  // namespace

void TMainData::PushWriteback(int64_t bytesAppended) {
  bulkBytesUnpushed_ += bytesAppended;
  if (bulkBytesUnpushed_ < kWritebackStep) return;
  bulkBytesUnpushed_ = 0;
  if (fileDescriptor_ < 0) fileDescriptor_ = SqliteFileDescriptor(db_, path_);
  // Only a hint: where it fails, the sync at the commit does it all.
  if (fileDescriptor_ >= 0) sync_file_range(fileDescriptor_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void TMainData::AppendRows(const PendingRow* rows, size_t count) {
  if (count == 0) return;
  // As AppendRecordRow: a batch an I/O failure rolled back (and with it
  // any indexes left for the end) is followed by a new one.
  if (bulkDepth_ > 0 && sqlite3_get_autocommit(db_)) {
    bulkIndexesDeferred_ = bulkTriggersDeferred_ = false;
    Begin();
    bulkPending_ = 0;
  }
  const bool own = bulkDepth_ == 0;
  if (own) Begin();
  try {
    std::vector<std::pair<int64_t, const std::string*>> keys;
    int64_t last = 0;
    for (size_t done = 0; done < count;) {
      const size_t n = count - done >= kRowsPerStatement ? kRowsPerStatement : 1;
      Statement s(*this, n == 1 ? kInsertBuyer : BuyerBlockInsert());
      for (size_t i = 0; i < n; ++i) {
        const PendingRow& r = rows[done + i];
        const int at = static_cast<int>(4 * i);
        BindStatic(s.get(), at + 1, r.title);
        BindStatic(s.get(), at + 2, r.isbn);
        sqlite3_bind_blob(s.get(), at + 3, r.record.data(), static_cast<int>(r.record.size()), SQLITE_STATIC);
        s.Int(at + 4, r.copies);
      }
      s.Run();
      // The rows of one statement take consecutive recnos (AUTOINCREMENT:
      // each one more than any before it).
      last = sqlite3_last_insert_rowid(db_);
      for (size_t i = 0; i < n; ++i)
        if (!rows[done + i].key.empty()) keys.emplace_back(last - static_cast<int64_t>(n - 1 - i), &rows[done + i].key);
      done += n;
    }
    AppendKeys(keys, static_cast<int64_t>(count), last);
    if (own) CommitWrite();
    int64_t bytes = 0;
    for (size_t i = 0; i < count; ++i) bytes += static_cast<int64_t>(rows[i].record.size());
    PushWriteback(bytes);
  } catch (...) {
    if (own) sqlite3_exec(db_, kRollback, nullptr, nullptr, nullptr);
    throw;
  }
  if (bulkDepth_ > 0 && (bulkPending_ += static_cast<int64_t>(count)) >= bulkRowsPerCommit_) {
    CommitWrite();
    Begin();
    bulkPending_ = 0;
  }
}

void TMainData::AppendKeys(const std::vector<std::pair<int64_t, const std::string*>>& keys, int64_t rows,
                           int64_t lastRecno) {
  if (!txnHasKeyTables_) {
    keysCheckedVersion_ = -1;
    return;
  }
  for (size_t done = 0; done < keys.size();) {
    const size_t n = keys.size() - done >= kRowsPerStatement ? kRowsPerStatement : 1;
    Statement k(*this, n == 1 ? kInsertMainKey : KeyBlockInsert());
    for (size_t i = 0; i < n; ++i) {
      k.Int(static_cast<int>(2 * i + 1), keys[done + i].first);
      BindStatic(k.get(), static_cast<int>(2 * i + 2), *keys[done + i].second);
    }
    k.Run();
    done += n;
  }
  if (txnKeysCurrent_) {
    txnBuyerRows_ += rows;
    txnMaxRecno_ = lastRecno;
    txnKeysChanged_ = true;
  } else {
    keysCheckedVersion_ = -1;
  }
}

void TMainData::AppendKey(int64_t recno, const std::string& isbn) {
  if (!txnHasKeyTables_) {
    keysCheckedVersion_ = -1;
    return;
  }
  const std::string key = IsbnMatchKey(isbn).Key;
  if (!key.empty()) {
    Statement k(*this, kInsertMainKey);
    k.Int(1, recno);
    k.Text(2, key);
    k.Run();
  }
  if (txnKeysCurrent_) {
    ++txnBuyerRows_;
    txnMaxRecno_ = recno;
    txnKeysChanged_ = true;
  } else {
    keysCheckedVersion_ = -1;
  }
}

// ---- the keys ---------------------------------------------------------------

void TMainData::Begin() {
  Exec(kBegin);
  try {
    NoteKeyState();
  } catch (...) {
    sqlite3_exec(db_, kRollback, nullptr, nullptr, nullptr);
    throw;
  }
}

void TMainData::NoteKeyState() {
  txnHasKeyTables_ = false;
  txnKeysCurrent_ = false;
  txnKeysChanged_ = false;
  txnHasKeyTables_ = KeyTablesExist();
  if (!txnHasKeyTables_ || !KeyTriggersExist()) return;
  Statement state(*this, kKeyState);
  if (!state.Step()) return;
  txnKeysCurrent_ = true;
  txnBuyerRows_ = sqlite3_column_int64(state.get(), 0);
  txnMaxRecno_ = sqlite3_column_int64(state.get(), 1);
}

void TMainData::CommitWrite() {
  if (txnKeysCurrent_ && txnKeysChanged_) WriteKeyState(txnBuyerRows_, txnMaxRecno_);
  txnKeysChanged_ = false;
  Exec(kCommit);
}

void TMainData::WriteKeyState(int64_t buyerRows, int64_t maxRecno) {
  Statement(*this, kClearKeyState).Run();
  Statement s(*this, kWriteKeyState);
  s.Int(1, buyerRows);
  s.Int(2, maxRecno);
  s.Run();
}

bool TMainData::KeyTablesExist() {
  Statement s(*this, kKeyTables);
  return s.Step() && sqlite3_column_int64(s.get(), 0) == 2;
}

bool TMainData::KeyTriggersExist() {
  Statement s(*this, kKeyTriggers);
  return s.Step() && sqlite3_column_int64(s.get(), 0) == 3;
}

// The triggers empty the state on every change of buyer, so the state's row
// alone says the keys are current; buyer's highest recno (cheap) and, once
// per connection, its row count (a walk over indexisbn, some 60 ms for a
// million rows) are compared as well.
bool TMainData::KeysCurrent(bool countRows) {
  if (!KeyTablesExist() || !KeyTriggersExist()) return false;
  Statement state(*this, kKeyState);
  if (!state.Step()) return false;
  Statement size(*this, countRows ? kBuyerSize : kBuyerMaxRecno);
  if (!size.Step()) return false;
  const int last = countRows ? 1 : 0;
  if (sqlite3_column_int64(state.get(), 1) != sqlite3_column_int64(size.get(), last)) return false;
  return !countRows || sqlite3_column_int64(state.get(), 0) == sqlite3_column_int64(size.get(), 0);
}

int64_t TMainData::DataVersion() {
  Statement s(*this, kDataVersion);
  return s.Step() ? sqlite3_column_int64(s.get(), 0) : 0;
}

// Fills the file's keys (with their tables and triggers) or, on a read-only
// connection, a temporary table of this connection.
void TMainData::FillKeys(bool temporary) {
  // The index is made after the rows: sorting once is much quicker than
  // inserting a million keys in no order.
  if (temporary) {
    Exec("CREATE TEMP TABLE IF NOT EXISTS buyerkey (recno INTEGER PRIMARY KEY, isbnkey TEXT NOT NULL)");
    Exec("DROP INDEX IF EXISTS temp.indexbuyerkey");
    Exec("DELETE FROM temp.buyerkey");
  } else {
    Exec(kCreateKeys);
    Exec("DROP INDEX IF EXISTS main.indexbuyerkey");
    Exec(kCreateKeyState);
    for (const char* trigger : kCreateKeyTriggers) Exec(trigger);
    Statement(*this, kClearMainKeys).Run();
  }
  int64_t rows = 0;
  int64_t maxRecno = 0;
  Statement source(*this, kKeySource);
  Statement insert(*this, temporary ? kInsertTempKey : kInsertMainKey);
  while (source.Step()) {
    ++rows;
    const int64_t recno = sqlite3_column_int64(source.get(), 0);
    maxRecno = std::max(maxRecno, recno);
    const IsbnMatchKeyResult key = IsbnMatchKey(ColumnText(source.get(), 1));
    if (key.Key.empty()) continue;
    insert.Int(1, recno);
    insert.Text(2, key.Key);
    insert.Run();
    sqlite3_reset(insert.get());
  }
  Exec(temporary ? "CREATE INDEX temp.indexbuyerkey ON buyerkey (isbnkey, recno)" : kCreateKeyIndex);
  if (!temporary) WriteKeyState(rows, maxRecno);
}

void TMainData::RebuildKeys() {
  if (readOnly_) {
    FillKeys(true);
    return;
  }
  const bool own = bulkDepth_ == 0;
  if (own) Exec(kBegin);
  try {
    FillKeys(false);
    if (own) Exec(kCommit);
  } catch (const EDatabaseError& e) {
    if (own) sqlite3_exec(db_, kRollback, nullptr, nullptr, nullptr);
    std::string reason = e.what();
    const std::string file = FileInMessage(path_);
    if (reason.compare(0, file.size(), file) == 0) reason.erase(0, file.size());
    throw EDatabaseError(file + Gbk("不能建立ISBN号索引（按ISBN号自动匹配要用），文件未作改动：") + reason);
  } catch (...) {
    if (own) sqlite3_exec(db_, kRollback, nullptr, nullptr, nullptr);
    throw;
  }
}

void TMainData::EnsureBuyerKeys() {
  if (keysCheckedVersion_ >= 0 && DataVersion() == keysCheckedVersion_) return;
  if (!KeysCurrent(!keysCountedOnce_))
    RebuildKeys();
  else if (readOnly_)
    Exec("DROP TABLE IF EXISTS temp.buyerkey");
  keysCountedOnce_ = true;
  keysCheckedVersion_ = DataVersion();
}

int32_t TMainData::GetHeldCopiesByKey(const std::string& key) {
  EnsureBuyerKeys();
  return LookupInt(kHeldCopiesByKey, key);
}

std::string TMainData::GetHeldTitleByKey(const std::string& key) {
  EnsureBuyerKeys();
  Statement s(*this, kHeldTitleByKey);
  s.Text(1, key);
  return s.Step() ? ColumnText(s.get(), 0) : std::string();
}

int32_t TMainData::LookupInt(const char* sql, const std::string& isbn) {
  Statement s(*this, sql);
  s.Text(1, isbn);
  return s.Step() ? ColumnCount(s.get(), 0) : 0;
}

int32_t TMainData::GetHeldCopies(const std::string& isbn) { return LookupInt(kHeldCopies, isbn); }

int32_t TMainData::GetBoughtCopies(const std::string& isbn) { return LookupInt(kBoughtCopies, isbn); }

std::string TMainData::GetHeldTitle(const std::string& isbn) {
  Statement s(*this, kHeldTitle);
  s.Text(1, isbn);
  return s.Step() ? ColumnText(s.get(), 0) : std::string();
}

// ---- the tally --------------------------------------------------------------

std::string TMainData::Name() const { return FileInMessage(path_); }

std::string TMainData::Now() const { return FormatLogTime(clock_.Now()); }

int64_t TMainData::NowSeconds() const { return LocalSeconds(clock_.Now()); }

template <typename Body>
auto TMainData::InWriteTransaction(Body&& body) -> decltype(body()) {
  // Inside a bulk import (or another open transaction) the change joins it.
  const bool own = sqlite3_get_autocommit(db_) != 0;
  if (own) Exec(kBegin);
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      if (own) Exec(kCommit);
    } else {
      auto result = body();
      if (own) Exec(kCommit);
      return result;
    }
  } catch (...) {
    if (own) sqlite3_exec(db_, kRollback, nullptr, nullptr, nullptr);
    throw;
  }
}

void TMainData::LogChange(int64_t recno, const std::string& isbn, int32_t delta, const char* kind,
                          const std::string& purchaseId, int32_t before, int32_t seen, const std::string& clerk,
                          const std::string& indate) {
  Statement s(*this, kLogChange);
  if (recno > 0)
    s.Int(1, recno);
  else
    sqlite3_bind_null(s.get(), 1);
  s.Text(2, isbn);
  s.Text(3, clerk.empty() ? this->clerk() : clerk);
  s.Int(4, delta);
  const std::string when = indate.empty() ? Now() : indate;
  s.Text(5, when);
  int64_t seconds = 0;
  s.Int(6, indate.empty() || !ParseLocalSeconds(indate, &seconds) ? NowSeconds() : seconds);
  s.Text(7, kind);
  if (purchaseId.empty()) {
    sqlite3_bind_null(s.get(), 8);
  } else {
    s.Text(8, purchaseId);
    s.Int(9, before);
    s.Int(10, seen);
  }
  s.Run();
}

void TMainData::AddToRows(const std::string& isbn, int32_t quantity, const char* kind, const std::string& purchaseId,
                          int32_t before, int32_t seen) {
  const std::string now = Now();
  std::vector<int64_t> rows;
  {
    Statement find(*this, kTallyRowsOf);
    find.Text(1, isbn);
    while (find.Step()) rows.push_back(sqlite3_column_int64(find.get(), 0));
  }
  if (rows.empty()) {
    Statement insert(*this, kTallyInsert);
    insert.Text(1, isbn);
    insert.Int(2, quantity);
    insert.Text(3, now);
    insert.Run();
    rows.push_back(sqlite3_last_insert_rowid(db_));
  } else {
    for (int64_t recno : rows) {
      Statement update(*this, kAddToRow);
      update.Int(1, recno);
      update.Int(2, quantity);
      update.Text(3, now);
      update.Run();
    }
  }
  // The purchase id goes with the first row's change only: one purchase,
  // one id.
  for (size_t i = 0; i < rows.size(); ++i)
    LogChange(rows[i], isbn, quantity, kind, i == 0 ? purchaseId : std::string(), before, seen, std::string(), now);
}

bool TMainData::FindPurchase(const std::string& purchaseId, PurchaseOutcome* outcome) {
  if (purchaseId.empty() || !hasLog_) return false;
  std::string isbn;
  {
    Statement s(*this, kFindPurchase);
    s.Text(1, purchaseId);
    if (!s.Step()) return false;
    outcome->added = ColumnCount(s.get(), 0);
    outcome->before = ColumnCount(s.get(), 1);
    outcome->othersMeanwhile =
        static_cast<int32_t>(sqlite3_column_int64(s.get(), 1) - sqlite3_column_int64(s.get(), 2));
    isbn = ColumnText(s.get(), 3);
  }
  outcome->after = GetBoughtCopies(isbn);
  outcome->replayed = true;
  return true;
}

PurchaseOutcome TMainData::BuyToTarget(const std::string& isbn, int32_t held, int target,
                                       const std::string& purchaseId) {
  return InWriteTransaction([&] {
    PurchaseOutcome o;
    if (FindPurchase(purchaseId, &o)) return o;
    o.before = GetBoughtCopies(isbn);
    const long long want = static_cast<long long>(target) - held - o.before;
    o.after = o.before;
    if (want > 0) {
      o.added = static_cast<int32_t>(std::min<long long>(want, std::numeric_limits<int32_t>::max()));
      AddToRows(isbn, o.added, "buy", purchaseId, o.before, o.before);
      o.after = GetBoughtCopies(isbn);
    }
    return o;
  });
}

PurchaseOutcome TMainData::AddPurchase(const std::string& isbn, int32_t quantity, int32_t seenBought,
                                       const std::string& purchaseId) {
  return InWriteTransaction([&] {
    PurchaseOutcome o;
    if (FindPurchase(purchaseId, &o)) return o;
    o.before = GetBoughtCopies(isbn);
    o.othersMeanwhile = static_cast<int32_t>(std::clamp<long long>(static_cast<long long>(o.before) - seenBought,
                                                                   std::numeric_limits<int32_t>::min(),
                                                                   std::numeric_limits<int32_t>::max()));
    o.added = quantity;
    AddToRows(isbn, quantity, "confirm", purchaseId, o.before, seenBought);
    o.after = GetBoughtCopies(isbn);
    return o;
  });
}

int32_t TMainData::RemoveFromTally(const std::string& isbn) {
  InWriteTransaction([&] {
    if (hasLog_) {
      Statement log(*this, kLogRemoval);
      log.Text(1, isbn);
      log.Text(2, clerk());
      log.Text(3, Now());
      log.Int(4, NowSeconds());
      log.Run();
      Statement detach(*this, kDetachRowsOf);
      detach.Text(1, isbn);
      detach.Run();
    }
    Statement s(*this, kTallyRemove);
    s.Text(1, isbn);
    s.Run();
  });
  return 0;
}

// ---- clearing -----------------------------------------------------------------

void TMainData::ClearTable(MainTable table) {
  // Statements prepared on the old table would be re-prepared anyway; drop
  // them so that nothing holds the table while it goes.
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  Exec(kBegin);
  try {
    if (table == MainTable::Buyer) {
      EmptyBuyer();
    } else {
      if (hasLog_) {
        // The rows' log goes out of the per-clerk count; the clearing is
        // logged with what it took.
        int64_t sum = 0;
        {
          Statement total(*this, kTallySum);
          if (total.Step()) sum = sqlite3_column_int64(total.get(), 0);
        }
        Statement(*this, kDetachAll).Run();
        LogChange(0, std::string(), static_cast<int32_t>(std::clamp<int64_t>(-sum, INT32_MIN, INT32_MAX)), "clear");
        for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
        statements_.clear();
      }
      Exec("DROP TABLE IF EXISTS locale");
      Exec(kCreateLocale);
      Exec(kCreateLocaleIndex);
    }
    Exec(kCommit);
  } catch (...) {
    sqlite3_exec(db_, kRollback, nullptr, nullptr, nullptr);
    throw;
  }
}

// Inside the open transaction: buyer dropped and made again, empty, with
// its keys.
void TMainData::EmptyBuyer() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  Exec("DROP TABLE IF EXISTS buyer");
  Exec(kCreateBuyer);
  Exec(kCreateIndex);
  ClearKeys();
}

// The keys of the new, empty buyer (their triggers went with the old one).
// Keys that cannot be made do not stop the clearing: they stay stale, and
// the lookup that needs them reports why.
void TMainData::ClearKeys() {
  Exec("SAVEPOINT clearkeys");
  try {
    FillKeys(false);
    Exec("RELEASE clearkeys");
  } catch (const EDatabaseError&) {
    sqlite3_exec(db_, "ROLLBACK TO clearkeys", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "RELEASE clearkeys", nullptr, nullptr, nullptr);
    keysCheckedVersion_ = -1;
  }
}

void TMainData::ClearBuyerTable() { ClearTable(MainTable::Buyer); }

void TMainData::ClearLocaleTable() { ClearTable(MainTable::Locale); }

// ---- rows ---------------------------------------------------------------------

int64_t TMainData::RowCount(MainTable table) {
  Statement s(*this, table == MainTable::Buyer ? kCountBuyer : kCountLocale);
  return s.Step() ? sqlite3_column_int64(s.get(), 0) : 0;
}

std::vector<int64_t> TMainData::Recnos(MainTable table) {
  std::vector<int64_t> out;
  Statement s(*this, table == MainTable::Buyer ? kRecnosBuyer : kRecnosLocale);
  while (s.Step()) out.push_back(sqlite3_column_int64(s.get(), 0));
  return out;
}

void TMainData::StepRowsBetween(const char* sql, int64_t first, int64_t last,
                                const std::function<void(sqlite3_stmt*)>& row) {
  Statement s(*this, sql);
  s.Int(1, first);
  s.Int(2, last);
  while (s.Step()) row(s.get());
}

std::vector<BuyerRow> TMainData::BuyerRows(int64_t first, int64_t last) {
  std::vector<BuyerRow> out;
  StepRowsBetween(kBuyerRows, first, last, [&](sqlite3_stmt* s) { out.push_back(ReadBuyerRow(s)); });
  return out;
}

std::vector<TallyRow> TMainData::TallyRows(int64_t first, int64_t last) {
  std::vector<TallyRow> out;
  StepRowsBetween(kTallyRows, first, last, [&](sqlite3_stmt* s) { out.push_back(ReadTallyRow(s)); });
  return out;
}

void TMainData::ForEachBuyerRow(const std::function<void(const BuyerRow&)>& callback) {
  StepRowsBetween(kBuyerRows, 0, std::numeric_limits<int64_t>::max(),
                  [&](sqlite3_stmt* s) { callback(ReadBuyerRow(s)); });
}

void TMainData::ForEachBuyerRecord(const std::function<void(const BuyerRow&, std::string_view)>& callback) {
  Statement s(*this, kBuyerRecords);
  while (s.Step()) {
    const void* p = sqlite3_column_blob(s.get(), 4);
    size_t n = static_cast<size_t>(sqlite3_column_bytes(s.get(), 4));
    callback(ReadBuyerRow(s.get()), p ? std::string_view(static_cast<const char*>(p), n) : std::string_view());
  }
}

void TMainData::ForEachTallyRow(const std::function<void(const TallyRow&)>& callback) {
  for (const TallyRow& row : TallyRows()) callback(row);
}

void TMainData::ForEachClerkTallyRow(const std::function<void(const ClerkTallyRow&)>& callback) {
  if (!hasLog_) {
    ForEachTallyRow([&](const TallyRow& r) { callback({r.recno, r.isbn, std::string(), r.rsnumber, std::string()}); });
    return;
  }
  // Read whole before calling back: the callback may read the tally too.
  struct Part {
    int64_t recno;
    std::string isbn;
    int64_t total;
    std::string clerk;  // empty: no named part
    int64_t n;
    std::string last;
  };
  std::vector<Part> parts;
  {
    Statement s(*this, kClerkParts);
    while (s.Step()) {
      const bool named = sqlite3_column_type(s.get(), 3) != SQLITE_NULL;
      parts.push_back({sqlite3_column_int64(s.get(), 0), ColumnText(s.get(), 1), sqlite3_column_int64(s.get(), 2),
                       named ? ColumnText(s.get(), 3) : std::string(), named ? sqlite3_column_int64(s.get(), 4) : 0,
                       named ? ColumnText(s.get(), 5) : std::string()});
    }
  }
  auto count = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  for (size_t i = 0; i < parts.size();) {
    size_t end = i;
    int64_t named = 0;
    while (end < parts.size() && parts[end].recno == parts[i].recno) named += parts[end++].n;
    const Part& row = parts[i];
    const int64_t unknown = row.total - named;
    bool any = false;
    if (unknown != 0) {
      callback({row.recno, row.isbn, std::string(), count(unknown), std::string()});
      any = true;
    }
    for (size_t k = i; k < end; ++k) {
      if (parts[k].clerk.empty() || parts[k].n == 0) continue;
      callback({row.recno, row.isbn, parts[k].clerk, count(parts[k].n), parts[k].last});
      any = true;
    }
    if (!any) callback({row.recno, row.isbn, std::string(), count(row.total), std::string()});
    i = end;
  }
}

std::vector<RecentClerk> TMainData::RecentClerks(int minutes) {
  std::vector<RecentClerk> out;
  if (!hasLog_) return out;
  Statement s(*this, kRecentClerks);
  s.Int(1, NowSeconds() - static_cast<int64_t>(minutes) * 60);
  while (s.Step()) out.push_back({ColumnText(s.get(), 0), ColumnText(s.get(), 2)});
  return out;
}

void TMainData::SetBuyerCopies(int64_t recno, int32_t copies) {
  Statement s(*this, kSetBuyerCopies);
  s.Int(1, recno);
  s.Int(2, copies);
  s.Run();
}

void TMainData::EditTallyRow(const TallyRow& seen, const TallyRow& edited) {
  const int64_t delta = static_cast<int64_t>(edited.rsnumber) - seen.rsnumber;
  const bool isbnChanged = edited.isbn != seen.isbn;
  const bool indateChanged = edited.indate != seen.indate;
  if (delta == 0 && !isbnChanged && !indateChanged) return;
  InWriteTransaction([&] {
    Statement s(*this, kEditTallyRow);
    s.Int(1, seen.recno);
    s.Text(2, edited.isbn);
    s.Int(3, isbnChanged ? 1 : 0);
    s.Int(4, delta);
    s.Text(5, edited.indate);
    s.Int(6, indateChanged ? 1 : 0);
    if (s.Run() > 0 && hasLog_)
      LogChange(seen.recno, edited.isbn, static_cast<int32_t>(std::clamp<int64_t>(delta, INT32_MIN, INT32_MAX)),
                "edit");
  });
}

void TMainData::SetAllCopies(MainTable table, int32_t copies) {
  InWriteTransaction([&] {
    if (table == MainTable::Locale && hasLog_) {
      Statement log(*this, kLogSetAll);
      log.Text(1, clerk());
      log.Text(2, Now());
      log.Int(3, NowSeconds());
      log.Int(4, copies);
      log.Run();
    }
    Statement s(*this, table == MainTable::Buyer ? kSetAllBuyer : kSetAllLocale);
    s.Int(1, copies);
    s.Run();
  });
}

void TMainData::AdjustAllCopies(MainTable table, int32_t delta) {
  InWriteTransaction([&] {
    if (table == MainTable::Locale && hasLog_ && delta != 0) {
      Statement log(*this, kLogAdjustAll);
      log.Text(1, clerk());
      log.Text(2, Now());
      log.Int(3, NowSeconds());
      log.Int(4, delta);
      log.Run();
    }
    Statement s(*this, table == MainTable::Buyer ? kAdjustAllBuyer : kAdjustAllLocale);
    s.Int(1, delta);
    s.Run();
  });
}

bool TMainData::DeleteTallyRow(int64_t recno, int32_t seenCount) {
  return InWriteTransaction([&] {
    std::string isbn;
    {
      Statement row(*this, kTallyRowCount);
      row.Int(1, recno);
      if (!row.Step() || ColumnCount(row.get(), 1) != seenCount) return false;
      isbn = ColumnText(row.get(), 0);
    }
    if (hasLog_) {
      Statement detach(*this, kDetachRow);
      detach.Int(1, recno);
      detach.Run();
      LogChange(0, isbn, -seenCount, "delete");
    }
    Statement s(*this, kDeleteTallyRow);
    s.Int(1, recno);
    return s.Run() > 0;
  });
}

int64_t TMainData::DeleteZeroTallyRows() {
  return InWriteTransaction([&] {
    if (hasLog_) {
      Statement log(*this, kLogZeroRows);
      log.Text(1, clerk());
      log.Text(2, Now());
      log.Int(3, NowSeconds());
      log.Run();
      Statement(*this, kDetachZeroRows).Run();
    }
    Statement s(*this, kDeleteZeroRows);
    return s.Run();
  });
}

TallyMergeResult TMainData::MergeTally(const std::vector<ClerkTallyRow>& rows) {
  return InWriteTransaction([&] {
    TallyMergeResult result;
    std::unordered_set<int64_t> seen;  // rows this merge made or counted
    for (const ClerkTallyRow& r : rows) {
      int64_t recno = 0;
      {
        Statement first(*this, kFirstRowOf);
        first.Text(1, r.isbn);
        if (first.Step()) recno = sqlite3_column_int64(first.get(), 0);
      }
      const std::string when = r.indate.empty() ? Now() : r.indate;
      if (recno == 0) {
        Statement insert(*this, kTallyInsert);
        insert.Text(1, r.isbn);
        insert.Int(2, r.rsnumber);
        insert.Text(3, when);
        insert.Run();
        recno = sqlite3_last_insert_rowid(db_);
        seen.insert(recno);
        ++result.rowsAdded;
      } else {
        Statement update(*this, kAddToRow);
        update.Int(1, recno);
        update.Int(2, r.rsnumber);
        update.Text(3, when);
        update.Run();
        if (seen.insert(recno).second) ++result.titlesMerged;
      }
      result.copies += r.rsnumber;
      // The unknown part stays unknown: no clerk is credited with it.
      if (hasLog_ && !r.clerk.empty()) LogChange(recno, r.isbn, r.rsnumber, "copy", std::string(), 0, 0, r.clerk, when);
    }
    return result;
  });
}

// ---- bulk loads ---------------------------------------------------------------

// Rows are handed to the database in blocks (AppendRows); a block still
// waiting when the load ends without Commit is appended first, so that the
// file keeps every row appended.
class TMainData::FileHoldingsLoad : public HoldingsLoad {
 public:
  static constexpr size_t kBlockRows = 256;

  FileHoldingsLoad(TMainData& db, LoadMode mode)
      : db_(db),
        replace_(mode == LoadMode::Replace),
        bulk_(db, replace_ ? std::numeric_limits<int64_t>::max() : BulkAppend::kRowsPerCommit),
        block_(kBlockRows) {
    try {
      if (replace_) {
        db_.EmptyBuyer();
        db_.NoteKeyState();
      }
      db_.DeferIndexes();
    } catch (...) {
      db_.AbandonBulk();
      throw;
    }
  }
  ~FileHoldingsLoad() override {
    // An unfinished replacement leaves the old holdings.
    if (replace_ && !committed_) {
      db_.AbandonBulk();
      return;
    }
    try {
      Flush();
    } catch (const EDatabaseError&) {
      // The rows before it stay; the failure was the caller's to meet.
    }
  }
  void Append(const std::string& title, const std::string& isbn, int32_t copies, std::string_view record) override {
    PendingRow& r = block_[used_];
    r.title = title;
    r.isbn = isbn;
    r.key = IsbnMatchKey(isbn).Key;
    r.record.assign(record.data(), record.size());
    r.copies = copies;
    if (++used_ == block_.size()) Flush();
  }
  void Commit() override {
    Flush();
    bulk_.Commit();
    committed_ = true;
  }

 private:
  // The block goes whole or fails whole; it is never appended twice.
  void Flush() {
    const size_t n = used_;
    used_ = 0;
    db_.AppendRows(block_.data(), n);
  }

  TMainData& db_;
  bool replace_;
  bool committed_ = false;
  BulkAppend bulk_;
  std::vector<PendingRow> block_;
  size_t used_ = 0;
};

std::unique_ptr<HoldingsLoad> TMainData::LoadHoldings(LoadMode mode) {
  return std::make_unique<FileHoldingsLoad>(*this, mode);
}

void TMainData::RebuildIndexes() {
  // Nothing prepared may hold an index while it is rebuilt.
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  Exec(kBegin);
  try {
    Exec("REINDEX");
    // The ISBN keys were read from indexisbn; made again at their next use.
    if (KeyTablesExist()) Statement(*this, kClearKeyState).Run();
    Exec(kCommit);
    keysCheckedVersion_ = -1;
  } catch (...) {
    sqlite3_exec(db_, kRollback, nullptr, nullptr, nullptr);
    throw;
  }
}

// ---- the file's integrity -----------------------------------------------------

namespace {

// A file as it stands: a change by any writer gives another stamp.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

FileStamp StampOf(const std::string& path) {
  FileStamp f;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return f;
  f.exists = true;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.size = st.st_size;
  f.mtime = st.st_mtim;
  return f;
}

// The database and its WAL (where committed pages wait for the checkpoint).
struct DatabaseStamp {
  FileStamp file, wal;
  bool operator==(const DatabaseStamp& o) const { return file == o.file && wal == o.wal; }
};

DatabaseStamp StampOfDatabase(const std::string& path) { return {StampOf(path), StampOf(path + "-wal")}; }

// A file system stamps changes with a coarse clock (a few milliseconds, a
// second or two on some), so a change made in the same tick as an earlier
// one can leave the stamp as it was. A sound answer is remembered only for
// a file last changed this long before its check began: every later change
// then gets a later stamp.
constexpr time_t kSettledSeconds = 3;

bool SettledBefore(const FileStamp& f, const timespec& start) {
  return !f.exists || f.mtime.tv_sec + kSettledSeconds <= start.tv_sec;
}

// Sound files, by path, as they stood when checked. Shared by every thread
// that checks; never destroyed, so that a check still running while the
// program ends touches nothing that is gone.
struct SoundFiles {
  std::mutex lock;
  std::map<std::string, DatabaseStamp> stamps;
};
SoundFiles& Remembered() {
  static SoundFiles* files = new SoundFiles;
  return *files;
}

// The lines SQLite writes when an index entry disagrees with its row while
// the b-trees themselves are whole.
bool IsIndexOnlyFinding(const std::string& line) {
  return (line.rfind("row ", 0) == 0 && line.find(" missing from index ") != std::string::npos) ||
         line.rfind("wrong # of entries in index ", 0) == 0 || line.rfind("non-unique entry in index ", 0) == 0;
}

// SQLite's findings as the message shows them: the first few, each on one
// line, without the name of the schema ("*** in database main ***").
constexpr size_t kFindingsShown = 3;

std::string OneLine(const std::string& finding) {
  std::string out;
  size_t from = 0;
  while (from <= finding.size()) {
    size_t end = finding.find('\n', from);
    if (end == std::string::npos) end = finding.size();
    const std::string line = finding.substr(from, end - from);
    if (!line.empty() && line.rfind("*** in database ", 0) != 0) out += (out.empty() ? "" : " ") + line;
    from = end + 1;
  }
  return out;
}

// Interrupts the check soon after `stop` is set. The check of the b-trees
// is one long step in which no progress handler runs; sqlite3_interrupt,
// made for another thread, ends it within milliseconds. Ends (joined)
// before the connection is closed.
class StopWatcher {
 public:
  StopWatcher(sqlite3* db, const std::atomic<bool>* stop) {
    if (!db || !stop) return;
    thread_ = std::thread([this, db, stop] {
      std::unique_lock<std::mutex> hold(lock_);
      while (!done_) {
        // A statement started after an interrupt is not interrupted by it:
        // asked again at every look while the stop stands.
        if (stop->load()) sqlite3_interrupt(db);
        wake_.wait_for(hold, std::chrono::milliseconds(20));
      }
    });
  }
  ~StopWatcher() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  StopWatcher(const StopWatcher&) = delete;
  StopWatcher& operator=(const StopWatcher&) = delete;

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// Reads the file through once, front to back, before the check: the check
// walks the b-trees page by page in no order of the file, which on a cold
// cache costs one seek per page (about a minute for 1,000,000 holdings on
// a slow disk), while one sequential pass leaves every page cached for a
// fraction of that. A read failure is left for the check to meet and name.
// The pass reads through the check's own SQLite file, never through a
// descriptor of its own: closing any descriptor of the file would drop
// every lock this process holds on it, and another program would then take
// this program's connection for gone and delete the WAL under it.
void ReadAhead(sqlite3* db, const std::atomic<bool>* stop) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
    return;
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) return;
  std::vector<char> buffer(4 << 20);
  for (sqlite3_int64 offset = 0; offset < size && !(stop && stop->load());
       offset += static_cast<sqlite3_int64>(buffer.size())) {
    const int n = static_cast<int>(std::min<sqlite3_int64>(static_cast<sqlite3_int64>(buffer.size()), size - offset));
    if (file->pMethods->xRead(file, buffer.data(), n, offset) != SQLITE_OK) return;
  }
}

}  // namespace

IntegrityReport CheckDatabaseIntegrity(const std::string& path, const std::atomic<bool>* stop) {
  timespec start{};
  clock_gettime(CLOCK_REALTIME, &start);
  const DatabaseStamp before = StampOfDatabase(path);
  {
    SoundFiles& memo = Remembered();
    std::lock_guard<std::mutex> hold(memo.lock);
    auto it = memo.stamps.find(path);
    if (it != memo.stamps.end() && it->second == before) return {};
  }
  if (!before.file.exists) FailOn(path, nullptr, SQLITE_CANTOPEN);

  sqlite3* db = nullptr;
  sqlite3_stmt* s = nullptr;
  IntegrityReport report;
  std::vector<std::string> findings;
  int rc = sqlite3_open_v2(ReadOnlyUri(path, DatabaseWritable(path)).c_str(), &db,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
    if (rc == SQLITE_OK) ReadAhead(db, stop);
  }
  {
    StopWatcher watcher(db, stop);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      rc = sqlite3_step(s);
      if (rc != SQLITE_ROW) break;
      const char* line = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      if (line && std::string(line) != "ok") findings.push_back(OneLine(line));
    }
  }
  sqlite3_finalize(s);
  if (rc == SQLITE_DONE || (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB) {
    if ((rc & 0xFF) != SQLITE_DONE) findings.insert(findings.begin(), sqlite3_errmsg(db));
    if (findings.empty()) {
      report.verdict = IntegrityVerdict::Sound;
    } else {
      const bool indexesOnly = std::all_of(findings.begin(), findings.end(), IsIndexOnlyFinding);
      report.verdict = indexesOnly ? IntegrityVerdict::IndexesDamaged : IntegrityVerdict::Damaged;
      for (size_t i = 0; i < findings.size() && i < kFindingsShown; ++i)
        report.findings += (i ? "; " : "") + Utf8ToGbk(findings[i]);
      if (findings.size() > kFindingsShown) report.findings += "; ...";
    }
  } else if ((rc & 0xFF) == SQLITE_INTERRUPT) {
    report.verdict = IntegrityVerdict::Stopped;
  } else {
    try {
      FailOn(path, db, rc);
    } catch (...) {
      sqlite3_close_v2(db);
      throw;
    }
  }
  sqlite3_close_v2(db);

  if (report.verdict == IntegrityVerdict::Sound && StampOfDatabase(path) == before &&
      SettledBefore(before.file, start) && SettledBefore(before.wal, start)) {
    SoundFiles& memo = Remembered();
    std::lock_guard<std::mutex> hold(memo.lock);
    memo.stamps[path] = before;
  }
  return report;
}

std::string DatabaseDamagedMessage(const std::string& path, const IntegrityReport& report) {
  const std::string file = FileInMessage(path);
  const std::string found = Gbk("（完整性检查发现：") + report.findings + Gbk("）");
  if (report.verdict == IntegrityVerdict::IndexesDamaged)
    return file + Gbk("的索引已损坏") + found +
           Gbk("：按索引查找会答错（已有的书可能被当作没有），所以不能用它回答。") + "\r" +
           Gbk("表中的数据完好，重建索引即可修复：“现场采购”页面会询问是否重建；"
               "命令行用 lumarin-cli scan --rebuild-indexes。若重建后仍有损坏，") +
           RecoverySteps();
  return file + Gbk("已损坏") + found + Gbk("，不能用它回答。") + "\r" + RecoverySteps();
}

// ---- bulk appends -------------------------------------------------------------

// Rows per transaction: each commit journals the index pages it touched
// (scattered, since ISBNs come in no order), so fewer, larger batches write
// much less; 100,000 rows (about 100 MB of records) keep the journal and
// what a crash can take back bounded.
void TMainData::BeginBulk(int64_t rowsPerCommit) {
  if (bulkDepth_++ == 0) {
    bulkRowsPerCommit_ = rowsPerCommit > 0 ? rowsPerCommit : BulkAppend::kRowsPerCommit;
    // Appended pages need no rollback journal, whereas WAL would write every
    // page twice (log, then checkpoint). Leaving WAL needs the file to
    // ourselves; when another program has it open the import stays in WAL.
    sqlite3_exec(db_, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    try {
      Begin();
    } catch (...) {
      bulkDepth_ = 0;
      throw;
    }
    bulkPending_ = 0;
  }
}

// Indexes are made once from the whole table, sorted, instead of taking
// each row's entry at a place of its own: a load into an empty buyer writes
// the rows alone and builds indexisbn and indexbuyerkey at the end, the
// same indexes by the same statements. The load is then one transaction,
// so that no other program ever sees buyer without them; a crash leaves
// the file as it was before the load.
void TMainData::DeferIndexes() {
  if (bulkDepth_ == 0 || bulkIndexesDeferred_) return;
  {
    Statement mode(*this, "PRAGMA journal_mode");
    // In WAL (another program has the file open) the load keeps its batches.
    if (!mode.Step() || ColumnText(mode.get(), 0) == "wal") return;
  }
  {
    Statement any(*this, "SELECT 1 FROM buyer LIMIT 1");
    if (any.Step()) return;
  }
  // Nothing prepared may hold an index while it goes.
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  Exec("DROP INDEX IF EXISTS main.indexisbn");
  Exec("DROP INDEX IF EXISTS main.indexbuyerkey");
  // The triggers would run once per row appended (they are there to tell
  // of changes made by others; this load writes the keys itself).
  bulkTriggersDeferred_ = KeyTriggersExist();
  if (bulkTriggersDeferred_)
    Exec(
        "DROP TRIGGER main.buyerkey_stale_insert; DROP TRIGGER main.buyerkey_stale_delete; "
        "DROP TRIGGER main.buyerkey_stale_update");
  bulkIndexesDeferred_ = true;
  bulkRowsPerCommit_ = std::numeric_limits<int64_t>::max();
}

void TMainData::RestoreIndexes() {
  if (!bulkIndexesDeferred_) return;
  bulkIndexesDeferred_ = false;
  // The sort behind each index takes as much memory as the page cache is
  // allowed; a smaller cache for the while keeps the load's peak memory
  // where the rows alone put it, whatever the number of rows (the sort
  // goes on in temporary files).
  Exec("PRAGMA cache_size=-16384");
  try {
    Exec(kCreateIndex);
    if (KeyTablesExist()) Exec(kCreateKeyIndex);
  } catch (...) {
    sqlite3_exec(db_, kCacheSize, nullptr, nullptr, nullptr);
    throw;
  }
  Exec(kCacheSize);
  if (bulkTriggersDeferred_)
    for (const char* trigger : kCreateKeyTriggers) Exec(trigger);
  bulkTriggersDeferred_ = false;
}

void TMainData::EndBulk(bool mayThrow) {
  if (bulkDepth_ == 0 || --bulkDepth_ > 0) return;
  if (sqlite3_get_autocommit(db_)) {  // rolled back by a failure already reported
    bulkIndexesDeferred_ = bulkTriggersDeferred_ = false;
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    return;
  }
  int rc = SQLITE_OK;
  try {
    RestoreIndexes();
    CommitWrite();
  } catch (const EDatabaseError&) {
    rc = sqlite3_errcode(db_);
    if (rc == SQLITE_OK) rc = SQLITE_ERROR;
    sqlite3_exec(db_, kRollback, nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK && mayThrow) Fail(rc);
}

void TMainData::AbandonBulk() {
  if (bulkDepth_ == 0) return;
  bulkDepth_ = 0;
  bulkIndexesDeferred_ = bulkTriggersDeferred_ = false;
  sqlite3_exec(db_, kRollback, nullptr, nullptr, nullptr);
  sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  keysCheckedVersion_ = -1;
}

TMainData::BulkAppend::BulkAppend(TMainData& db, int64_t rowsPerCommit) : db_(db) { db_.BeginBulk(rowsPerCommit); }

TMainData::BulkAppend::~BulkAppend() {
  if (!done_) db_.EndBulk(false);
}

void TMainData::BulkAppend::Commit() {
  if (done_) return;
  done_ = true;
  db_.EndBulk(true);
}

}  // namespace lumarin
