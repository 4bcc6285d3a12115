// The tests' own PostgreSQL cluster: a server that answers, and no server
// or folder left behind when the process that started it is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/pg_cluster.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string StateValue(const std::string& stateFile, const std::string& key) {
  std::ifstream in(stateFile);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

TEST(PgCluster, AnswersAsTheTestRoleInADatabaseOfItsOwn) {
  LUMARIN_REQUIRE_PG();
  PgTestDatabase db;
  EXPECT_EQ(db.AdminValue("SELECT datdba::regrole::text FROM pg_database WHERE datname = current_database()"),
            kPgTestRole);
  EXPECT_EQ(db.AdminValue("SHOW fsync"), "off");
}

TEST(PgCluster, AKilledOwnerLeavesNoServerBehind) {
  LUMARIN_REQUIRE_PG();
  TempDir dir;
  const std::string state = dir.File("state");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The owner: starts a cluster watched by itself, then dies by SIGKILL,
    // so that no cleanup of its own can run.
    const pid_t starter = fork();
    if (starter == 0) {
      execl(LUMARIN_PG_TEST_CLUSTER, "pg_test_cluster", "start", state.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(starter, &status, 0);
    kill(getpid(), SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string root = StateValue(state, "root");
  ASSERT_FALSE(root.empty()) << ReadFile(state);
  // The watcher looks once a second; allow it a generous while.
  for (int i = 0; i < 300 && Exists(root); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(Exists(root)) << root << " outlived its owner";
}

}  // namespace
