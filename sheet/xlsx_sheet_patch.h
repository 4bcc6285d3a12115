// Worksheet parts for the in-place writer of .xlsx packages
// (sheet/xlsx_package.h): a sheet of the package patched where a job wrote
// it, every other byte carried over, and a new sheet made from the
// workbook's cells. Internal to sheet/.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sheet/workbook.h"

namespace lumarin {

class Archive;
class DeflatedPart;

// What a job did to one sheet through the Workbook interface.
struct SheetEdits {
  bool cleared = false;                             // ClearSheet: every earlier value and formula is gone
  std::vector<std::pair<int64_t, int64_t>> blocks;  // WriteBlock: rows and columns written from A1

  bool empty() const { return !cleared && blocks.empty(); }
  // How many columns from A were written in this row (0: none).
  int64_t ColumnsWritten(int64_t row) const;
  // The block from A1 that covers every written cell (empty when none).
  SheetRange Covered() const;
};

// What patching a sheet found.
struct PatchResult {
  bool formulaRemoved = false;  // a formula cell lost its formula (the calculation chain is stale)
};

// Writes worksheet `part` of `source` into `out` with the edits applied.
// Cells a job wrote take the text the workbook holds for them (inline
// strings, keeping the style of the cell they replace); on a cleared sheet
// every other cell keeps only its style; everything else — other cells with
// their values, formulas and styles, rows with their heights, columns,
// merges, views, and whatever the part holds besides — is copied byte for
// byte. `dimension` replaces the part's <dimension>. The cells that follow
// an overwritten shared formula keep their last values without the
// formula. `rowDone` is told of each row written.
// Throws EWorkbookError: Damaged naming the source when the part cannot be
// read or its rows or cells are out of order; TooLarge naming `target` for
// a text over 32,767 characters.
PatchResult PatchWorksheet(const Archive& source, const std::string& part, const MemoryWorkbook& book, int sheet,
                           const SheetEdits& edits, const SheetRange& dimension, const std::string& target,
                           DeflatedPart& out, const std::function<void()>& rowDone);

// Writes a new worksheet in the namespace `mainNamespace` holding every cell
// the workbook has for `sheet`, each as an inline string; an empty cell
// with the cell format `emptyStyle` when one is given.
void WriteNewWorksheet(const MemoryWorkbook& book, int sheet, const std::string& mainNamespace,
                       const std::string& target, DeflatedPart& out, const std::function<void()>& rowDone,
                       const std::string& emptyStyle = {});

// "A1:C3" for a range ("A1" for an empty one).
std::string RangeText(const SheetRange& range);

}  // namespace lumarin
