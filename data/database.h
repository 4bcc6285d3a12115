// The database behind every feature: the buyer's holdings (buyer), the
// purchase tally (locale) and the log of who changed the tally when.
//
// Engines, pages and commands reach it only through `Database`; SQL lives
// only in its implementations: the SQLite file (TMainData,
// data/main_data.h, the default) and a PostgreSQL server for a team of
// clerks. `OpenDatabase` chooses by the location's form: a libpq URI
// ("postgresql://..." or "postgres://...") is a server, anything else a file.
//
// Common rules of every operation:
// - Keys (isbn) are passed as text and used unchanged; ASCII letters match
//   regardless of case (the check character X is written either way).
//   Text is the program's GBK bytes, stored and returned unchanged.
// - Every change is durable when the call returns (committed and synced),
//   so a clerk killed right after an answer loses nothing it was answered.
// - Every operation is atomic on its own: a failure changes nothing (bulk
//   loads and clears are described where they differ) and throws
//   EDatabaseError (core/errors.h) whose message names the database (the
//   file, or the server as host:port/dbname) and the reason, never a
//   password. Lookups answer their sentinels (0, empty text) only for
//   "not found", never for a failure.
// - Counts (rsnumber) are 32-bit signed; a change that would leave that
//   range throws EDatabaseError and changes nothing.
// - Several connections (processes, machines) may work at once. Each
//   operation below that changes the tally is one transaction that loses
//   no change made by another connection meanwhile; the purchases are exact
//   (BuyToTarget, AddPurchase). A statement waiting on another's lock gives
//   up after a few seconds with EDatabaseError.
// - Every tally change records the connection's clerk (SetClerk) and the
//   time (the Clock given at opening, "yyyy-mm-dd hh:mm:ss").
// - One Database is used from one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

namespace lumarin {

class Clock;

// The two tables, for the operations that work on either.
enum class MainTable { Buyer, Locale };

// How a job uses the database: Read works on a database that cannot be
// written (a read-only file, folder or mount, or a server role that may
// only read; it can still be browsed and exported); Write needs to write.
enum class DbAccess { Read, Write };

// A row of buyer as the grid shows it (marcdata is left out; see
// ForEachBuyerRecord).
struct BuyerRow {
  int64_t recno = 0;
  std::string title;
  std::string isbn;
  int32_t rsnumber = 0;
};

// A row of locale.
struct TallyRow {
  int64_t recno = 0;
  std::string isbn;
  int32_t rsnumber = 0;
  std::string indate;
};

// One tally row's count broken down by who changed it. The parts of one
// tally row add up to its rsnumber.
struct ClerkTallyRow {
  int64_t recno = 0;  // the tally row (locale.recno)
  std::string isbn;
  // Empty for the part no clerk is known for: copies changed outside this
  // program, or counted before clerks were kept.
  std::string clerk;
  int32_t rsnumber = 0;
  // The clerk's last change of the row; empty for the unknown part.
  std::string indate;
};

// A clerk who changed the tally lately, with the time of the last change.
struct RecentClerk {
  std::string clerk;
  std::string indate;  // "yyyy-mm-dd hh:mm:ss"
};

// What a purchase did (BuyToTarget, AddPurchase).
struct PurchaseOutcome {
  // Copies this purchase added to the title (0 when none).
  int32_t added = 0;
  // The title's count (GetBoughtCopies) just before the purchase, and just
  // after it, inside the same transaction.
  int32_t before = 0;
  int32_t after = 0;
  // AddPurchase: before - seenBought, the copies other connections added
  // (negative: removed) between the caller's look and the purchase.
  // BuyToTarget: 0.
  int32_t othersMeanwhile = 0;
  // The purchase id was recorded already (a retry of a call whose answer
  // was lost): nothing was changed now; added, before and othersMeanwhile
  // are those of the first call, after is the title's count now.
  bool replayed = false;
};

// A tally copied in from another database (MergeTally).
struct TallyMergeResult {
  int64_t rowsAdded = 0;     // tally rows given to titles the tally lacked
  int64_t titlesMerged = 0;  // titles already there, whose counts were added to
  int64_t copies = 0;        // sum of the counts copied in
};

// How a holdings load treats the rows already there.
enum class LoadMode {
  // The new rows come after the old ones (recno order = load order).
  Append,
  // The new rows take the old ones' place in one transaction: until
  // Commit other connections see the old holdings; a load abandoned or
  // failed leaves them as they were.
  Replace,
};

// A bulk load of holdings. Rows keep the order they are appended in.
// Commit() makes every appended row durable and visible and throws
// EDatabaseError on failure. A load destroyed without Commit (an error,
// a stop) keeps, with LoadMode::Append, a prefix of the rows appended in
// their order (the file keeps every row appended; a server may keep none),
// and with LoadMode::Replace none of them (the old holdings stay). Other
// operations on the same Database wait until the load ends.
class HoldingsLoad {
 public:
  virtual ~HoldingsLoad() = default;
  // One buyer row: title (200a), isbn (010a), copies and the record text as
  // marcdata. Throws EDatabaseError.
  virtual void Append(const std::string& title, const std::string& isbn, int32_t copies, std::string_view record) = 0;
  virtual void Commit() = 0;
};

// Options of OpenDatabase.
struct DatabaseOptions {
  // Stamps indate and the log; must outlive the Database. Required.
  const Clock* clock = nullptr;
  // Write: the file is created (and any missing table) when needed, a
  // server's tables too; a database that is known at once not to be
  // writable throws EDatabaseError (DatabaseReadOnlyMessage for a file).
  // Read: an existing file that cannot be written is opened read-only and
  // never written (readOnly() true); a missing or writable file is opened
  // as with Write.
  DbAccess access = DbAccess::Write;
  // The clerk whose changes these are (SetClerk); empty: DefaultClerkName().
  std::string clerk;
  // The server's password when the user typed one (kept in memory only);
  // empty: libpq's own places (PGPASSWORD, ~/.pgpass, the URI).
  std::string password;
};

class Database {
 public:
  virtual ~Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // ---- what it is -------------------------------------------------------------

  // The location as given to OpenDatabase (a file path or a URI; a URI may
  // hold a password: never show it, use Location or Name).
  virtual const std::string& path() const = 0;
  // For the status bar: the file's path, or "host:port/dbname" of the
  // server. Never holds a password.
  virtual std::string Location() const = 0;
  // For messages: "数据库“PATH”" or "服务器“host:port/dbname”" (GBK).
  virtual std::string Name() const = 0;
  virtual bool IsServer() const = 0;
  // True when every change throws EDatabaseError (a file opened read-only,
  // a server role that may only read, once known).
  virtual bool readOnly() const = 0;

  // The clerk recorded with every tally change from now on.
  void SetClerk(const std::string& clerk) { clerk_ = clerk; }
  const std::string& clerk() const { return clerk_; }

  // ---- holdings (buyer) ---------------------------------------------------

  // rsnumber / title of the first buyer row (lowest recno) with this isbn;
  // 0 / empty when there is none (or its title is empty).
  virtual int32_t GetHeldCopies(const std::string& isbn) = 0;
  virtual std::string GetHeldTitle(const std::string& isbn) = 0;
  // The same by ISBN key (IsbnMatchKey(...).Key, core/isbn_key.h, never
  // empty): the first buyer row (lowest recno) whose isbn has that key.
  virtual int32_t GetHeldCopiesByKey(const std::string& key) = 0;
  virtual std::string GetHeldTitleByKey(const std::string& key) = 0;
  // Makes the keys match buyer now (they may be stale after a change made
  // outside this program), so that the first lookup by key is as quick as
  // the rest. A front end calls it before the first scan by key.
  virtual void EnsureBuyerKeys() = 0;

  // Starts a bulk load (see HoldingsLoad).
  virtual std::unique_ptr<HoldingsLoad> LoadHoldings(LoadMode mode) = 0;

  // ---- the tally (locale) --------------------------------------------------

  // rsnumber of the first tally row (lowest recno) with this isbn; 0 when
  // there is none.
  virtual int32_t GetBoughtCopies(const std::string& isbn) = 0;

  // Continuous mode, one atomic step: reads the title's count (bought),
  // and when target - held - bought > 0 adds exactly that many (as
  // AddPurchase does: to every row of isbn, or a new row). However many
  // connections call it at once for one title with the same held and
  // target, together they add exactly max(0, target - held - bought0),
  // bought0 being the count before the first of them. `purchaseId`
  // (NewPurchaseId) makes the call idempotent: a second call with an id
  // already recorded changes nothing and answers the first call's outcome
  // (replayed). A call that adds nothing records nothing.
  virtual PurchaseOutcome BuyToTarget(const std::string& isbn, int32_t held, int target,
                                      const std::string& purchaseId) = 0;
  // Confirm mode: adds exactly `quantity` to every tally row of isbn, or
  // inserts a row with it when there is none, stamping indate; records the
  // clerk, the time and the purchase id. `seenBought` is the count the
  // caller showed when it suggested the quantity: othersMeanwhile tells
  // how far the count moved since. Idempotent by `purchaseId` as
  // BuyToTarget; an empty id records the change without one (every call
  // then counts). A negative quantity lowers the count (or makes a
  // negative row); 0 stamps indate (or makes a row of 0), as any other.
  virtual PurchaseOutcome AddPurchase(const std::string& isbn, int32_t quantity, int32_t seenBought,
                                      const std::string& purchaseId) = 0;
  // AddPurchase without an id; returns `quantity` itself, not the new total.
  int32_t AddToTally(const std::string& isbn, int32_t quantity) {
    AddPurchase(isbn, quantity, 0, std::string());
    return quantity;
  }
  // Deletes every tally row of isbn (none is no error); returns 0.
  virtual int32_t RemoveFromTally(const std::string& isbn) = 0;

  // ---- walking and editing the rows (grids, exports) ---------------------

  virtual int64_t RowCount(MainTable table) = 0;
  // The recno of every row in ascending order (row order).
  virtual std::vector<int64_t> Recnos(MainTable table) = 0;
  // Rows with first <= recno <= last, ascending.
  virtual std::vector<BuyerRow> BuyerRows(int64_t first = 0, int64_t last = std::numeric_limits<int64_t>::max()) = 0;
  virtual std::vector<TallyRow> TallyRows(int64_t first = 0, int64_t last = std::numeric_limits<int64_t>::max()) = 0;
  // Calls back once per row in ascending recno; buyer rows without and
  // with their marcdata (valid only during the call). The callback must
  // not change the table it walks.
  virtual void ForEachBuyerRow(const std::function<void(const BuyerRow&)>& callback) = 0;
  virtual void ForEachBuyerRecord(const std::function<void(const BuyerRow&, std::string_view marcdata)>& callback) = 0;
  virtual void ForEachTallyRow(const std::function<void(const TallyRow&)>& callback) = 0;
  // The tally per row and clerk (ClerkTallyRow): ascending recno, then by
  // clerk (bytewise, the unknown part first). A clerk whose changes of a
  // row add up to 0 is left out; a row left with no part at all is listed
  // once with an empty clerk.
  virtual void ForEachClerkTallyRow(const std::function<void(const ClerkTallyRow&)>& callback) = 0;
  // The clerks whose last tally change is at most `minutes` minutes old by
  // the clock, most recent first.
  virtual std::vector<RecentClerk> RecentClerks(int minutes) = 0;

  // A buyer row edited in a grid (by recno; a vanished row is no error).
  virtual void SetBuyerCopies(int64_t recno, int32_t copies) = 0;
  // A tally row edited in a grid: `seen` is the row as the grid read it,
  // `edited` what the user made of it (same recno). isbn and indate are
  // written when they were changed; the count moves by edited.rsnumber -
  // seen.rsnumber, so that copies bought meanwhile by others stay counted.
  // A vanished row is no error.
  virtual void EditTallyRow(const TallyRow& seen, const TallyRow& edited) = 0;
  // Sets every row's rsnumber to `copies`, or adds `delta` to it, in one
  // statement.
  virtual void SetAllCopies(MainTable table, int32_t copies) = 0;
  virtual void AdjustAllCopies(MainTable table, int32_t delta) = 0;
  // Deletes the tally row `recno` when its count is still `seenCount`;
  // true when it went. A row whose count changed meanwhile stays (false),
  // as does a vanished one.
  virtual bool DeleteTallyRow(int64_t recno, int32_t seenCount) = 0;
  // Deletes every tally row whose rsnumber is 0; returns how many went.
  virtual int64_t DeleteZeroTallyRows() = 0;
  // Copies rows of another tally in, one transaction: each row's count is
  // added to the title (the first row of its isbn gets the whole count when
  // there is one, else a new row), credited to the row's clerk with its
  // indate (an empty indate: now).
  virtual TallyMergeResult MergeTally(const std::vector<ClerkTallyRow>& rows) = 0;

  // ---- clearing --------------------------------------------------------------

  // Empties buyer (with its keys) or locale (the log's rows of the tally's
  // rows go with them; the clearing itself is logged), in one transaction.
  virtual void ClearBuyerTable() = 0;
  virtual void ClearLocaleTable() = 0;

  // Makes every index again (a file whose check found damage in its
  // indexes only). Nothing to do on a server.
  virtual void RebuildIndexes() = 0;

 protected:
  Database() = default;

 private:
  std::string clerk_;
};

// ---- the integrity check -------------------------------------------------------

enum class IntegrityVerdict {
  Sound,
  // The tables are whole; only index entries disagree with their rows.
  // RebuildIndexes mends it.
  IndexesDamaged,
  // Anything else: damaged pages or tables, or no database at all.
  Damaged,
  // The check was stopped before it ended.
  Stopped,
};

struct IntegrityReport {
  IntegrityVerdict verdict = IntegrityVerdict::Sound;
  // The first findings of the check, as SQLite words them (GBK).
  std::string findings;
};

// The check that comes before a scan's first answer, on a connection of
// its own so that it may run on another thread (one call per thread) while
// the program's connection serves: SQLite's full check of a file
// (CheckDatabaseIntegrity, data/main_data.h); a server keeps its own
// integrity and is answered Sound at once. `stop`, when given, may be set
// from any thread to end the check early (IntegrityVerdict::Stopped).
// Throws EDatabaseError when the file cannot be opened or read.
IntegrityReport CheckDatabaseAt(const std::string& fileOrUri, const std::atomic<bool>* stop = nullptr);

// What a front end says of a report that is not sound: the file, what the
// check found, that no answer is given from it, and how to recover.
std::string DatabaseDamagedMessage(const std::string& path, const IntegrityReport& report);

// ---- opening ------------------------------------------------------------------

struct Context;

// The database of the context, opened from ctx.databasePath on first use
// (and kept in ctx.data), with ctx.clock, ctx.clerk and
// ctx.databasePassword. A job that only reads asks for DbAccess::Read and
// gets whatever connection is open (a read-only one when it had to open an
// existing file). A job that writes asks for DbAccess::Write before it
// starts: a read-only connection is replaced by a writable one, and a
// database that cannot be written throws EDatabaseError before anything is
// changed. The connection's clerk is kept equal to ctx.clerk. Throws
// EDatabaseError when the database cannot be opened.
Database& MainData(Context& ctx, DbAccess access = DbAccess::Write);

// True for a libpq URI ("postgresql://", "postgres://").
bool IsServerLocation(const std::string& fileOrUri);

// Opens the database at `fileOrUri`: a server for a URI, else the SQLite
// file. Throws EDatabaseError naming it (never the password). A server
// without a password where one is needed throws EDatabasePasswordNeeded.
std::unique_ptr<Database> OpenDatabase(const std::string& fileOrUri, const DatabaseOptions& options);

// The server backend, when the program is built with one (the plain build
// says that it has none).
std::unique_ptr<Database> OpenServerDatabase(const std::string& uri, const DatabaseOptions& options);
// True when OpenServerDatabase can reach a server at all in this build.
bool ServerBackendBuiltIn();

// A server asked for a password and none was given (the window asks for it
// and tries again).
class EDatabasePasswordNeeded : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// Where a server is, as the window's setting names it (UTF-8). There is no
// password among the parts: one typed when the server asks is kept apart
// and never becomes part of a URI.
struct ServerAddress {
  std::string host, port, dbname, user;
};
// "postgresql://user@host:port/dbname": the user and the database name
// percent-encoded (all but letters, digits and "-._~"), "user@" left out
// when there is no user and ":port" when there is no port. The parts are
// taken as they are given (the window trims them); DatabaseLocation reads
// the address back.
std::string ServerUri(const ServerAddress& address);

// "host:port/dbname" of a server URI (the user and any password left out;
// libpq's defaults shown as they are: no host "localhost", no port
// "5432", no dbname the user's name or "?"), or the path itself for a file.
std::string DatabaseLocation(const std::string& fileOrUri);
// "数据库“PATH”" or "服务器“host:port/dbname”" (GBK), for messages.
std::string DatabaseName(const std::string& fileOrUri);

// What a job that writes says on a database that may only be read: the
// file's DatabaseReadOnlyMessage, or the server's own words.
std::string ReadOnlyMessage(const Database& db);

// The default clerk: the login name and the host ("name@host").
std::string DefaultClerkName();

// A new purchase id: 128 random bits as 32 lower-case hex digits.
std::string NewPurchaseId();

}  // namespace lumarin
