// The .xlsx writer (libxlsxwriter) of a workbook written whole (a new one,
// or one read from an .xls): every sheet of a MemoryWorkbook, text cells as
// text, numbers, dates and booleans read from a file as such (numbers and
// dates with their number format), through a temporary file renamed into
// place. A workbook read from an .xlsx is written by patching its package
// instead (sheet/xlsx_package.h).
#pragma once

#include <string>

#include "sheet/workbook.h"

namespace lumarin {

// Writes the workbook to `path` as .xlsx. The file appears only when it is
// complete and synced; a failure leaves whatever was at `path` before and
// no temporary file behind. A sheet name the format cannot hold (a file from
// elsewhere may carry one) is written as "SheetN" (its position). Throws
// EWorkbookError: WriteFailed with the reason, TooLarge past 1,048,576 rows
// or 16,384 columns, or for a cell over 32,767 characters.
void WriteXlsx(const MemoryWorkbook& book, const std::string& path, const WorkbookProgress& progress);

// Escapes what XML cannot carry in a cell text: control characters become
// "_xHHHH_", and an existing "_xHHHH_"-looking text gets its underscore
// escaped, so that reading it back gives the same text. UTF-8 in and out.
std::string EscapeOoxml(const std::string& utf8);

}  // namespace lumarin
