// Damage done on purpose to a closed database file that a test built, the
// way a failing disk or a crash of another program leaves it.
#pragma once

#include <string>

namespace lumarin::testing {

enum class PageDamage {
  Zeroed,   // the page reads as all zero bytes
  Garbled,  // the page holds bytes that are no valid page
};

// Overwrites the root page of `object` (a table or an index of the file,
// such as "indexisbn") of the database file at `path`. REQUIRES: no
// connection has the file open (its WAL has been checkpointed away).
void DamageRootPage(const std::string& path, const std::string& object, PageDamage damage);

// Alters one key inside the index `index` of the database file at `path`:
// the bytes `from` (the key's text, found exactly once among the index's
// pages) become `to`, of the same length. Every page stays well formed;
// only the entry no longer matches its row, as after a bit flipped on
// the disk. Same REQUIRES as DamageRootPage.
void AlterIndexKey(const std::string& path, const std::string& index, const std::string& from, const std::string& to);

}  // namespace lumarin::testing
