// The .xlsx reader: a zip of XML parts (libzip + pugixml) into a
// MemoryWorkbook. Used by FileWorkbookStore; see sheet/workbook_files.h for
// how cells become text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sheet/workbook.h"
#include "sheet/workbook_files.h"

struct zip;

namespace lumarin {

// Where the parts of a package are, as far as writing it back in place
// needs them.
struct XlsxLayout {
  std::string workbookPart;  // "xl/workbook.xml"
  struct Sheet {
    std::string part;  // the worksheet part; empty for a chart sheet or a sheet without one
  };
  std::vector<Sheet> sheets;  // by sheet index
};

// Reads every sheet of the open archive. `path` names the file in messages.
// Throws EWorkbookError: NotAWorkbook (a zip without a workbook in it),
// Damaged (a part that cannot be inflated or parsed, a cell that points
// past the shared strings), TooLarge (past `limits`). Fills `layout` when
// given.
std::unique_ptr<MemoryWorkbook> ReadXlsx(zip* archive, const std::string& path, const WorkbookLimits& limits,
                                         const WorkbookProgress& progress, XlsxLayout* layout = nullptr);

// Turns the "_xHHHH_" escapes of OOXML text back into characters (UTF-8).
std::string UnescapeOoxml(const std::string& utf8);

}  // namespace lumarin
