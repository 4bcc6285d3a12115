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
// or 16,384 columns, or for a cell over 32,767 characters. `progress` counts
// the rows written, then is told its total again every few milliseconds
// while the file is closed and read back. What it raises (a stop) ends the
// write at once, as a failure does; a close it interrupts finishes by
// itself and removes its file (the program waits for it on its way out).
void WriteXlsx(const MemoryWorkbook& book, const std::string& path, const WorkbookProgress& progress);

namespace writer_internal {
// Waits until every close that a stop left to finish by itself has finished
// and removed its file (for tests; the program does it on its way out).
void WaitForLeftCloses();
}  // namespace writer_internal

// Escapes what XML cannot carry in a cell text: control characters become
// "_xHHHH_", and an existing "_xHHHH_"-looking text gets its underscore
// escaped, so that reading it back gives the same text. UTF-8 in and out.
std::string EscapeOoxml(const std::string& utf8);

}  // namespace lumarin
