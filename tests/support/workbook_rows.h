// Test workbooks written from rows of UTF-8 texts.
#pragma once

#include <string>
#include <vector>

#include "core/text.h"
#include "sheet/workbook.h"
#include "sheet/workbook_files.h"

namespace lumarin {

// Writes a new .xlsx at `path` whose first sheet holds `utf8Rows` from A1,
// each text turned into GBK as the program keeps it.
inline void WriteWorkbookRows(const std::string& path, const std::vector<std::vector<std::string>>& utf8Rows,
                              WorkbookStore* store = nullptr) {
  SheetGrid grid;
  for (const auto& row : utf8Rows) {
    std::vector<std::string> cells;
    for (const auto& c : row) cells.push_back(Gbk(c));
    grid.AppendRow(cells);
  }
  FileWorkbookStore files;
  SaveGridToNewWorkbook(store ? *store : files, grid, path);
}

}  // namespace lumarin
