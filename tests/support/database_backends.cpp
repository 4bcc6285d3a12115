/*
 * Keeps the list of database backends that test sources register at start-up and hands out the
 * SQLite file backend ahead of them, building the full list anew on each call.
 */
#include "support/database_backends.h"

#include <stdexcept>

namespace lumarin {

namespace {

// A function-local static is built on first use, so registrars running during static
// initialization in other sources always find it.
std::vector<DatabaseBackend>& Registered() {
  static std::vector<DatabaseBackend> backends;
  return backends;
}

}  // namespace

void RegisterDatabaseBackend(DatabaseBackend backend) { Registered().push_back(std::move(backend)); }

std::vector<DatabaseBackend> DatabaseBackends() {
  std::vector<DatabaseBackend> all;
  all.push_back({"file", [](const std::string& dir) { return dir + "/lumdata.mdb"; }});
  for (const DatabaseBackend& b : Registered()) all.push_back(b);
  return all;
}

std::vector<std::string> DatabaseBackendNames() {
  std::vector<std::string> names;
  for (const DatabaseBackend& b : DatabaseBackends()) names.push_back(b.name);
  return names;
}

DatabaseBackend DatabaseBackendNamed(const std::string& name) {
  for (const DatabaseBackend& b : DatabaseBackends())
    if (b.name == name) return b;
  // An unknown name throws std::logic_error.
  throw std::logic_error("no database backend named " + name);
}

}  // namespace lumarin
