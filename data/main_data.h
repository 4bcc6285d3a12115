// The local database: the buyer's holdings (table buyer) and the tally of an
// on-site purchase (table locale), kept in one SQLite file ("lumdata.mdb")
// from one run to the next.
//
// Schema (created when the file or a table is missing):
//   buyer  (recno INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, isbn TEXT,
//           marcdata BLOB, rsnumber INTEGER)   + index indexisbn on isbn
//   locale (recno INTEGER PRIMARY KEY AUTOINCREMENT, isbn TEXT,
//           rsnumber INTEGER, indate TEXT)
//
// The log of the tally's changes (Database: who changed it when), beside
// them, so that locale keeps exactly its columns:
//   tallylog (logno INTEGER PRIMARY KEY AUTOINCREMENT, recno INTEGER, isbn,
//             clerk, rsnumber (the change), indate, changed (seconds of the
//             epoch), kind, purchaseid (unique, for purchases),
//             boughtbefore, seenbought)
//   A log row names its tally row by recno while that row lives; a row that
//   goes (removed, deleted, cleared) takes its log rows out of the per-clerk
//   count (recno NULL) and its going is logged. PRAGMA user_version is 1.
//
// The ISBN keys of the holdings, for lookups that match an ISBN in any of
// its forms (core/isbn_key.h), live in tables of their own beside buyer, so
// that buyer and locale keep exactly their columns and a plain sqlite3 shell
// can read and change everything:
//   buyerkey      (recno INTEGER PRIMARY KEY, isbnkey TEXT NOT NULL)
//                 + index indexbuyerkey on (isbnkey, recno): one row per
//                 buyer row whose isbn has a key (recno is buyer's recno)
//   buyerkeystate (buyerrows INTEGER, maxrecno INTEGER): one row while the
//                 keys match buyer, saying which buyer they were made from
//   triggers buyerkey_stale_insert/_delete/_update on buyer (insert,
//                 delete, change of recno or isbn) empty buyerkeystate.
// The keys are current when buyerkeystate has its row, the three triggers
// exist, and buyer's highest recno (and, at a connection's first check, its
// row count) are the ones it names. The keys are the program's: whoever
// writes buyerkey by hand writes what IsbnMatchKey gives, or deletes the
// row of buyerkeystate to have them all made again.
// Whoever changes buyer without writing keys (another program, a sqlite3
// shell, an older Lumarin) leaves them stale through the triggers; one that
// drops and recreates buyer loses the triggers. Stale keys are rebuilt in
// one transaction when next needed. This program writes the keys of the rows
// it imports in the same transaction as the rows, and clearing buyer clears
// them. A file made before the keys existed is given them when it is first
// opened for writing, in one transaction (a failure leaves it unchanged and
// throws EDatabaseError naming the file and the reason).
//
// Text columns hold the program's GBK bytes unchanged; marcdata holds the
// record text byte for byte. title is meant for up to 50 characters and the
// isbn columns for up to 20 (the widths the grids are laid out for); a longer
// value is stored whole, never cut and never refused, so no holding and no
// purchase is lost. rsnumber is a 32-bit signed count: a change that would
// leave it outside that range is refused with EDatabaseError and changes
// nothing. isbn keys compare byte for byte except that ASCII letters match
// regardless of case (the check character X is written either way).
//
// Durability: the file runs in WAL mode with synchronous=FULL, so a change is
// on disk when the call that made it returns; a tally change survives a
// process kill or a power cut right after it. While a BulkAppend runs, the
// file uses a rollback journal instead (appended pages are then written
// once, not twice) when no other program has it open; each batch is still
// committed with a full sync. A holdings load into an empty buyer is one
// such transaction, whatever its size (see DeferIndexes). Every statement
// is parameterised and prepared once per connection.
//
// indate is written as "yyyy-mm-dd hh:mm:ss" (local time, fixed width, so
// that it reads the same on every machine and sorts by time).
//
// One TMainData is used from one thread. Several processes (the desktop
// program and lumarin-cli) may have the file open at once; a writer waits up
// to 5 s for another's lock before failing.
//
// Errors: every result of the database is checked. A failure of any
// operation -- a damaged file (SQLITE_CORRUPT), a read or write error of the
// disk, a lock held too long, a read-only file -- throws EDatabaseError with
// a message that names the file and, for a damaged one, how to recover. The
// lookups answer their sentinels (0, empty text) only for "not found".
//
// This layer shows nothing to the user: it returns or throws, and the
// engines in features/ speak.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lumarin {

struct Context;
class Clock;

// The SQLite file behind Database (data/database.h).
class TMainData : public Database {
 public:
  // Opens the database file. With DbAccess::Write the file is created (and
  // any missing table or the index) when needed; with DbAccess::Read an
  // existing file that cannot be written is opened read-only, leaving no
  // journal files behind, and nothing is ever written to it (a writable or
  // a missing file is opened as with Write). `clock` stamps the tally's
  // indate and must outlive this object. Throws EDatabaseError when the
  // file cannot be opened or created, is read-only (Write), or is not a
  // database of this program.
  TMainData(const std::string& path, const Clock& clock, DbAccess access = DbAccess::Write);
  ~TMainData() override;

  const std::string& path() const override { return path_; }
  std::string Location() const override { return path_; }
  std::string Name() const override;
  bool IsServer() const override { return false; }
  // True for a connection opened with DbAccess::Read on a file that cannot
  // be written: every change then throws EDatabaseError.
  bool readOnly() const override { return readOnly_; }

  // ---- holdings (buyer) ---------------------------------------------------

  // Appends one row to buyer: title, isbn, copies and the record text as
  // marcdata. The row is committed at once, or with its batch while a
  // BulkAppend is alive. Throws EDatabaseError.
  void AppendRecordRow(const std::string& title, const std::string& isbn, int32_t copies, std::string_view record);

  int32_t GetHeldCopies(const std::string& isbn) override;
  std::string GetHeldTitle(const std::string& isbn) override;
  // The keys are brought up to date first (EnsureBuyerKeys).
  int32_t GetHeldCopiesByKey(const std::string& key) override;
  std::string GetHeldTitleByKey(const std::string& key) override;
  // Makes sure the keys match buyer: checked on the first call and again
  // whenever another connection has changed the file since; rebuilt in one
  // transaction when stale (on a read-only file, into a temporary table of
  // this connection, leaving the file untouched).
  void EnsureBuyerKeys() override;
  // Append: batches of BulkAppend::kRowsPerCommit rows, each committed as
  // it fills. Replace: one transaction that empties buyer first. Into an
  // empty buyer on a file no other program has open, either is one
  // transaction that builds the indexes at its end (DeferIndexes).
  std::unique_ptr<HoldingsLoad> LoadHoldings(LoadMode mode) override;

  // ---- the tally (locale) --------------------------------------------------

  int32_t GetBoughtCopies(const std::string& isbn) override;
  PurchaseOutcome BuyToTarget(const std::string& isbn, int32_t held, int target,
                              const std::string& purchaseId) override;
  PurchaseOutcome AddPurchase(const std::string& isbn, int32_t quantity, int32_t seenBought,
                              const std::string& purchaseId) override;
  int32_t RemoveFromTally(const std::string& isbn) override;

  // ---- clearing --------------------------------------------------------------

  void ClearBuyerTable() override;
  void ClearLocaleTable() override;

  // ---- walking and editing the rows (grids, exports) ---------------------

  int64_t RowCount(MainTable table) override;
  std::vector<int64_t> Recnos(MainTable table) override;
  std::vector<BuyerRow> BuyerRows(int64_t first = 0, int64_t last = std::numeric_limits<int64_t>::max()) override;
  std::vector<TallyRow> TallyRows(int64_t first = 0, int64_t last = std::numeric_limits<int64_t>::max()) override;
  void ForEachBuyerRow(const std::function<void(const BuyerRow&)>& callback) override;
  void ForEachBuyerRecord(const std::function<void(const BuyerRow&, std::string_view marcdata)>& callback) override;
  void ForEachTallyRow(const std::function<void(const TallyRow&)>& callback) override;
  void ForEachClerkTallyRow(const std::function<void(const ClerkTallyRow&)>& callback) override;
  std::vector<RecentClerk> RecentClerks(int minutes) override;

  void SetBuyerCopies(int64_t recno, int32_t copies) override;
  void EditTallyRow(const TallyRow& seen, const TallyRow& edited) override;
  void SetAllCopies(MainTable table, int32_t copies) override;
  void AdjustAllCopies(MainTable table, int32_t delta) override;
  bool DeleteTallyRow(int64_t recno, int32_t seenCount) override;
  int64_t DeleteZeroTallyRows() override;
  TallyMergeResult MergeTally(const std::vector<ClerkTallyRow>& rows) override;

  // Makes every index again from its table (REINDEX), in one transaction:
  // mends a file whose check found damage in its indexes only
  // (IntegrityVerdict::IndexesDamaged). It rewrites the indexes, so it is
  // run only when the user has said so. Throws EDatabaseError.
  void RebuildIndexes() override;

  // Groups the appends of a bulk import into transactions of 100,000 rows
  // each, keeping their order. Commit() commits what is pending and
  // throws EDatabaseError on failure; the destructor commits what is pending
  // too (rows already appended stay when the import ends by an error), but
  // cannot report a failure. Nested groups join the outer one.
  class BulkAppend {
   public:
    static constexpr int64_t kRowsPerCommit = 100000;
    // `rowsPerCommit` applies when this is the outermost group.
    explicit BulkAppend(TMainData& db, int64_t rowsPerCommit = kRowsPerCommit);
    ~BulkAppend();
    BulkAppend(const BulkAppend&) = delete;
    BulkAppend& operator=(const BulkAppend&) = delete;
    void Commit();

   private:
    TMainData& db_;
    bool done_ = false;
  };

 private:
  class Statement;
  class FileHoldingsLoad;
  friend class BulkAppend;
  // One row of a holdings load, waiting for its block.
  struct PendingRow {
    std::string title, isbn, key, record;
    int32_t copies = 0;
  };
  // Appends the rows in their order, a block of rows per statement, with
  // their keys (as AppendRecordRow does one by one).
  void AppendRows(const PendingRow* rows, size_t count);
  // The keys of `rows` rows just appended, the last of them `lastRecno`.
  void AppendKeys(const std::vector<std::pair<int64_t, const std::string*>>& keys, int64_t rows, int64_t lastRecno);
  // Inside the open bulk transaction, on an empty buyer in a rollback
  // journal: drops indexisbn, indexbuyerkey and the keys' triggers, to be
  // made again by the same statements before the transaction commits
  // (RestoreIndexes), and keeps the whole load in that one transaction.
  void DeferIndexes();
  void RestoreIndexes();
  // Starts the disk's writeback of what the load has written to the file
  // so far (every few tens of MB), so that the sync at its end has little
  // left to wait for.
  void PushWriteback(int64_t bytesAppended);
  sqlite3_stmt* Prepare(const char* sql);
  // Steps `sql`, whose ?1 and ?2 are a recno range, handing each row on.
  void StepRowsBetween(const char* sql, int64_t first, int64_t last, const std::function<void(sqlite3_stmt*)>& row);
  void Exec(const char* sql);
  void CreateMissingTables();
  int64_t LayoutVersion();
  // A write transaction that may append to buyer: notes whether the keys
  // are current as it begins; CommitWrite keeps them so.
  void Begin();
  void CommitWrite();
  void AppendKey(int64_t recno, const std::string& isbn);
  void WriteKeyState(int64_t buyerRows, int64_t maxRecno);
  bool KeyTablesExist();
  bool KeyTriggersExist();
  bool KeysCurrent(bool countRows);
  int64_t DataVersion();
  void FillKeys(bool temporary);
  void RebuildKeys();
  void UpgradeKeys();
  void ClearKeys();
  void ClearTable(MainTable table);
  // Empties buyer inside the open transaction.
  void EmptyBuyer();
  int32_t LookupInt(const char* sql, const std::string& isbn);
  [[noreturn]] void Fail(int rc) const;
  void OpenReadOnly();
  void OpenReadWrite();
  void BeginBulk(int64_t rowsPerCommit);
  void EndBulk(bool mayThrow);
  // Runs `body` as one immediate (write-locked) transaction, or inside the
  // open one; rolled back when it throws.
  template <typename Body>
  auto InWriteTransaction(Body&& body) -> decltype(body());
  // The tally's log (inside a write transaction).
  // recno 0: a row that is gone; an empty clerk: the connection's; an
  // empty indate: now.
  void LogChange(int64_t recno, const std::string& isbn, int32_t delta, const char* kind,
                 const std::string& purchaseId = std::string(), int32_t before = 0, int32_t seen = 0,
                 const std::string& clerk = std::string(), const std::string& indate = std::string());
  // Adds `quantity` to every row of isbn or inserts one; logs it.
  void AddToRows(const std::string& isbn, int32_t quantity, const char* kind, const std::string& purchaseId,
                 int32_t before, int32_t seen);
  // Whether the keys are current, as Begin notes it (inside a transaction).
  void NoteKeyState();
  // Rolls the open bulk transaction back (an unfinished replacement).
  void AbandonBulk();
  bool FindPurchase(const std::string& purchaseId, PurchaseOutcome* outcome);
  std::string Now() const;
  int64_t NowSeconds() const;

  std::string path_;
  const Clock& clock_;
  bool readOnly_ = false;
  // The file has the tally's log (a read-only file from before it may not).
  bool hasLog_ = true;
  sqlite3* db_ = nullptr;
  std::vector<std::pair<const char*, sqlite3_stmt*>> statements_;
  int bulkDepth_ = 0;
  bool bulkIndexesDeferred_ = false;
  bool bulkTriggersDeferred_ = false;
  int64_t bulkBytesUnpushed_ = 0;
  // The descriptor of the file as SQLite holds it (-1: unknown), for the
  // writeback hint only.
  int fileDescriptor_ = -1;
  int64_t bulkPending_ = 0;
  int64_t bulkRowsPerCommit_ = 0;
  // The keys within the open write transaction: whether they were current
  // when it began (then the rows it appends keep them current), and the
  // buyer it has made so far.
  bool txnHasKeyTables_ = false;
  bool txnKeysCurrent_ = false;
  bool txnKeysChanged_ = false;
  int64_t txnBuyerRows_ = 0;
  int64_t txnMaxRecno_ = 0;
  // EnsureBuyerKeys: the file's data_version when the keys were last known
  // to be current (-1: not checked on this connection yet).
  int64_t keysCheckedVersion_ = -1;
  bool keysCountedOnce_ = false;
};

// ---- the file's integrity -----------------------------------------------------
//
// A key altered inside indexisbn (a bad sector, a crash of another program)
// leaves every page well formed: lookups by isbn simply miss the row, and a
// held book reads as not held. Only SQLite's full check (PRAGMA
// integrity_check) compares every index entry with its table row; PRAGMA
// quick_check leaves that comparison out and calls such a file sound.

// Runs the full check of the database file at `path` on a read-only
// connection of its own, so that it may run on another thread while this
// program's TMainData connection goes on serving (one call per thread). It
// writes nothing and leaves no journal file where the program could not
// write one. `stop`, when given, may be set from any thread: the check then
// ends early with IntegrityVerdict::Stopped.
// A sound answer is remembered for the file as it stands (device, inode,
// size and modification time of the file and of its -wal file) when the
// file was last changed well before the check began, so that an unchanged
// file is answered at once; any change, even within the same clock tick
// as the check, makes the next call check again.
// Throws EDatabaseError when the file cannot be opened or read (missing,
// locked, a disk error).
IntegrityReport CheckDatabaseIntegrity(const std::string& path, const std::atomic<bool>* stop = nullptr);

// True when the database file (existing or to be created) and its folder can
// be written: the journal files live beside the file.
bool DatabaseWritable(const std::string& path);

// "数据库“PATH”是只读的……": what a job that writes says on a read-only
// database.
std::string DatabaseReadOnlyMessage(const std::string& path);

}  // namespace lumarin
