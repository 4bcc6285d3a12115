// Streams of a compound file (the container of .xls workbooks): a small
// file system of fixed-size sectors chained through a sector table (FAT),
// with small streams kept in 64-byte mini sectors.
#pragma once

#include <string>

namespace lumarin {

enum class CompoundResult {
  Found,         // *stream holds the stream's bytes
  NotCompound,   // the bytes do not start like a compound file
  NoSuchStream,  // a good compound file without a stream of that name
  Damaged,       // a header, table or chain that does not hold together
};

// Finds the first of `names` (ASCII stream names, compared ignoring letter
// case) in the compound file held in `file` and copies its bytes into
// *stream. Every chain is followed at most once around and is cut at the
// stream's stated size; a stream can never be longer than the file.
CompoundResult ReadCompoundStream(const std::string& file, std::initializer_list<const char*> names,
                                  std::string* stream);

}  // namespace lumarin
