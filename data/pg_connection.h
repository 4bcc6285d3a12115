// One connection to a PostgreSQL server through libpq, for the server
// backend of the database (data/pg_database.h). Nothing outside data/ sees
// it.
//
// - Connecting gives up after kConnectSeconds; keepalives and a TCP user
//   timeout find a peer that vanished; every statement runs under the
//   server's statement_timeout and lock_timeout (kStatementSeconds,
//   kLockSeconds), and the client waits at most a few seconds longer for
//   an answer before it drops the connection (a server that stopped
//   answering). A session idle inside a transaction is ended by the
//   server, so that a clerk who vanished holds no lock for long.
// - Values travel in binary: bytea for the program's text (its GBK bytes
//   as they are, whatever the database's encoding), int4 and int8 for
//   numbers.
// - Failures throw EDatabaseError with a GBK message that names the server
//   (host:port/dbname, the caller's name for it) and the reason, never the
//   password (every text that comes from libpq or the server passes
//   Scrub). A connection that broke throws ConnectionLost; the next call
//   connects again first.
// - Used from one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

struct pg_conn;
struct pg_result;

namespace lumarin::pg {

inline constexpr int kConnectSeconds = 5;
// A lock wait gives up before the statement's own limit, so that it is
// said as such.
inline constexpr int kStatementSeconds = 8;
inline constexpr int kLockSeconds = 4;

// The connection broke while a call was under way (or before it). Whether
// a change the call sent was committed is not known: only a call that is
// idempotent may be sent again as it was.
class ConnectionLost : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// A parameter list for one statement, in binary.
class Params {
 public:
  Params& Int32(int32_t v);
  Params& Int64(int64_t v);
  Params& Bytes(std::string_view v);
  Params& Null();
  int size() const { return static_cast<int>(values_.size()); }
  const unsigned int* types() const { return types_.data(); }
  std::vector<const char*> Values() const;
  const int* lengths() const { return lengths_.data(); }
  const int* formats() const { return formats_.data(); }

 private:
  std::vector<std::string> values_;
  std::vector<bool> null_;
  std::vector<unsigned int> types_;
  std::vector<int> lengths_;
  std::vector<int> formats_;
};

// A statement's result (binary columns).
class Result {
 public:
  Result() = default;
  explicit Result(pg_result* r);
  ~Result();
  Result(Result&& o) noexcept;
  Result& operator=(Result&& o) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  int rows() const;
  bool IsNull(int row, int col) const;
  int32_t Int32(int row, int col) const;
  int64_t Int64(int row, int col) const;
  std::string Bytes(int row, int col) const;
  std::string_view View(int row, int col) const;
  // Rows changed by an INSERT, UPDATE or DELETE.
  int64_t Changed() const;

 private:
  pg_result* r_ = nullptr;
};

// One statement of a batch.
struct Statement {
  const char* sql;
  Params params;
};

struct ConnectionSettings {
  // The URI as the user gave it (may hold a password).
  std::string uri;
  // A password typed by the user (kept in memory only); empty: libpq's own
  // places (the URI, PGPASSWORD, ~/.pgpass).
  std::string password;
  // "服务器“host:port/dbname”" (GBK): how messages name the server.
  std::string name;
  // application_name, where the URI gives none.
  std::string applicationName = "lumarin";
};

class Connection {
 public:
  // Connects; throws EDatabaseError (EDatabasePasswordNeeded when the
  // server wants a password and none was given).
  explicit Connection(ConnectionSettings settings);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& name() const { return settings_.name; }
  // The login role, as the server knows it.
  std::string User() const;

  // Runs one statement (an implicit transaction of its own). Long-running
  // statements (a whole table's update) run without the statement timeout
  // and without the client's deadline.
  Result Exec(const char* sql, const Params& params = Params(), bool longRunning = false);
  // Runs statements in one round trip as one transaction: all or none.
  // Returns each statement's result, in order.
  std::vector<Result> Batch(const std::vector<Statement>& statements, bool longRunning = false);
  // Runs a statement text without parameters (may hold several
  // statements; BEGIN, COMMIT, SET ...).
  void Simple(const char* sql, bool longRunning = false);

  // COPY ... FROM STDIN (binary): `open` starts it, `Put` sends data,
  // `End` ends it and waits for the server's answer (no timeout).
  void CopyIn(const char* copySql);
  void CopyPut(std::string_view data);
  void CopyEnd();

  // Connects again when the connection is known to be broken (a server
  // restarted while we were idle): true when it did.
  bool EnsureConnected();
  bool InTransaction() const;

  // The message of a failure: name, what, and the reason (scrubbed).
  [[noreturn]] void Fail(const std::string& reason, const char* sqlState = nullptr);
  // Removes the password (plain and percent-encoded) from a text.
  std::string Scrub(std::string text) const;

 private:
  void Connect();
  void Drop();
  void SendPrepared(const Statement& s);
  std::vector<Result> Pipeline(const std::vector<Statement>& statements, bool longRunning);
  void Wait(bool longRunning);
  // Reads every result of the command sent, then raises the first failure
  // among them, if any.
  void FinishResults(bool longRunning);
  Result Collect(bool longRunning, bool* failed, std::string* error, std::string* state);
  [[noreturn]] void FailResult(pg_result* r);
  [[noreturn]] void Lost(const std::string& reason);
  const char* PreparedName(const char* sql);

  ConnectionSettings settings_;
  std::vector<std::string> secrets_;
  pg_conn* conn_ = nullptr;
  std::vector<std::pair<const char*, std::string>> prepared_;
};

// The message a server failure gets, by SQLSTATE, for `name` (GBK).
std::string ServerFailureText(const std::string& name, const std::string& sqlState, const std::string& reason);

}  // namespace lumarin::pg
