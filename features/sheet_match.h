// Which rows of two tables the other table also has, on paired columns.
//
// The tables are a sheet's used range as a grid of GBK texts (row 0 is the
// sheet's first row). A row pair agrees on
// a column pair when the two cells are identical byte strings: no trimming,
// no case folding, and two empty cells agree. In the "且" mode a row pair
// matches when every column pair agrees, in the "或" mode when any does.
// Every row that matches at least one row of the other table is marked.
//
// The marks are those of comparing every buyer row with every supplier row,
// reached through hash sets of the paired values in time linear in the rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "features/isbn_key_tally.h"
#include "sheet/workbook.h"

namespace lumarin {

enum class PairMode { Any /* "或" */, All /* "且" */ };

// A column pair of the pair grid, by header text.
struct ColumnPair {
  std::string buyer;     // "采购方字段"
  std::string supplier;  // "供应方字段"
  // "按ISBN" (off): the two cells agree when they hold the same ISBN in any
  // form (their keys, core/isbn_key.h, are equal); a cell without a key
  // agrees with nothing, not even another such cell.
  bool byIsbn = false;
};

// The column a pair name stands for: the last column whose row-0 text equals
// `name`, or -1 when none does.
int FindNamedColumn(const SheetGrid& table, const std::string& name);

// Pairs resolved to column indexes (buyer column, supplier column).
using ColumnIndexPairs = std::vector<std::pair<int, int>>;

struct RowMarks {
  std::vector<char> buyer;  // one flag per table row; header rows stay 0
  std::vector<char> supplier;
  // The rows the view follows: the last buyer row that matched, and the last
  // supplier row it matched (-1 when nothing matched).
  int64_t lastBuyer = -1;
  int64_t lastSupplier = -1;
  // The cells of the pairs by ISBN in the data rows: read with a corrected
  // check character, or without a key.
  IsbnKeyTally buyerKeys, supplierKeys;
};

// Called once per buyer data row while the marks are found (and now and then
// while the supplier rows are indexed before them and marked after them);
// returns false to stop (the marks are then incomplete and must be dropped).
using RowProgress = std::function<bool(int64_t buyerRowsDone)>;

// Marks the data rows (from `buyerFirst` and `supplierFirst`, the header
// counts 1 or 0) of both tables. REQUIRES: `pairs` non-empty, every index
// valid for row 0 of its table; `byIsbn` empty (no pair by key) or one flag
// per pair (ColumnPair::byIsbn). Returns false when `progress` stopped it.
bool MatchRows(const SheetGrid& buyer, int64_t buyerFirst, const SheetGrid& supplier, int64_t supplierFirst,
               const ColumnIndexPairs& pairs, PairMode mode, RowMarks* marks, const RowProgress& progress = {},
               const std::vector<bool>& byIsbn = {});

// The cell at (row, column), empty outside the grid.
const std::string& CellAt(const SheetGrid& table, int64_t row, int64_t column);

}  // namespace lumarin
