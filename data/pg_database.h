// The database on a PostgreSQL server (data/database.h), for a team of
// clerks who share one holdings table and one tally.
//
// Tables, in the connection's schema (search_path), made by the first
// connection that finds them missing, in one transaction under an advisory
// lock (so that clerks starting at once do not trip over each other):
//   lumarin_schema (version)          one row: the layout's version
//   buyer   (recno, title, isbn, marcdata, rsnumber, isbnfold, isbnkey)
//   locale  (recno, isbn, rsnumber, indate, isbnfold)
//   tallylog (logno, recno, isbn, clerk, rsnumber, indate, changed, kind,
//            purchaseid, boughtbefore, seenbought)
// Text columns are bytea: the program's GBK bytes exactly as they are,
// whatever the database's encoding (a UTF-8 database would refuse GBK text,
// and converting would not give every byte back). isbnfold is isbn with
// ASCII letters in upper case (the lookups' case rule), isbnkey its ISBN key
// (IsbnMatchKey, NULL without one); both are written by the program with
// every row, so the keys are never stale. recno is an identity column:
// rows keep the order they were added in. tallylog keeps every change of the
// tally with its clerk (see data/database.h); purchaseid is unique, so a
// purchase sent twice counts once.
//
// A database that holds a table of one of these names with other columns
// belongs to another program: it is refused with a message and never
// changed. A layout newer than this program knows is refused too.
//
// Exactness: each purchase is one round trip holding a transaction-scoped
// advisory lock on the title (the hash of isbnfold): the count is read and
// the purchase written under it, so concurrent clerks are served one after
// another per title. Every change is one transaction, committed with the
// server's durability before the call returns.
//
// Faults: see data/pg_connection.h. A connection found broken before a
// call is made again first; a call interrupted by a broken connection is
// sent again once on a new connection when it is safe to (reads, and
// purchases, which are idempotent by their id); otherwise it says that the
// change may or may not have been made.
#pragma once

#include <memory>
#include <string>

#include "data/database.h"

namespace lumarin {

// What a server connection says about its database when opened: the
// layout's version this program writes.
inline constexpr int kServerSchemaVersion = 1;

// Connects to the server of `uri` and makes the tables that are missing
// (see above). Throws EDatabaseError naming the server (never the
// password); EDatabasePasswordNeeded when the server wants a password and
// none was given.
std::unique_ptr<Database> OpenPgDatabase(const std::string& uri, const DatabaseOptions& options);

}  // namespace lumarin
