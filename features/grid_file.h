// The text format in which the pages' editable tables are saved and loaded:
// the instruction table of the batch modification and the field mapping of
// "MARC转EXCEL". One item per line, each ended by CR LF:
//
//   COLUMNS,ROWS                 the column count and the row count, the
//                                fixed header row included ("2,8")
//   cw INDEX,WIDTH               one line per column: its index from 0 and
//                                its width in pixels ("cw 1,187")
//   COLUMN,ROW,TEXT              one line per non-empty cell, row by row from
//                                row 0 (the header row), columns in order;
//                                TEXT runs to the end of the line (it may
//                                hold commas) ("0,1,010a")
//
// Cell texts are GBK bytes, written as they stand; the mapping grid writes
// a CR inside a cell as TAB and an LF as the byte 0x08, so that every cell
// stays on one line. Lines may end with CR LF, CR or LF when read.
//
// The two tables read the format with their own rules (GridFileRules): the
// instruction table refuses a text as a whole at its first faulty line,
// naming it; the mapping grid passes over lines it cannot use and keeps the
// cells the file does not name.
#pragma once

#include <string>
#include <vector>

namespace lumarin {

// The width of a column a grid gains before a "cw" line sets it (the
// mapping grid's; the instruction table's new columns start at 0).
inline constexpr int kGridDefaultColumnWidth = 64;

struct GridFile {
  int columns = 0;
  int rows = 0;             // header row included
  std::vector<int> widths;  // one per column
  // cells[row][column], rows x columns; empty for a cell the file leaves out.
  std::vector<std::vector<std::string>> cells;
  // Sets the counts; cells and widths inside both sizes keep their values,
  // new cells are empty and new columns get `newColumnWidth`.
  void Resize(int newColumns, int newRows, int newColumnWidth = kGridDefaultColumnWidth);
};

// The mapping grid's name for the same table.
using GridText = GridFile;

// The most rows and columns a loaded table may declare: a file that asks for
// more is not a table file and is refused before anything is allocated.
inline constexpr int kGridFileMaxRows = 100000;  // the instruction table
inline constexpr int kGridFileMaxColumns = 64;
inline constexpr int kMappingFileMaxColumns = 64;  // the mapping grid
inline constexpr int kMappingFileMaxRows = 10000;
// The largest mapping file LoadGridFile reads.
inline constexpr unsigned long long kMappingFileMaxBytes = 64ull << 20;

// How one table writes and reads the format.
struct GridFileRules {
  int maxColumns = kGridFileMaxColumns;
  int maxRows = kGridFileMaxRows;
  int newColumnWidth = 0;       // a column the file gives no width
  bool lineBreakMarks = false;  // CR in a cell written as TAB, LF as 0x08, and read back
  // true: the first non-empty line must be the counts and any line that is
  // not right refuses the whole text; false: the first line must be the
  // counts, later lines that are not right or lie outside the grid are
  // passed over.
  bool refuseFaults = true;
};
inline constexpr GridFileRules kInstructionTableRules{};
inline constexpr GridFileRules kMappingGridRules{kMappingFileMaxColumns, kMappingFileMaxRows, kGridDefaultColumnWidth,
                                                 true, false};

// The file's text for a grid: the counts, a width for each column (the
// rules' newColumnWidth where `widths` is short) and every non-empty cell
// within the counts. With the instruction table's rules, no cell text may
// hold CR or LF (REQUIRES).
std::string WriteGridFile(const GridFile& grid, const GridFileRules& rules = kInstructionTableRules);

// Reads the text of a table file into a new grid. On success returns true
// and fills *grid; otherwise returns false, leaves *grid alone and puts into
// *error (GBK) why the text is not a table file, naming the line. Empty lines
// are passed over. Never throws on any input.
bool ReadGridFile(const std::string& text, GridFile* grid, std::string* error,
                  const GridFileRules& rules = kInstructionTableRules);

// --- the mapping grid's file operations (kMappingGridRules) ---

// The file's bytes for a grid.
std::string GridFileText(const GridText& grid);

// Writes the grid file whole. Throws EInOutError "Cannot Create " + path
// (and the reason) when it cannot be written.
void SaveGridFile(const std::string& path, const GridText& grid);

// Applies the file's text to a grid: the first line sets the counts (cells
// and widths inside the new size keep their values), "cw" lines set the
// widths of existing columns, cell lines set cells inside the grid; lines
// that are neither are passed over. Throws EInOutError "File contains no
// data or corrupt file " + path when the first line gives no counts, a zero
// count or counts over the limits; the grid is then unchanged.
void ApplyGridFileText(const std::string& text, const std::string& path, GridText* grid);

// Reads the file and applies it. Throws EInOutError "Cannot open file " +
// path when it cannot be read, or the error of ApplyGridFileText.
void LoadGridFile(const std::string& path, GridText* grid);

}  // namespace lumarin
