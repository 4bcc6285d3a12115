// Test workbooks written from rows of UTF-8 texts, and the parts of a
// package read back as they are stored.
#pragma once

#include <zip.h>

#include <map>
#include <string>
#include <vector>

#include "core/text.h"
#include "sheet/workbook.h"
#include "sheet/workbook_files.h"

namespace lumarin {

// A grid of `utf8Rows`, each text turned into GBK as the program keeps it.
inline SheetGrid GridFromRows(const std::vector<std::vector<std::string>>& utf8Rows) {
  SheetGrid grid;
  for (const auto& row : utf8Rows) {
    std::vector<std::string> cells;
    for (const auto& c : row) cells.push_back(Gbk(c));
    grid.AppendRow(cells);
  }
  return grid;
}

// Writes a new .xlsx at `path` whose first sheet holds `utf8Rows` from A1.
inline void WriteWorkbookRows(const std::string& path, const std::vector<std::vector<std::string>>& utf8Rows,
                              WorkbookStore* store = nullptr) {
  FileWorkbookStore files;
  SaveGridToNewWorkbook(store ? *store : files, GridFromRows(utf8Rows), path);
}

// Each entry of a zip by name: its bytes as stored (compressed) or
// inflated. Empty when the file is no consistent zip.
inline std::map<std::string, std::string> ZipEntries(const std::string& path, bool stored) {
  std::map<std::string, std::string> out;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), stored ? ZIP_FL_COMPRESSED : 0);
    std::string bytes;
    char buf[4096];
    for (zip_int64_t n; f && (n = zip_fread(f, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
    if (f) zip_fclose(f);
    out[zip_get_name(z, static_cast<zip_uint64_t>(i), 0)] = bytes;
  }
  zip_discard(z);
  return out;
}

}  // namespace lumarin
