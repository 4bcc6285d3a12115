// The database on a PostgreSQL server, beyond what both backends share
// (test_database_conformance.cpp): the program's bytes kept exactly, the
// tables made once by clerks starting together, another program's tables
// refused, holdings replaced in one transaction, and the faults of a fair
// -- no server, no answer, a wrong or missing password, a role that may
// only read, a restart, a connection lost with the answer, a lock held too
// long -- each with its message, which names the server and never the
// password.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "core/clock.h"
#include "core/errors.h"
#include "core/text.h"
#include "data/database.h"
#include "support/pg_cluster.h"
#include "support/tcp_proxy.h"

using namespace lumarin;

namespace {

FixedClock& TestClock() {
  static FixedClock clock({2026, 5, 6, 7, 8, 9});
  return clock;
}

std::unique_ptr<Database> Open(const std::string& uri, DbAccess access = DbAccess::Write,
                               const std::string& password = {}) {
  DatabaseOptions options;
  options.clock = &TestClock();
  options.access = access;
  options.clerk = "clerk-a";
  options.password = password;
  return OpenDatabase(uri, options);
}

// The message of what `f` throws (EDatabaseError), or "" when it throws
// nothing.
template <typename F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return {};
}

// A connection of the test's own that holds what it takes until it goes.
class Holder {
 public:
  explicit Holder(const PgTestDatabase& db) {
    const std::string port = std::to_string(db.cluster().port());
    const char* keys[] = {"host", "port", "user", "dbname", nullptr};
    const char* values[] = {db.cluster().socketDir().c_str(), port.c_str(), "postgres", db.name().c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 0);
  }
  ~Holder() { PQfinish(conn_); }
  void Run(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
  }

 private:
  PGconn* conn_ = nullptr;
};

const std::string kTitle = Gbk("数据库系统概论") + std::string("\x81\x30\xff\x80", 4);  // with bytes GBK lacks

class PgDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMARIN_REQUIRE_PG();
    db_ = std::make_unique<PgTestDatabase>();
  }
  PgTestDatabase& pg() { return *db_; }
  // "host:port/dbname" as messages name it.
  std::string Place() const { return "127.0.0.1:" + std::to_string(db_->cluster().port()) + "/" + db_->name(); }

  std::unique_ptr<PgTestDatabase> db_;
};

TEST_F(PgDatabaseTest, KeepsTheProgramsBytesExactlyWhateverTheDatabasesEncoding) {
  const std::string asciiDb = UniquePgName("lumarin_ascii");
  pg().cluster().Admin("CREATE DATABASE " + asciiDb + " OWNER " + kPgTestRole +
                       " TEMPLATE template0 ENCODING 'SQL_ASCII'");
  for (const std::string& uri : {pg().uri(), pg().cluster().Uri(kPgTestRole, kPgTestPassword, asciiDb)}) {
    SCOPED_TRACE(uri);
    auto db = Open(uri);
    const std::string record = std::string("00042nam0\x1e\x1f") + kTitle + "\x1d";
    auto load = db->LoadHoldings(LoadMode::Append);
    load->Append(kTitle, "7-5006-3772-x", 3, record);
    load->Commit();
    EXPECT_EQ(db->GetHeldTitle("7-5006-3772-X"), kTitle);
    db->ForEachBuyerRecord([&](const BuyerRow& row, std::string_view marc) {
      EXPECT_EQ(row.title, kTitle);
      EXPECT_EQ(row.isbn, "7-5006-3772-x");
      EXPECT_EQ(marc, record);
    });
    db->AddToTally(kTitle, 2);
    ASSERT_EQ(db->TallyRows().size(), 1u);
    EXPECT_EQ(db->TallyRows()[0].isbn, kTitle);
    EXPECT_EQ(db->TallyRows()[0].indate, "2026-05-06 07:08:09");
  }
  pg().cluster().Admin("DROP DATABASE " + asciiDb + " WITH (FORCE)");
}

TEST_F(PgDatabaseTest, FirstConnectionsMadeAtOnceAllSucceedAndMakeTheTablesOnce) {
  std::vector<std::thread> clerks;
  std::vector<std::string> failures(6);
  for (size_t i = 0; i < failures.size(); ++i)
    clerks.emplace_back([&, i] { failures[i] = MessageOf([&] { Open(pg().uri())->AddToTally("7-5006-3772-1", 1); }); });
  for (std::thread& t : clerks) t.join();
  for (const std::string& f : failures) EXPECT_EQ(GbkToUtf8(f), "");
  EXPECT_EQ(pg().AdminValue("SELECT string_agg(version::text, ',') FROM lumarin_schema"), "1");
  EXPECT_EQ(Open(pg().uri())->GetBoughtCopies("7-5006-3772-1"), 6);
}

TEST_F(PgDatabaseTest, RefusesTheTablesOfAnotherProgramAndLeavesThemAlone) {
  struct Case {
    const char* name;
    const char* sql;
    const char* table;
  };
  const Case cases[] = {
      {"buyer of other columns", "CREATE TABLE buyer (id integer, name text); INSERT INTO buyer VALUES (1, 'x')",
       "buyer"},
      {"locale as a view", "CREATE VIEW locale AS SELECT 1 AS recno", "locale"},
      {"a tally log of text", "CREATE TABLE tallylog (logno bigint, clerk text)", "tallylog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PgTestDatabase fresh;
    fresh.Admin(c.sql);
    fresh.Admin(std::string("ALTER TABLE IF EXISTS ") + c.table + " OWNER TO " + kPgTestRole);
    const std::string before = fresh.AdminValue(
        "SELECT string_agg(table_name || '.' || column_name || ':' || data_type, ',' ORDER BY table_name, "
        "ordinal_position) FROM information_schema.columns WHERE table_schema = 'public'");
    const std::string message = GbkToUtf8(MessageOf([&] { Open(fresh.uri()); }));
    EXPECT_NE(message.find("127.0.0.1:" + std::to_string(fresh.cluster().port()) + "/" + fresh.name()),
              std::string::npos)
        << message;
    EXPECT_NE(message.find(std::string("“") + c.table + "”"), std::string::npos) << message;
    EXPECT_NE(message.find("不是本系统的"), std::string::npos) << message;
    EXPECT_EQ(fresh.AdminValue(
                  "SELECT string_agg(table_name || '.' || column_name || ':' || data_type, ',' ORDER BY table_name, "
                  "ordinal_position) FROM information_schema.columns WHERE table_schema = 'public'"),
              before);
  }
}

TEST_F(PgDatabaseTest, RefusesALayoutNewerThanItKnows) {
  Open(pg().uri());
  pg().Admin("UPDATE lumarin_schema SET version = 99");
  const std::string message = GbkToUtf8(MessageOf([&] { Open(pg().uri()); }));
  EXPECT_NE(message.find("更新版本"), std::string::npos) << message;
  EXPECT_NE(message.find("99"), std::string::npos) << message;
}

TEST_F(PgDatabaseTest, AReplacingLoadShowsTheOldHoldingsUntilItCommitsAndNoneOfItWhenAbandoned) {
  auto clerk = Open(pg().uri());
  {
    auto load = clerk->LoadHoldings(LoadMode::Append);
    load->Append("old", "7-5006-3772-1", 2, "old record");
    load->Commit();
  }
  auto importer = Open(pg().uri());
  {
    auto load = importer->LoadHoldings(LoadMode::Replace);
    load->Append("new", "7-5006-3773-X", 5, "new record");
    EXPECT_EQ(clerk->GetHeldCopies("7-5006-3772-1"), 2);
    EXPECT_EQ(clerk->GetHeldCopies("7-5006-3773-X"), 0);
    // Abandoned: a failed import.
  }
  EXPECT_EQ(clerk->GetHeldCopies("7-5006-3772-1"), 2);
  EXPECT_EQ(clerk->RowCount(MainTable::Buyer), 1);
  {
    auto load = importer->LoadHoldings(LoadMode::Replace);
    load->Append("new", "7-5006-3773-X", 5, "new record");
    load->Append("newer", "7-5006-3774-8", 1, "newer record");
    EXPECT_EQ(clerk->RowCount(MainTable::Buyer), 1);
    load->Commit();
  }
  EXPECT_EQ(clerk->GetHeldCopies("7-5006-3772-1"), 0);
  EXPECT_EQ(clerk->GetHeldTitle("7-5006-3773-x"), "new");
  EXPECT_EQ(clerk->RowCount(MainTable::Buyer), 2);
}

// ---- faults ---------------------------------------------------------------------

TEST_F(PgDatabaseTest, AServerThatCannotBeReachedIsNamedWithoutThePassword) {
  // A listener that takes the connection and never answers.
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(silent, 8), 0);
  getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
  const int silentPort = ntohs(addr.sin_port);
  const int closedPort = ClosedLoopbackPort();
  struct Case {
    std::string name;
    std::string uri;
    std::string place;
    const char* reason;
  };
  const Case cases[] = {
      {"nothing listens", "postgresql://clerk:S3cret-Pw@127.0.0.1:" + std::to_string(closedPort) + "/fair",
       "127.0.0.1:" + std::to_string(closedPort) + "/fair", "连接被拒绝"},
      {"no answer", "postgres://clerk:S3cret-Pw@127.0.0.1:" + std::to_string(silentPort) + "/fair?connect_timeout=1",
       "127.0.0.1:" + std::to_string(silentPort) + "/fair", "没有回应"},
      {"no such host", "postgresql://clerk:S3cret-Pw@no-such-host.invalid:5432/fair", "no-such-host.invalid:5432/fair",
       "找不到这个主机名"},
      {"password in the query", "postgresql://127.0.0.1:" + std::to_string(closedPort) + "/fair?password=S3cret-Pw",
       "127.0.0.1:" + std::to_string(closedPort) + "/fair", "连接被拒绝"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = GbkToUtf8(MessageOf([&] { Open(c.uri); }));
    EXPECT_NE(message.find(c.place), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(message.find("S3cret-Pw"), std::string::npos) << message;
  }
  close(silent);
}

TEST_F(PgDatabaseTest, APasswordWrongOrMissingIsSaidWithoutShowingIt) {
  setenv("PGPASSFILE", "/nonexistent/pgpass", 1);
  unsetenv("PGPASSWORD");
  const std::string wrong = pg().cluster().Uri(kPgTestRole, "Wr0ng-Secret", pg().name());
  std::string message = GbkToUtf8(MessageOf([&] { Open(wrong); }));
  EXPECT_NE(message.find(Place()), std::string::npos) << message;
  EXPECT_NE(message.find("密码不对"), std::string::npos) << message;
  EXPECT_EQ(message.find("Wr0ng-Secret"), std::string::npos) << message;

  message = GbkToUtf8(MessageOf([&] { Open(pg().UriWithoutPassword(), DbAccess::Write, "Typed-Wrong"); }));
  EXPECT_NE(message.find("密码不对"), std::string::npos) << message;
  EXPECT_EQ(message.find("Typed-Wrong"), std::string::npos) << message;

  EXPECT_THROW(Open(pg().UriWithoutPassword()), EDatabasePasswordNeeded);
  // The password typed in the window is enough.
  EXPECT_NO_THROW(Open(pg().UriWithoutPassword(), DbAccess::Write, kPgTestPassword));
  setenv("PGPASSWORD", kPgTestPassword, 1);
  EXPECT_NO_THROW(Open(pg().UriWithoutPassword()));
  unsetenv("PGPASSWORD");
  unsetenv("PGPASSFILE");
}

TEST_F(PgDatabaseTest, ARoleThatMayOnlyReadBrowsesAndIsRefusedEveryChange) {
  {
    auto owner = Open(pg().uri());
    owner->AddToTally("7-5006-3772-1", 2);
  }
  const std::string reader = UniquePgName("lumarin_reader");
  pg().cluster().Admin("CREATE ROLE " + reader + " LOGIN PASSWORD 'Reader-Pw-1'");
  pg().Admin("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + reader);
  const std::string uri = pg().cluster().Uri(reader, "Reader-Pw-1", pg().name());

  std::string message = GbkToUtf8(MessageOf([&] { Open(uri, DbAccess::Write); }));
  EXPECT_NE(message.find(Place()), std::string::npos) << message;
  EXPECT_NE(message.find("只允许读取"), std::string::npos) << message;

  auto db = Open(uri, DbAccess::Read);
  EXPECT_TRUE(db->readOnly());
  EXPECT_EQ(db->GetBoughtCopies("7-5006-3772-1"), 2);
  message = GbkToUtf8(MessageOf([&] { db->BuyToTarget("7-5006-3772-1", 0, 5, NewPurchaseId()); }));
  EXPECT_NE(message.find("只允许读取"), std::string::npos) << message;

  // Rights taken away while a clerk is connected: the next change says so.
  auto clerk = Open(pg().uri());
  pg().Admin(std::string("REVOKE INSERT, UPDATE, DELETE ON locale, tallylog FROM ") + kPgTestRole);
  message = GbkToUtf8(MessageOf([&] { clerk->AddPurchase("7-5006-3772-1", 1, 2, NewPurchaseId()); }));
  EXPECT_NE(message.find(Place()), std::string::npos) << message;
  EXPECT_NE(message.find("只允许读取"), std::string::npos) << message;
  EXPECT_EQ(clerk->GetBoughtCopies("7-5006-3772-1"), 2);
  pg().cluster().Admin("DROP OWNED BY " + reader + " CASCADE", pg().name());
}

TEST_F(PgDatabaseTest, AStatementWaitingOnALockGivesUpWithAMessage) {
  auto db = Open(pg().uri());
  db->AddToTally("7-5006-3772-1", 1);
  Holder holder(pg());
  holder.Run("BEGIN");
  holder.Run("LOCK TABLE locale IN ACCESS EXCLUSIVE MODE");
  const std::string message = GbkToUtf8(MessageOf([&] { db->BuyToTarget("7-5006-3772-1", 0, 3, NewPurchaseId()); }));
  EXPECT_NE(message.find(Place()), std::string::npos) << message;
  EXPECT_NE(message.find("锁住"), std::string::npos) << message;
  holder.Run("ROLLBACK");
  EXPECT_EQ(db->BuyToTarget("7-5006-3772-1", 0, 3, NewPurchaseId()).added, 2);
}

TEST_F(PgDatabaseTest, APurchaseWhoseAnswerWasLostCountsOnceWhenSentAgain) {
  TcpProxy proxy(pg().cluster().port());
  const std::string uri = "postgresql://" + std::string(kPgTestRole) + ":" + kPgTestPassword +
                          "@127.0.0.1:" + std::to_string(proxy.port()) + "/" + pg().name();
  auto db = Open(uri);
  db->AddToTally("7-5006-3772-1", 1);

  // The answer is lost after the server has committed: the database sends
  // the same purchase again on a new connection and gets the first
  // outcome back.
  proxy.LoseNextAnswer();
  const PurchaseOutcome o = db->BuyToTarget("7-5006-3772-1", 1, 5, NewPurchaseId());
  EXPECT_TRUE(proxy.AnswerLost());
  EXPECT_TRUE(o.replayed);
  EXPECT_EQ(o.added, 3);
  EXPECT_EQ(o.after, 4);
  EXPECT_EQ(db->GetBoughtCopies("7-5006-3772-1"), 4);

  proxy.LoseNextAnswer();
  const PurchaseOutcome c = db->AddPurchase("7-5006-3772-1", 2, 4, NewPurchaseId());
  EXPECT_TRUE(c.replayed);
  EXPECT_EQ(c.added, 2);
  EXPECT_EQ(db->GetBoughtCopies("7-5006-3772-1"), 6);

  // A change that cannot be sent twice says that it may have been made.
  const TallyRow seen = db->TallyRows().at(0);
  TallyRow edited = seen;
  edited.rsnumber += 1;
  proxy.LoseNextAnswer();
  const std::string message = GbkToUtf8(MessageOf([&] { db->EditTallyRow(seen, edited); }));
  EXPECT_NE(message.find("连接中断"), std::string::npos) << message;
  EXPECT_NE(message.find("可能已经完成"), std::string::npos) << message;
  EXPECT_EQ(message.find(kPgTestPassword), std::string::npos) << message;
  // The next call connects again.
  EXPECT_EQ(db->GetBoughtCopies("7-5006-3772-1"), 7);

  // Every connection cut while idle: the next call connects again unasked.
  proxy.CutAll();
  EXPECT_EQ(db->BuyToTarget("7-5006-3772-1", 0, 8, NewPurchaseId()).added, 1);
}

TEST(PgServerRestart, TheNextScanAfterARestartConnectsAgainOrSaysWhy) {
  if (PgBinDir().empty()) {
    if (PgRequiredByCi()) FAIL() << "no PostgreSQL server binaries for the tests (CI)";
    GTEST_SKIP() << "no PostgreSQL server binaries";
  }
  // A cluster of this test's own: the shared one serves other tests.
  std::unique_ptr<PgCluster> cluster = PgCluster::Start();
  PgTestDatabase database(*cluster);
  auto db = Open(database.uri());
  EXPECT_EQ(db->BuyToTarget("7-5006-3772-1", 0, 2, NewPurchaseId()).added, 2);
  cluster->Restart();
  EXPECT_EQ(db->BuyToTarget("7-5006-3772-2", 0, 3, NewPurchaseId()).added, 3);
  cluster->Stop();
  const std::string place = "127.0.0.1:" + std::to_string(cluster->port()) + "/" + database.name();
  const std::string message = GbkToUtf8(MessageOf([&] { db->BuyToTarget("7-5006-3772-1", 0, 5, NewPurchaseId()); }));
  EXPECT_NE(message.find(place), std::string::npos) << message;
  EXPECT_NE(message.find("无法连接"), std::string::npos) << message;
  EXPECT_EQ(message.find(kPgTestPassword), std::string::npos) << message;
  cluster->StartAgain();
  EXPECT_EQ(db->GetBoughtCopies("7-5006-3772-1"), 2);
  EXPECT_EQ(db->GetBoughtCopies("7-5006-3772-2"), 3);
}

}  // namespace
