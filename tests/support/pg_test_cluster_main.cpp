// The test run's PostgreSQL cluster, as a ctest fixture:
//   pg_test_cluster start STATE   starts it (removed when ctest ends, at the
//                                 latest) and writes STATE for the tests;
//                                 without the server binaries STATE says
//                                 why, and the tests skip (fail under CI)
//   pg_test_cluster stop STATE    stops and removes it
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/pg_cluster.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pg_test_cluster start|stop STATE\n");
    return 2;
  }
  const std::string what = argv[1], state = argv[2];
  try {
    if (what == "start") {
      std::remove(state.c_str());
      lumarin::PgClusterOptions options;
      options.watchedPid = static_cast<int>(getppid());
      std::unique_ptr<lumarin::PgCluster> cluster;
      try {
        cluster = lumarin::PgCluster::Start(options);
      } catch (const std::exception& e) {
        std::ofstream(state) << "absent=" << e.what() << "\n";
        std::printf("no test server: %s\n", e.what());
        return lumarin::PgRequiredByCi() ? 1 : 0;
      }
      cluster->WriteState(state);
      cluster->Release();
      std::printf("test server on port %d in %s\n", cluster->port(), cluster->root().c_str());
      return 0;
    }
    if (what == "stop") {
      try {
        lumarin::PgCluster::Attach(state)->Remove();
      } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
      }
      std::remove(state.c_str());
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: pg_test_cluster start|stop STATE\n");
  return 2;
}
