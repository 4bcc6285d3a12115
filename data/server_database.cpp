// The server backend: a PostgreSQL server through libpq (data/pg_database.h).
#include "data/database.h"
#include "data/pg_database.h"

namespace lumarin {

std::unique_ptr<Database> OpenServerDatabase(const std::string& uri, const DatabaseOptions& options) {
  return OpenPgDatabase(uri, options);
}

bool ServerBackendBuiltIn() { return true; }

}  // namespace lumarin
