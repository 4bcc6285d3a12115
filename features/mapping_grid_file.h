// The text format in which the field mapping of "MARC转EXCEL" is saved and loaded.
// Lines end with CR LF:
//
//   2,8                    column count, row count (header row included)
//   cw 0,113               one line per column: index from 0, width in pixels
//   cw 1,187
//   0,0,输出的MARC字段     one line per non-empty cell, row by row from row 0,
//   1,0,对应的EXCEL表头名称 columns in order: column, row, text
//
// Inside a cell text a CR is written as TAB and an LF as the byte 0x08, so
// that every cell stays on one line. Texts are GBK bytes.
#pragma once

#include <string>
#include <vector>

namespace lumarin {

struct GridText {
  int columns = 0;
  int rows = 0;                                 // the header row included
  std::vector<int> widths;                      // one per column
  std::vector<std::vector<std::string>> cells;  // rows x columns
  // Sets the counts; cells and widths inside both sizes keep their values.
  void Resize(int newColumns, int newRows);
};

// The largest grid a file may describe; a file that claims more is refused
// as corrupt rather than allocated.
inline constexpr int kMappingFileMaxColumns = 64;
inline constexpr int kMappingFileMaxRows = 10000;
inline constexpr unsigned long long kMappingFileMaxBytes = 64ull << 20;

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
