// A PostgreSQL server of the tests' own: a throwaway cluster (initdb and
// pg_ctl from Debian's postgresql) in a private temporary folder, listening
// on a free loopback port and on a unix socket in that folder, run as the
// postgres user when the tests run as root (initdb refuses root).
//
// One cluster serves a whole test run: ctest starts it once (the fixture
// pg_cluster: bin/pg_test_cluster start, then stop after the last test)
// and hands its state file to every test through LUMARIN_TEST_PG_STATE; a
// test program run by hand starts one for its process on first use. Each
// test works in a database of its own (PgTestDatabase), so tests run side
// by side. A cluster is removed when its owner ends, and by a watcher
// process when the owner dies without cleaning up (a crash, SIGKILL): no
// server or folder outlives its test run.
//
// Without the server binaries the tests that need one are skipped with a
// message (LUMARIN_REQUIRE_PG), except under CI (env CI set), where they
// fail: there the server is never left untested.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace lumarin {

struct PgClusterOptions {
  // fsync and synchronous commit on (the benchmarks measure durable
  // changes); off for the tests, whose clusters are thrown away.
  bool durable = false;
  // shared_buffers in MB.
  int sharedBuffersMb = 32;
  // The process whose end removes the cluster, whatever way it ends (0:
  // this one).
  int watchedPid = 0;
};

class PgCluster {
 public:
  // Starts a new cluster owned by this object; throws std::runtime_error
  // with the reason (missing binaries, initdb or start failed).
  static std::unique_ptr<PgCluster> Start(const PgClusterOptions& options = {});
  // A cluster described by a state file written by WriteState (not owned:
  // left running when this object goes).
  static std::unique_ptr<PgCluster> Attach(const std::string& stateFile);
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  const std::string& root() const { return root_; }
  const std::string& socketDir() const { return root_; }
  int port() const { return port_; }

  // pg_ctl stop (fast: sessions are ended) and start again on the same
  // port; Stop alone leaves it down. Throw std::runtime_error.
  void Stop();
  void StartAgain();
  void Restart();
  // Stops the server and removes its folder (the owner's destructor does).
  void Remove();
  // Leaves the cluster running when this object goes (the fixture's start;
  // the watched process's end still removes it).
  void Release() { owned_ = false; }

  // Runs `sql` (one or more statements) as the superuser on `database`
  // over the unix socket; throws std::runtime_error with the server's
  // message.
  void Admin(const std::string& sql, const std::string& database = "postgres") const;
  // The first cell of the first row of `sql` (empty when none).
  std::string AdminValue(const std::string& sql, const std::string& database = "postgres") const;

  // A connection URI over TCP loopback.
  std::string Uri(const std::string& user, const std::string& password, const std::string& database) const;

  // The state file the fixture hands to the tests.
  void WriteState(const std::string& path) const;

 private:
  PgCluster() = default;
  void Launch();
  std::string root_;
  std::string bin_;
  int port_ = 0;
  bool owned_ = false;
};

// The folder of the server binaries (the highest /usr/lib/postgresql/*/bin
// with initdb, pg_ctl and postgres); empty when there is none.
std::string PgBinDir();

// The cluster of this test run (see above), or null with the reason in
// *whyAbsent.
PgCluster* SharedPgCluster(std::string* whyAbsent);

// The login role the tests' databases belong to, and its password.
inline constexpr const char* kPgTestRole = "lumarin_clerk";
inline constexpr const char* kPgTestPassword = "Clerk-Secret-7319";

// A database of one test on the shared cluster (or on `cluster`), owned by
// kPgTestRole; dropped, whoever is still connected, when destroyed.
class PgTestDatabase {
 public:
  PgTestDatabase();
  explicit PgTestDatabase(PgCluster& cluster);
  ~PgTestDatabase();
  PgTestDatabase(const PgTestDatabase&) = delete;
  PgTestDatabase& operator=(const PgTestDatabase&) = delete;

  const std::string& name() const { return name_; }
  PgCluster& cluster() const { return *cluster_; }
  // postgresql://lumarin_clerk:PASSWORD@127.0.0.1:PORT/NAME
  std::string uri() const;
  // The same without the password (libpq then finds none, or PGPASSWORD).
  std::string UriWithoutPassword() const;
  void Admin(const std::string& sql) const { cluster_->Admin(sql, name_); }
  std::string AdminValue(const std::string& sql) const { return cluster_->AdminValue(sql, name_); }

 private:
  PgCluster* cluster_ = nullptr;
  std::string name_;
};

// A name no other test of the run uses (roles are shared by the cluster's
// databases): prefix, process id and a counter.
std::string UniquePgName(const std::string& prefix);

// Whether the tests must not skip for want of a server (env CI set).
bool PgRequiredByCi();

}  // namespace lumarin

// Skips the calling test when no server can be had (with the reason), or
// fails it under CI.
#define LUMARIN_REQUIRE_PG()                                                                                  \
  do {                                                                                                        \
    std::string lumarinPgWhy;                                                                                 \
    if (!::lumarin::SharedPgCluster(&lumarinPgWhy)) {                                                         \
      if (::lumarin::PgRequiredByCi()) FAIL() << "no PostgreSQL server for the tests (CI): " << lumarinPgWhy; \
      GTEST_SKIP() << "no PostgreSQL server for the tests: " << lumarinPgWhy;                                 \
    }                                                                                                         \
  } while (0)
