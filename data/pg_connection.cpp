/*
 * Wraps one libpq connection: it connects with fixed timeouts and session limits, sends statements
 * as prepared statements with binary parameters in pipeline mode, and turns every failure into a
 * GBK message with passwords scrubbed. Params builds the parallel arrays libpq takes, and Result
 * owns one PGresult and decodes its binary columns. Exec, Batch, Simple and the copy calls all
 * wait through Wait, which polls the socket under a deadline and cancels an overdue statement. A
 * broken connection is dropped through Lost, and the next Batch reconnects through
 * EnsureConnected. Prepared statement names are remembered per session in prepared_ and forgotten
 * whenever the connection is dropped.
 */
#include "data/pg_connection.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/text.h"
#include "data/database.h"

namespace lumarin::pg {

namespace {

// Type oids of the values the program sends.
constexpr unsigned int kInt4 = 23;
constexpr unsigned int kInt8 = 20;
constexpr unsigned int kBytea = 17;

// How long the client waits for an answer beyond the server's own limits
// before it takes the server for gone.
constexpr int kAnswerGraceSeconds = 5;

using Clock = std::chrono::steady_clock;

// Network byte order: BigEndian32(1) gives the four bytes 00 00 00 01, the binary int4 form the
// server reads.
std::string BigEndian32(uint32_t v) {
  const uint32_t n = htonl(v);
  return std::string(reinterpret_cast<const char*>(&n), 4);
}

std::string BigEndian64(uint64_t v) {
  // High word first: 0x0000000100000002 becomes BigEndian32(1) followed by BigEndian32(2), eight
  // bytes in all.
  return BigEndian32(static_cast<uint32_t>(v >> 32)) + BigEndian32(static_cast<uint32_t>(v));
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  // An empty pattern matches at every position, so the loop below would never end.
  if (what.empty()) return;
  // The search resumes past the inserted text, so a replacement is never matched again. For "abab"
  // with "ab" replaced by "***", the second search starts at index 3 and yields "******".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// libpq's and the server's texts are UTF-8 (client_encoding); the first
// line carries the reason, the rest (DETAIL, HINT, a caret line) is left out.
std::string FirstLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // libpq puts several attempts' reasons on lines of their own: the last
  // attempt's reason is the one that ended the connection.
  const size_t cut = text.find('\n');
  // Example: "FATAL: x\nDETAIL: y\n" loses its final newline and is cut to "FATAL: x".
  if (cut != std::string::npos) text.erase(cut);
  return text;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Chinese words for the reasons a connection most often fails for; the
// original text follows in brackets so that nothing of it is lost.
std::string ConnectReason(const std::string& libpq) {
  std::string why;
  if (Contains(libpq, "Connection refused"))
    why = "服务器没有在这个地址和端口上运行，连接被拒绝";
  else if (Contains(libpq, "timeout expired") || Contains(libpq, "timed out"))
    why = "服务器在" + std::to_string(kConnectSeconds) + "秒内没有回应";
  else if (Contains(libpq, "could not translate host name") || Contains(libpq, "Name or service not known"))
    why = "找不到这个主机名";
  else if (Contains(libpq, "No such file or directory") && Contains(libpq, "socket"))
    why = "本机上没有运行在这个端口上的服务器";
  else if (Contains(libpq, "does not exist") && Contains(libpq, "database"))
    why = "服务器上没有这个数据库";
  else if (Contains(libpq, "does not exist") && Contains(libpq, "role"))
    why = "服务器上没有这个用户";
  else if (Contains(libpq, "no pg_hba.conf entry"))
    why = "服务器不接受从这台电脑以这个用户登录（服务器的 pg_hba.conf 中没有相应的一行）";
  else if (Contains(libpq, "the database system is starting up") || Contains(libpq, "shutting down"))
    why = "服务器正在启动或关闭，请稍后再试";
  else if (Contains(libpq, "too many clients") || Contains(libpq, "remaining connection slots"))
    why = "服务器的连接数已满";
  else if (Contains(libpq, "Network is unreachable") || Contains(libpq, "No route to host"))
    why = "网络不通";
  std::string out = Gbk(why);
  // When no pattern above matched, why is empty and the result is the converted libpq text alone,
  // without brackets. The first matching test wins, so their order decides overlapping texts.
  if (!libpq.empty()) out += (why.empty() ? "" : Gbk("（")) + Utf8ToGbk(libpq) + (why.empty() ? "" : Gbk("）"));
  return out;
}

// The URI's password as written (percent-encoded) and as meant.
void CollectSecrets(const std::string& uri, std::vector<std::string>& out) {
  char* error = nullptr;
  if (PQconninfoOption* opts = PQconninfoParse(uri.c_str(), &error)) {
    for (PQconninfoOption* o = opts; o->keyword; ++o)
      if (o->val && std::strcmp(o->keyword, "password") == 0 && *o->val) out.emplace_back(o->val);
    PQconninfoFree(opts);
  }
  // The parser's error text is freed whether or not parsing succeeded; it is only used to decide
  // nothing here.
  PQfreemem(error);
  // user:password@ in the authority, and password=... in the query.
  const size_t scheme = uri.find("://");
  if (scheme != std::string::npos) {
    const size_t start = scheme + 3;
    const size_t end = uri.find_first_of("/?", start);
    const std::string authority = uri.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
      const size_t colon = authority.find(':');
      if (colon != std::string::npos && colon < at) out.push_back(authority.substr(colon + 1, at - colon - 1));
    }
  }
  // Each "password=" in the text is taken up to the next '&' or the end. Searching again from at +
  // 1 finds every occurrence.
  for (size_t at = uri.find("password="); at != std::string::npos; at = uri.find("password=", at + 1)) {
    const size_t from = at + std::strlen("password=");
    const size_t end = uri.find('&', from);
    out.push_back(uri.substr(from, end == std::string::npos ? std::string::npos : end - from));
  }
  // PGPASSWORD is added too, since libpq falls back to it when neither the URI nor the settings
  // give a password.
  if (const char* env = std::getenv("PGPASSWORD")) out.emplace_back(env);
}

// Converts a deadline to a poll() timeout. time_point::max() means no deadline and gives -1, so
// poll waits forever. A deadline already passed gives 0, so poll only checks.
int RemainingMs(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// ---- parameters and results ----------------------------------------------------

Params& Params::Int32(int32_t v) {
  // Each builder appends to all five parallel vectors at once, so index i names the same parameter
  // in each. Format 1 is binary.
  values_.push_back(BigEndian32(static_cast<uint32_t>(v)));
  null_.push_back(false);
  types_.push_back(kInt4);
  lengths_.push_back(4);
  formats_.push_back(1);
  return *this;
}

Params& Params::Int64(int64_t v) {
  values_.push_back(BigEndian64(static_cast<uint64_t>(v)));
  null_.push_back(false);
  types_.push_back(kInt8);
  lengths_.push_back(8);
  formats_.push_back(1);
  return *this;
}

// The bytes go unchanged as bytea, so GBK text reaches the server with no encoding conversion.
Params& Params::Bytes(std::string_view v) {
  values_.emplace_back(v);
  null_.push_back(false);
  types_.push_back(kBytea);
  lengths_.push_back(static_cast<int>(v.size()));
  formats_.push_back(1);
  return *this;
}

Params& Params::Null() {
  // A null keeps an empty slot so the indexes stay aligned. Values() gives nullptr for it, which
  // libpq sends as SQL NULL.
  values_.emplace_back();
  null_.push_back(true);
  types_.push_back(kBytea);
  lengths_.push_back(0);
  formats_.push_back(1);
  return *this;
}

std::vector<const char*> Params::Values() const {
  std::vector<const char*> out;
  // The pointers point into values_, so they are valid only while this Params lives unchanged.
  for (size_t i = 0; i < values_.size(); ++i) out.push_back(null_[i] ? nullptr : values_[i].data());
  return out;
}

Result::Result(pg_result* r) : r_(r) {}
// PQclear accepts null, so destroying a default or moved-from Result does nothing.
Result::~Result() { PQclear(r_); }
Result::Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
Result& Result::operator=(Result&& o) noexcept {
  if (this != &o) {
    // The held result is freed before taking the other's. Self-move is skipped so the result is
    // not freed while still held.
    PQclear(r_);
    r_ = o.r_;
    o.r_ = nullptr;
  }
  return *this;
}

// A default Result has 0 rows. IsNull and the getters need a real result and indexes in range.
int Result::rows() const { return r_ ? PQntuples(r_) : 0; }
bool Result::IsNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }

int32_t Result::Int32(int row, int col) const {
  // NULL reads as 0; callers that must tell it from a real 0 check IsNull first.
  if (IsNull(row, col)) return 0;
  uint32_t n = 0;
  std::memcpy(&n, PQgetvalue(r_, row, col), 4);
  return static_cast<int32_t>(ntohl(n));
}

int64_t Result::Int64(int row, int col) const {
  if (IsNull(row, col)) return 0;
  // Numbers come as int4 or int8, whichever the column is.
  if (PQgetlength(r_, row, col) == 4) return Int32(row, col);
  uint32_t hi = 0, lo = 0;
  std::memcpy(&hi, PQgetvalue(r_, row, col), 4);
  std::memcpy(&lo, PQgetvalue(r_, row, col) + 4, 4);
  // Joins the two big-endian halves: the bytes 00 00 00 01 00 00 00 02 give (1 << 32) | 2 =
  // 4294967298.
  return static_cast<int64_t>((static_cast<uint64_t>(ntohl(hi)) << 32) | ntohl(lo));
}

std::string_view Result::View(int row, int col) const {
  // NULL gives an empty view. The view points into the PGresult and is valid only as long as this
  // Result.
  if (IsNull(row, col)) return {};
  return std::string_view(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
}

std::string Result::Bytes(int row, int col) const { return std::string(View(row, col)); }

int64_t Result::Changed() const {
  const char* n = r_ ? PQcmdTuples(r_) : nullptr;
  // PQcmdTuples gives an empty string for commands that report no row count, which yields 0.
  // "UPDATE 3" yields 3.
  return n && *n ? std::strtoll(n, nullptr, 10) : 0;
}

// ---- messages --------------------------------------------------------------------

std::string ServerFailureText(const std::string& name, const std::string& sqlState, const std::string& reason) {
  const std::string why = Utf8ToGbk(reason);
  // The SQLSTATE alone picks the message. The checks run in order, so 57014 (statement cancelled)
  // is matched before the wider class 57 at the end.
  const std::string cls = sqlState.substr(0, 2);
  if (sqlState == "55P03")
    return name + Gbk("上的数据正被其他用户修改（锁住），等了" + std::to_string(kLockSeconds) +
                      "秒仍未放开，本次操作没有完成，请稍后再试");
  if (sqlState == "57014")
    return name +
           Gbk("在" + std::to_string(kStatementSeconds) + "秒内没有完成本次操作（已取消，数据未改动），请稍后再试");
  if (sqlState == "42501")
    return name + Gbk("只允许读取（登录的用户没有写入权限），不能导入、采购或修改其中的数据；查看和导出仍可进行：") +
           why;
  // These two codes share one message about the value range, without the server's name.
  if (sqlState == "22003" || sqlState == "23514")
    return Gbk("数量超出范围：复本数和采购数量须在-2147483648到2147483647之间");
  if (sqlState == "53100") return name + Gbk("无法写入：服务器的磁盘空间不足");
  if (sqlState == "25006")
    return name + Gbk("只允许读取（服务器处于只读状态），不能导入、采购或修改其中的数据：") + why;
  if (cls == "57" || cls == "08") return name + Gbk("的连接中断了：") + why;
  return name + Gbk("操作失败：") + why;
}

// ---- the connection --------------------------------------------------------------

Connection::Connection(ConnectionSettings settings) : settings_(std::move(settings)) {
  // Secrets are collected before connecting, so even the first failure's message can be scrubbed.
  CollectSecrets(settings_.uri, secrets_);
  if (!settings_.password.empty()) secrets_.push_back(settings_.password);
  Connect();
}

Connection::~Connection() { Drop(); }

std::string Connection::Scrub(std::string text) const {
  for (const std::string& s : secrets_) ReplaceAll(text, s, "***");
  return text;
}

void Connection::Drop() {
  // Prepared names belong to the server session, so they are forgotten with it; a new connection
  // prepares them again.
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  prepared_.clear();
}

void Connection::Connect() {
  Drop();
  char* parseError = nullptr;
  // Parsing first tells a malformed URI, reported with the parser's reason, apart from a server
  // that cannot be reached.
  if (PQconninfoOption* opts = PQconninfoParse(settings_.uri.c_str(), &parseError)) {
    PQconninfoFree(opts);
  } else {
    const std::string reason = parseError ? FirstLine(parseError) : std::string();
    PQfreemem(parseError);
    throw EDatabaseError(settings_.name + Gbk("的地址写得不对，无法识别：") + Utf8ToGbk(Scrub(reason)));
  }
  const std::string connectTimeout = std::to_string(kConnectSeconds);
  // tcp_user_timeout is in milliseconds: (8 + 5) * 1000 = 13000, the same span Wait allows for an
  // answer.
  const std::string userTimeout = std::to_string((kStatementSeconds + kAnswerGraceSeconds) * 1000);
  // Ours before the URI (which may set its own), the encoding and a typed
  // password after it (they must hold).
  std::vector<const char*> keys = {"connect_timeout",           "keepalives",       "keepalives_idle",
                                   "keepalives_interval",       "keepalives_count", "tcp_user_timeout",
                                   "fallback_application_name", "dbname",           "client_encoding"};
  std::vector<const char*> values = {
      connectTimeout.c_str(), "1",   "5", "2", "3", userTimeout.c_str(), settings_.applicationName.c_str(),
      settings_.uri.c_str(),  "UTF8"};
  if (!settings_.password.empty()) {
    keys.push_back("password");
    values.push_back(settings_.password.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // With expand_dbname set to 1, the URI given as dbname is expanded in place. Its settings
  // override the keys before it, and the keys after it override its settings.
  conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
  // PQconnectdbParams returns null only when libpq cannot allocate its connection object.
  if (!conn_) throw EDatabaseError(settings_.name + Gbk("无法连接：内存不足"));
  if (PQstatus(conn_) != CONNECTION_OK) {
    const std::string libpq = Scrub(FirstLine(PQerrorMessage(conn_)));
    // The user and both password flags are read before Drop, which frees the connection they come
    // from.
    const std::string user = PQuser(conn_) ? Utf8ToGbk(PQuser(conn_)) : std::string();
    const bool needsPassword = PQconnectionNeedsPassword(conn_) != 0;
    const bool usedPassword = PQconnectionUsedPassword(conn_) != 0;
    Drop();
    // The server asked for a password and none was supplied, so entering one or using ~/.pgpass
    // can help. A supplied but wrong password is reported separately below.
    if (needsPassword)
      throw EDatabasePasswordNeeded(settings_.name + Gbk("要求用户“") + user +
                                    Gbk("”输入密码才能登录（请输入密码，或把它写入 ~/.pgpass）"));
    if (usedPassword && Contains(libpq, "password authentication failed"))
      throw EDatabaseError(settings_.name + Gbk("拒绝登录：用户“") + user + Gbk("”的密码不对"));
    throw EDatabaseError(settings_.name + Gbk("无法连接：") + ConnectReason(libpq));
  }
  // The server's notices ("... already exists, skipping") are nobody's
  // business: libpq would print them on stderr.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  // The server's own limits for this session (see the header).
  const std::string set = "SET statement_timeout = '" + std::to_string(kStatementSeconds) + "s'; SET lock_timeout = '" +
                          std::to_string(kLockSeconds) + "s'; SET idle_in_transaction_session_timeout = '60s'";
  // This runs on every new connection, so a reconnect keeps the same limits. Simple throws if any
  // of the SETs fails.
  Simple(set.c_str());
}

std::string Connection::User() const { return conn_ && PQuser(conn_) ? PQuser(conn_) : std::string(); }

bool Connection::InTransaction() const {
  if (!conn_) return false;
  const PGTransactionStatusType t = PQtransactionStatus(conn_);
  // ACTIVE counts too: a command is still running, so the session is not idle.
  return t == PQTRANS_INTRANS || t == PQTRANS_INERROR || t == PQTRANS_ACTIVE;
}

bool Connection::EnsureConnected() {
  if (conn_ && PQstatus(conn_) == CONNECTION_OK) {
    // A server that restarted or ended our session while we were idle has
    // said so (or closed the socket): reading what is there finds out
    // without sending anything, so nothing can have been half done.
    if (InTransaction()) return false;
    if (PQconsumeInput(conn_) != 0 && PQstatus(conn_) == CONNECTION_OK) {
      while (!PQisBusy(conn_)) {
        // Results that arrived unasked, such as the error a server sends when it ends the session,
        // are read and thrown away.
        PGresult* stray = PQgetResult(conn_);
        if (!stray) break;
        PQclear(stray);
      }
      // Only a connection still OK after reading everything is kept. Otherwise, or when there is
      // no connection at all, Connect runs.
      if (PQstatus(conn_) == CONNECTION_OK) return false;
    }
  }
  Connect();
  return true;
}

void Connection::Lost(const std::string& reason) {
  Drop();
  // Lost drops the connection before throwing, so the next Batch finds conn_ null and reconnects.
  throw ConnectionLost(settings_.name + Gbk("的连接中断了") +
                       (reason.empty() ? std::string() : Gbk("：") + Utf8ToGbk(Scrub(reason))));
}

void Connection::Fail(const std::string& reason, const char* sqlState) {
  const std::string text = Scrub(reason);
  // Class 08 and the 57P codes mean the session is gone, so they become ConnectionLost rather than
  // an ordinary failure.
  if (sqlState && (std::strncmp(sqlState, "08", 2) == 0 || std::strncmp(sqlState, "57P", 3) == 0)) Lost(text);
  throw EDatabaseError(ServerFailureText(settings_.name, sqlState ? sqlState : "", text));
}

void Connection::FailResult(pg_result* r) {
  // The SQLSTATE and the message are copied out before PQclear frees the result they point into.
  const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  const std::string stateText = state ? state : "";
  const std::string reason = FirstLine(PQresultErrorMessage(r));
  PQclear(r);
  // A broken connection is reported as lost, whatever code the result carries.
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) Lost(reason);
  Fail(reason, stateText.c_str());
}

// Waits until a result can be taken without blocking, or the deadline
// passes: then the statement is cancelled, and a server that does not
// answer even that is taken for gone.
void Connection::Wait(bool longRunning) {
  // Example: an ordinary statement gets 8 + 5 = 13 seconds. After a cancel it gets another 5
  // seconds, so the client gives up at most 18 seconds after the call. A long-running one has no
  // deadline.
  const Clock::time_point deadline = longRunning
                                         ? Clock::time_point::max()
                                         : Clock::now() + std::chrono::seconds(kStatementSeconds + kAnswerGraceSeconds);
  bool cancelled = false;
  while (PQisBusy(conn_)) {
    pollfd p{PQsocket(conn_), POLLIN, 0};
    const int ms = RemainingMs(cancelled ? deadline + std::chrono::seconds(kAnswerGraceSeconds) : deadline);
    const int got = poll(&p, 1, ms);
    // A signal that interrupts poll just retries with the time left recomputed.
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) {
      if (cancelled) Lost("no answer from the server");
      cancelled = true;
      // PQcancel sends the request over a connection of its own. Its error text in buf is not
      // used, and the loop keeps reading, because the server answers a cancelled statement with
      // 57014.
      if (PGcancel* c = PQgetCancel(conn_)) {
        char buf[256];
        PQcancel(c, buf, sizeof buf);
        PQfreeCancel(c);
      }
      continue;
    }
    // Reading what arrived is what lets PQisBusy change; a failed read means the socket broke.
    if (PQconsumeInput(conn_) == 0) Lost(FirstLine(PQerrorMessage(conn_)));
  }
}

const char* Connection::PreparedName(const char* sql) {
  // The lookup compares the sql pointers, not their text. A statement is reused only when callers
  // pass the same pointer, as with a string literal.
  for (auto& [key, name] : prepared_)
    if (key == sql) return name.c_str();
  return nullptr;
}

void Connection::SendPrepared(const Statement& s) {
  const char* name = PreparedName(s.sql);
  if (!name) {
    // The counter is static and shared by every Connection in the process, so a name never repeats
    // within a session, even after a reconnect.
    static int counter = 0;
    // The name is recorded before the server has answered the prepare; Pipeline removes it again
    // if the batch fails.
    prepared_.emplace_back(s.sql, "lumarin_" + std::to_string(++counter));
    name = prepared_.back().second.c_str();
    // The prepare is only queued; its result arrives in the pipeline ahead of the query's.
    if (!PQsendPrepare(conn_, name, s.sql, s.params.size(), s.params.types())) Lost(FirstLine(PQerrorMessage(conn_)));
  }
  const std::vector<const char*> values = s.params.Values();
  // The last argument asks for every result column in binary, which Result's getters decode.
  if (!PQsendQueryPrepared(conn_, name, s.params.size(), values.data(), s.params.lengths(), s.params.formats(), 1))
    Lost(FirstLine(PQerrorMessage(conn_)));
}

std::vector<Result> Connection::Batch(const std::vector<Statement>& statements, bool longRunning) {
  EnsureConnected();
  // A long statement (a whole table's update) runs without the server's
  // time limit: in a transaction of its own that lifts it.
  if (longRunning && !InTransaction()) {
    // SET LOCAL lasts only until the end of this transaction, so the session's statement_timeout
    // is back after COMMIT or ROLLBACK.
    Simple("BEGIN; SET LOCAL statement_timeout = 0");
    try {
      std::vector<Result> out = Pipeline(statements, true);
      Simple("COMMIT", true);
      return out;
    } catch (const ConnectionLost&) {
      throw;
    } catch (...) {
      if (InTransaction()) {
        try {
          // A failing ROLLBACK is swallowed so that the original exception is the one that
          // propagates.
          Simple("ROLLBACK");
        } catch (const EDatabaseError&) {
        }
      }
      throw;
    }
  }
  // The statements before the pipeline's sync run as one implicit transaction, unless one is
  // already open.
  return Pipeline(statements, longRunning);
}

std::vector<Result> Connection::Pipeline(const std::vector<Statement>& statements, bool longRunning) {
  if (!PQenterPipelineMode(conn_)) Lost(FirstLine(PQerrorMessage(conn_)));
  // Remembers how many names existed, so that those added for this batch can be forgotten if it
  // fails.
  const size_t preparedBefore = prepared_.size();
  std::vector<Result> out;
  std::string error, state;
  bool failed = false;
  {
    // Every prepare and execution is queued before one sync, so the batch costs one round trip.
    for (const Statement& s : statements) SendPrepared(s);
    if (!PQpipelineSync(conn_)) Lost(FirstLine(PQerrorMessage(conn_)));
    // Each statement's results (a prepare's, then the query's), each run
    // ended by a null, and at the end the sync point.
    for (;;) {
      Wait(longRunning);
      PGresult* r = PQgetResult(conn_);
      // A null ends one statement's results, not the batch; only the sync result ends the loop.
      if (!r) continue;
      const ExecStatusType st = PQresultStatus(r);
      if (st == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        break;
      }
      if (st == PGRES_FATAL_ERROR) {
        // Only the first error is kept. Once a statement fails, the server skips the rest up to
        // the sync, and their results arrive as PIPELINE_ABORTED.
        if (!failed) {
          failed = true;
          const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
          state = s ? s : "";
          error = FirstLine(PQresultErrorMessage(r));
        }
        PQclear(r);
        if (PQstatus(conn_) != CONNECTION_OK) Lost(error);
        continue;
      }
      if (st == PGRES_PIPELINE_ABORTED) {
        PQclear(r);
        continue;
      }
      // A prepare's answer has no fields and no command tag of its own.
      if (st == PGRES_COMMAND_OK && PQcmdStatus(r)[0] == '\0') {
        PQclear(r);
        continue;
      }
      // Result takes ownership; out gets one entry per query, in the order sent.
      out.emplace_back(r);
    }
    // Pipeline mode is left only after the sync, when no results are pending.
    PQexitPipelineMode(conn_);
  }
  if (failed) {
    // A statement prepared in a failed batch may or may not exist now.
    prepared_.resize(preparedBefore);
    Fail(error, state.c_str());
  }
  return out;
}

Result Connection::Exec(const char* sql, const Params& params, bool longRunning) {
  std::vector<Statement> one;
  one.push_back({sql, params});
  std::vector<Result> r = Batch(one, longRunning);
  // A batch of one yields its query's result. An empty vector gives a default Result with 0 rows.
  return r.empty() ? Result() : std::move(r.back());
}

void Connection::Simple(const char* sql, bool longRunning) {
  // Simple never reconnects: without a live connection it throws ConnectionLost.
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) Lost(std::string());
  // The simple protocol takes several statements in one text, each giving its own result, and no
  // parameters.
  if (!PQsendQuery(conn_, sql)) Lost(FirstLine(PQerrorMessage(conn_)));
  FinishResults(longRunning);
  // The status is checked again because the connection may have broken without any error result
  // arriving.
  if (PQstatus(conn_) != CONNECTION_OK) Lost(FirstLine(PQerrorMessage(conn_)));
}

void Connection::FinishResults(bool longRunning) {
  PGresult* failure = nullptr;
  for (;;) {
    Wait(longRunning);
    PGresult* r = PQgetResult(conn_);
    if (!r) break;
    // Only the first fatal result is kept for the message; all the others are freed. Every result
    // is read, so the connection is idle again before anything is thrown.
    if (PQresultStatus(r) == PGRES_FATAL_ERROR && !failure)
      failure = r;
    else
      PQclear(r);
  }
  if (failure) FailResult(failure);
}

// CopyIn, CopyPut and CopyEnd must be called in that order. While a copy is open, libpq sends no
// other statement on the connection.
void Connection::CopyIn(const char* copySql) {
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) Lost(std::string());
  if (!PQsendQuery(conn_, copySql)) Lost(FirstLine(PQerrorMessage(conn_)));
  Wait(false);
  PGresult* r = PQgetResult(conn_);
  // Any status other than COPY_IN means the copy never started. The remaining results are drained
  // before the failure is reported.
  if (PQresultStatus(r) != PGRES_COPY_IN) {
    while (PGresult* more = PQgetResult(conn_)) PQclear(more);
    FailResult(r);
  }
  PQclear(r);
}

void Connection::CopyPut(std::string_view data) {
  // On a blocking connection PQputCopyData returns 1 when the data is queued and -1 on failure.
  if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1) Lost(FirstLine(PQerrorMessage(conn_)));
}

void Connection::CopyEnd() {
  if (PQputCopyEnd(conn_, nullptr) != 1) Lost(FirstLine(PQerrorMessage(conn_)));
  // Passing true waits with no deadline, so a large copy that the server takes long to finish is
  // not cancelled.
  FinishResults(true);
}

}  // namespace lumarin::pg
