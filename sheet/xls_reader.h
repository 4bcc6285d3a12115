// The .xls reader: BIFF5 and BIFF8 workbooks inside a compound file.
//
// It reads the compound file's sector chains (FAT, mini FAT, directory) to
// the "Workbook" (BIFF8) or "Book" (BIFF5) stream, then the BIFF records of
// the globals (shared strings, formats, cell formats, sheets, date system,
// code page) and of each worksheet (text, shared-string, rich-text, number,
// RK, MULRK, boolean/error, formula results, blanks). Every size and offset
// the file states is checked against what the file holds, chains are
// followed at most once around, and nothing is allocated for a count the
// file claims; the limits of WorkbookLimits bound the rest.
//
// Texts: BIFF8 strings are UTF-16; BIFF5 strings are in the workbook's code
// page (GBK for a Chinese workbook, taken as it is).
#pragma once

#include <memory>
#include <string>

#include "sheet/workbook.h"
#include "sheet/workbook_files.h"

namespace lumarin {

// Reads every sheet of an .xls held in `bytes` (the whole file). `path`
// names it in messages. Throws EWorkbookError: NotAWorkbook (a compound
// file without a workbook stream, such as a word-processor document; a
// BIFF2-4 workbook), Locked (a workbook with a password), Damaged, TooLarge.
std::unique_ptr<MemoryWorkbook> ReadXls(const std::string& bytes, const std::string& path, const WorkbookLimits& limits,
                                        const WorkbookProgress& progress);

}  // namespace lumarin
