// Record files in tests: the text of a file made of records, and the
// records the program's reader hands on from a file.
#pragma once

#include <string>
#include <vector>

#include "core/context.h"
#include "core/marc_reader.h"

namespace lumarin {

// Each record followed by the CR LF the program writes after it.
inline std::string RecordFileText(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& r : records) bytes += r + "\r\n";
  return bytes;
}

// Every record of the file as the reader hands it on.
inline std::vector<std::string> RecordsOfFile(Context& ctx, const std::string& path) {
  std::vector<std::string> records;
  ScanMarcFile(ctx, path, [&](int64_t, const std::string& r, bool&) { records.push_back(r); });
  return records;
}

}  // namespace lumarin
