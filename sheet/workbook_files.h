// Workbooks on disk: .xlsx and .xls read, .xlsx written.
//
// Reading takes the whole workbook's cell values into a MemoryWorkbook. What
// a file is goes by its content, not its name: an .xlsx named .xls reads as
// an .xlsx. Recognised and refused with NotAWorkbook: a record file, an HTML
// or other text file (web systems often save an HTML table as ".xls"), a zip
// that holds no workbook, anything else that is neither.
//
// Cells become text as the workbook shows them:
//   - text: shared strings with their rich-text runs joined (phonetic guides
//     left out), inline strings, formula results; the "_x000D_" escapes are
//     turned back into their characters; blanks and control characters are
//     trimmed at both ends when read.
//   - numbers: plain decimal form with at most 15 significant digits
//     (25, 12.5, 9787500637721).
//   - dates and times: where the cell's number format is a date or time
//     format, the text that format shows (2026/12/12 for the built-in short
//     date, as a Chinese-language spreadsheet shows it; "yyyy-mm-dd" gives
//     2026-12-12; yyyy"年"m"月"d"日" gives 2026年12月12日; see DateText in
//     sheet/cell_text.h). A date cell written as ISO text in an .xlsx
//     (t="d") shows as yyyy/m/d, with h:mm:ss when it has a time.
//   - booleans: TRUE and FALSE; error cells (#N/A, #DIV/0! ...): empty.
// Text is turned into GBK with the project's conversion; a character GBK
// cannot hold becomes '?'.
//
// Writing makes an .xlsx through a temporary file in the target's folder,
// read back, synced and renamed into place: a failed save leaves the old
// file as it was. A workbook read from an .xlsx is changed in place: every
// part, sheet, cell, formula and style the job did not write stays as it
// was (sheet/xlsx_package.h). Any other workbook is written whole, the
// cells a job wrote as text cells (so that an ISBN, a leading zero or a
// long number keeps its exact digits), the numbers, dates and booleans read
// from an .xls as such.
#pragma once

#include <cstdint>

#include "sheet/workbook.h"

namespace lumarin {

// The limits past which a workbook is refused (TooLarge) instead of read:
// the reader never allocates what a file claims, only what it holds, and
// stops at these. A sheet whose size could hold more cells than the
// workbook may still take is counted before any of its cells is built.
struct WorkbookLimits {
  int64_t maxFileBytes = int64_t{1} << 30;    // the workbook file itself (1 GiB)
  int64_t maxPartBytes = int64_t{512} << 20;  // one part of an .xlsx, inflated (512 MiB)
  int64_t maxSharedStrings = 2'000'000;       // entries of an .xlsx's shared-string table
  int64_t maxCells = 20'000'000;              // cells of the whole workbook
  int64_t maxTextBytes = int64_t{1} << 30;    // text held for all cells (1 GiB)
  int maxSheets = 1024;                       // sheets of one workbook
};

// The workbook store on disk.
class FileWorkbookStore : public WorkbookStore {
 public:
  explicit FileWorkbookStore(WorkbookLimits limits = {}) : limits_(limits) {}

  // Reads the workbook at `path`; progress counts rows read. Throws
  // EWorkbookError: Missing, Locked (no permission, or a password), TooLarge,
  // NotAWorkbook, Damaged.
  std::unique_ptr<Workbook> OpenWorkbook(const std::string& path, const WorkbookProgress& progress = {}) override;
  std::unique_ptr<Workbook> NewWorkbook() override;
  bool Exists(const std::string& path) const override;
  // Writes an .xlsx whatever the name's ending (callers pick the name through
  // WorkbookSaveTarget); progress counts rows written. Throws EWorkbookError
  // (WriteFailed naming the reason, Locked, TooLarge for more than 1,048,576
  // rows or 16,384 columns).
  void SaveWorkbook(const Workbook& book, const std::string& path, const WorkbookProgress& progress = {}) override;

 private:
  WorkbookLimits limits_;
};

// For the fuzzing and the tests of the readers: reads a workbook from bytes
// in memory (`name` only names it in messages).
std::unique_ptr<MemoryWorkbook> ReadWorkbookBytes(const std::string& bytes, const std::string& name,
                                                  const WorkbookLimits& limits = {});

}  // namespace lumarin
