#include "support/damaged_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <vector>

namespace lumarin::testing {

namespace {

[[noreturn]] void Abort(const std::string& why) {
  std::cerr << "DamageRootPage: " << why << "\n";
  std::abort();
}

int64_t Query(sqlite3* db, const std::string& sql, const std::string& name) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Abort(sqlite3_errmsg(db));
  sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(s) != SQLITE_ROW) Abort("no answer to " + sql + " for " + name);
  int64_t v = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return v;
}

}  // namespace

void DamageRootPage(const std::string& path, const std::string& object, PageDamage damage) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) Abort("cannot open " + path);
  const int64_t page = Query(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", object);
  const int64_t size = Query(db, "SELECT page_size FROM pragma_page_size() WHERE ?1 IS NOT NULL", object);
  sqlite3_close(db);
  if (page < 2 || size < 512) Abort("odd root page or page size for " + object);
  std::vector<char> bytes(static_cast<size_t>(size), damage == PageDamage::Zeroed ? '\0' : '\xA5');
  int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) Abort("cannot write " + path);
  if (pwrite(fd, bytes.data(), bytes.size(), (page - 1) * size) != static_cast<ssize_t>(bytes.size()))
    Abort("short write on " + path);
  close(fd);
}

}  // namespace lumarin::testing
