/*
 * Corrupts SQLite database files in place by writing bytes straight into them, past SQLite's own
 * checks. Both public functions first ask the file, opened read-only, for the object's root page
 * and the page size, then reach a page at byte offset (page - 1) * pageSize. DamageRootPage
 * overwrites that whole root page; AlterIndexKey walks the index's b-tree from its root, finds the
 * one place a key's bytes occur and rewrites them with bytes of the same length. Any failure ends
 * the process through Abort instead of returning an error.
 */
#include "support/damaged_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>
#include <vector>

namespace lumarin::testing {

namespace {

[[noreturn]] void Abort(const std::string& why) {
  std::cerr << "DamageRootPage: " << why << "\n";
  std::abort();
}

// Runs a query with name bound as ?1 and returns the first column of the first row; a prepare
// error or no row aborts.
int64_t Query(sqlite3* db, const std::string& sql, const std::string& name) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Abort(sqlite3_errmsg(db));
  sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(s) != SQLITE_ROW) Abort("no answer to " + sql + " for " + name);
  int64_t v = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return v;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  if (!in) Abort("cannot read " + path);
  return s.str();
}

uint32_t BigEndian(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

struct FileLayout {
  int64_t root = 0;
  int64_t pageSize = 0;
};

FileLayout LayoutOf(const std::string& path, const std::string& object) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) Abort("cannot open " + path);
  FileLayout layout;
  layout.root = Query(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", object);
  layout.pageSize = Query(db, "SELECT page_size FROM pragma_page_size() WHERE ?1 IS NOT NULL", object);
  sqlite3_close(db);
  // Page 1 holds the database header and the schema, so a root below 2 is refused; 512 bytes is
  // SQLite's smallest page size.
  if (layout.root < 2 || layout.pageSize < 512) Abort("odd root page or page size for " + object);
  return layout;
}

// The pages of the b-tree at `page`: the page, then its children in order
// (an interior index page is 0x02: 12 header bytes, the right-most child at
// offset 8, each cell starting with its left child).
void CollectTree(const std::vector<unsigned char>& file, int64_t pageSize, int64_t page, std::vector<int64_t>* out) {
  // Bounding the collected list by the file's page count stops a looping child pointer from
  // recursing forever.
  const int64_t pages = static_cast<int64_t>(file.size()) / pageSize;
  if (page < 2 || page > pages || static_cast<int64_t>(out->size()) >= pages) Abort("not a b-tree of the file");
  out->push_back(page);
  // Pages are numbered from 1, so page 3 of 4096-byte pages starts at byte 8192.
  const unsigned char* p = file.data() + (page - 1) * pageSize;
  // Any other page type is treated as a leaf, with no children to follow.
  if (p[0] != 0x02) return;
  const uint32_t cells = BigEndian(p + 3, 2);
  for (uint32_t i = 0; i < cells; ++i) {
    const uint32_t cell = BigEndian(p + 12 + 2 * i, 2);
    if (cell + 4 > pageSize) Abort("a cell outside its page");
    CollectTree(file, pageSize, BigEndian(p + cell, 4), out);
  }
  CollectTree(file, pageSize, BigEndian(p + 8, 4), out);
}

}  // namespace

void AlterIndexKey(const std::string& path, const std::string& index, const std::string& from, const std::string& to) {
  // Equal length keeps every record and cell size as it was, so only the key's content changes.
  if (from.size() != to.size() || from.empty()) Abort("a key can only be altered in place");
  const FileLayout layout = LayoutOf(path, index);
  const std::string bytes = ReadWholeFile(path);
  const std::vector<unsigned char> file(bytes.begin(), bytes.end());
  std::vector<int64_t> pages;
  CollectTree(file, layout.pageSize, layout.root, &pages);
  int64_t at = -1;
  for (int64_t page : pages) {
    const std::string_view content(bytes.data() + (page - 1) * layout.pageSize, static_cast<size_t>(layout.pageSize));
    // Searching again from hit + 1 also finds overlapping occurrences, so a key seen twice
    // anywhere in the index is refused rather than guessed.
    for (size_t hit = content.find(from); hit != std::string_view::npos; hit = content.find(from, hit + 1)) {
      if (at >= 0) Abort("the key " + from + " is in " + index + " more than once");
      // For example, a hit at byte 100 of page 3 with 4096-byte pages is file offset 8292.
      at = (page - 1) * layout.pageSize + static_cast<int64_t>(hit);
    }
  }
  if (at < 0) Abort("the key " + from + " is not in " + index);
  int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) Abort("cannot write " + path);
  if (pwrite(fd, to.data(), to.size(), at) != static_cast<ssize_t>(to.size())) Abort("short write on " + path);
  close(fd);
}

void DamageRootPage(const std::string& path, const std::string& object, PageDamage damage) {
  const FileLayout layout = LayoutOf(path, object);
  const int64_t page = layout.root, size = layout.pageSize;
  // One whole page of a single fill byte; with root 5 and 4096-byte pages it is written at offset
  // 16384.
  std::vector<char> bytes(static_cast<size_t>(size), damage == PageDamage::Zeroed ? '\0' : '\xA5');
  int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) Abort("cannot write " + path);
  if (pwrite(fd, bytes.data(), bytes.size(), (page - 1) * size) != static_cast<ssize_t>(bytes.size()))
    Abort("short write on " + path);
  close(fd);
}

}  // namespace lumarin::testing
