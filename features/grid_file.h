// The text format in which the pages' editable tables are saved and loaded
// (the instruction table of the batch modification, the field mapping of
// the conversions). One item per line, each ended by CR LF:
//
//   COLUMNS,ROWS                 the column count and the row count, the
//                                fixed header row included
//   cw INDEX,WIDTH               one line per column: its width in pixels
//   COLUMN,ROW,TEXT              one line per non-empty cell, row by row,
//                                header cells (row 0) included; TEXT runs
//                                to the end of the line (it may hold commas)
//
// Cell texts are GBK bytes, written as they stand.
#pragma once

#include <string>
#include <vector>

namespace lumarin {

struct GridFile {
  int columns = 0;
  int rows = 0;             // header row included
  std::vector<int> widths;  // one per column; 0 when the file gives none
  // cells[row][column], rows x columns; empty for a cell the file leaves out.
  std::vector<std::vector<std::string>> cells;
};

// The most rows and columns a loaded table may declare: a file that asks for
// more is not a table file (and would cost memory for nothing).
inline constexpr int kGridFileMaxRows = 100000;
inline constexpr int kGridFileMaxColumns = 64;

// The file's text for a grid. REQUIRES: cells has `rows` rows of `columns`
// cells and widths `columns` entries; no cell text holds CR or LF.
std::string WriteGridFile(const GridFile& grid);

// Reads the text of a table file. On success returns true and fills *grid;
// otherwise returns false, leaves *grid alone and puts into *error (GBK) why
// the text is not a table file, naming the line. Empty lines are passed over.
// Never throws on any input.
bool ReadGridFile(const std::string& text, GridFile* grid, std::string* error);

}  // namespace lumarin
