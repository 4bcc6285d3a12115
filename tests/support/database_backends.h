// The database backends the conformance suite and the concurrency test run
// against: the SQLite file first, then every backend registered (a server
// started for the tests).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lumarin {

struct DatabaseBackend {
  // Shown in the test's name ("file", "server").
  std::string name;
  // A new, empty database for one test: a file path in `dir` (the test's
  // own folder), or a server URI of a database made for it. Called once per
  // test; may be called many times.
  std::function<std::string(const std::string& dir)> fresh;
  // Why the backend cannot run here (empty: it can). A test skips with it.
  std::function<std::string()> unavailable = [] { return std::string(); };
};

// Adds a backend (LUMARIN_REGISTER_DATABASE_BACKEND in a test source).
void RegisterDatabaseBackend(DatabaseBackend backend);
// The SQLite file, then the registered backends in their order.
std::vector<DatabaseBackend> DatabaseBackends();
// The backends' names (for INSTANTIATE_TEST_SUITE_P).
std::vector<std::string> DatabaseBackendNames();
// The backend of that name.
DatabaseBackend DatabaseBackendNamed(const std::string& name);

template <typename MakeBackend>
struct DatabaseBackendRegistrar {
  explicit DatabaseBackendRegistrar(MakeBackend make) { RegisterDatabaseBackend(make()); }
};

}  // namespace lumarin

// In a source file of the test program (not of a library: the linker keeps
// only the objects a program needs), e.g.
//   LUMARIN_REGISTER_DATABASE_BACKEND(server, [] { return DatabaseBackend{...}; })
#define LUMARIN_REGISTER_DATABASE_BACKEND(id, make) \
  static const ::lumarin::DatabaseBackendRegistrar databaseBackend_##id(make);
