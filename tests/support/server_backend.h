// The PostgreSQL server as a backend of the database tests
// (support/database_backends.h): each test gets a database of its own on
// the test run's cluster (support/pg_cluster.h), dropped when the test
// program ends. Without a server the tests skip with the reason, except
// under CI, where they fail.
#pragma once

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "support/database_backends.h"
#include "support/pg_cluster.h"

namespace lumarin {

inline DatabaseBackend ServerBackend() {
  DatabaseBackend backend;
  backend.name = "server";
  backend.fresh = [](const std::string&) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<PgTestDatabase>>* made = nullptr;
    std::lock_guard<std::mutex> hold(lock);
    if (!made) {
      std::string why;
      if (!SharedPgCluster(&why)) throw std::runtime_error("no PostgreSQL server for the tests: " + why);
      // Registered after the cluster's own end, so run before it.
      made = new std::vector<std::unique_ptr<PgTestDatabase>>;
      std::atexit([] { made->clear(); });
    }
    made->push_back(std::make_unique<PgTestDatabase>());
    return made->back()->uri();
  };
  backend.unavailable = [] {
    std::string why;
    if (SharedPgCluster(&why) || PgRequiredByCi()) return std::string();
    return "no PostgreSQL server for the tests: " + why;
  };
  return backend;
}

}  // namespace lumarin
