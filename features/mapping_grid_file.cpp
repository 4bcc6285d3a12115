/*
 * Saves and loads the mapping grid as line-based text. GridFileText writes a count line, one width
 * line per column and one line per non-empty cell. SaveGridFile commits that text whole.
 * LoadGridFile reads the file, capped in size, and hands it to ApplyGridFileText.
 * ApplyGridFileText checks the count line before it resizes the grid, then applies each later line
 * only when its indices fall inside the grid.
 */
#include "features/mapping_grid_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/errors.h"
#include "core/line_file.h"
#include "core/text.h"

namespace lumarin {

namespace {

// Reads a whole non-negative decimal number below 2^31; false otherwise.
bool ReadCount(std::string_view text, int* value) {
  // Nine digits at most keeps the value under 10^9, so std::stoi cannot overflow; an empty field
  // is refused.
  if (text.empty() || text.size() > 9 || !AllDigits(text)) return false;
  *value = std::stoi(std::string(text));
  return true;
}

// A CR inside a cell becomes TAB and an LF becomes 0x08, so no cell text can split its line.
std::string EscapeCell(const std::string& text) { return ReplaceAll(ReplaceAll(text, "\r", "\t"), "\n", "\x08"); }
std::string UnescapeCell(std::string_view text) { return ReplaceAll(ReplaceAll(text, "\t", "\r"), "\x08", "\n"); }

// Accepts CR LF, a lone CR or a lone LF as a line end. A final line end adds no empty line, but
// blank lines in between are kept: "a\r\n\r\nb" gives "a", "", "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end;
    if (start < text.size() && text[start] == '\r') ++start;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

// "a,b" or "a,b,rest": the two numbers and what follows the second comma.
bool SplitNumbers(std::string_view line, int* a, int* b, std::string_view* rest, bool withRest) {
  size_t c1 = line.find(',');
  if (c1 == std::string_view::npos) return false;
  size_t c2 = withRest ? line.find(',', c1 + 1) : line.size();
  if (c2 == std::string_view::npos) return false;
  if (!ReadCount(line.substr(0, c1), a) || !ReadCount(line.substr(c1 + 1, c2 - c1 - 1), b)) return false;
  if (withRest) *rest = line.substr(c2 + 1);
  return true;
}

}  // namespace

// Columns added get width 64 and cells added start empty; shrinking drops whatever lies outside
// the new size.
void GridText::Resize(int newColumns, int newRows) {
  columns = newColumns;
  rows = newRows;
  widths.resize(static_cast<size_t>(columns), 64);
  cells.resize(static_cast<size_t>(rows));
  for (auto& row : cells) row.resize(static_cast<size_t>(columns));
}

std::string GridFileText(const GridText& grid) {
  std::string out = ToDecimal(grid.columns) + "," + ToDecimal(grid.rows) + "\r\n";
  for (int c = 0; c < grid.columns; ++c) {
    // A widths vector shorter than the column count falls back to the same 64 that Resize gives.
    int width = c < static_cast<int>(grid.widths.size()) ? grid.widths[static_cast<size_t>(c)] : 64;
    out += "cw " + ToDecimal(c) + "," + ToDecimal(width) + "\r\n";
  }
  // Cells are walked by the vectors' own sizes and empty ones are skipped, so loading into a grid
  // leaves those cells as they already were.
  for (size_t r = 0; r < grid.cells.size(); ++r)
    for (size_t c = 0; c < grid.cells[r].size(); ++c)
      if (!grid.cells[r][c].empty())
        out += ToDecimal(static_cast<long long>(c)) + "," + ToDecimal(static_cast<long long>(r)) + "," +
               EscapeCell(grid.cells[r][c]) + "\r\n";
  return out;
}

void SaveGridFile(const std::string& path, const GridText& grid) {
  try {
    OutputFile out(path);
    out.Write(GridFileText(grid));
    out.Commit();
  } catch (const EInOutError& e) {
    throw EInOutError("Cannot Create " + Utf8ToGbk(path) + "\r\n" + e.what());
  }
}

void ApplyGridFileText(const std::string& text, const std::string& path, GridText* grid) {
  const std::vector<std::string_view> lines = SplitLines(text);
  int columns = 0, rows = 0;
  std::string_view unused;
  // The grid is untouched until the count line passes, so a refused file leaves it exactly as
  // before.
  if (lines.empty() || !SplitNumbers(lines[0], &columns, &rows, &unused, false) || columns == 0 || rows == 0 ||
      columns > kMappingFileMaxColumns || rows > kMappingFileMaxRows)
    throw EInOutError("File contains no data or corrupt file " + Utf8ToGbk(path));
  grid->Resize(columns, rows);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    int a = 0, b = 0;
    std::string_view rest;
    // Only width lines start with "cw "; a cell line starts with a digit.
    if (line.substr(0, 3) == "cw ") {
      if (SplitNumbers(line.substr(3), &a, &b, &rest, false) && a < columns) grid->widths[static_cast<size_t>(a)] = b;
    } else if (SplitNumbers(line, &a, &b, &rest, true) && a < columns && b < rows) {
      grid->cells[static_cast<size_t>(b)][static_cast<size_t>(a)] = UnescapeCell(rest);
    }
  }
}

void LoadGridFile(const std::string& path, GridText* grid) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw EInOutError("Cannot open file " + Utf8ToGbk(path));
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) throw EInOutError("Cannot open file " + Utf8ToGbk(path));
  // The size is checked before the whole file is allocated in memory.
  if (size > kMappingFileMaxBytes) throw EInOutError("File contains no data or corrupt file " + Utf8ToGbk(path));
  // Binary mode lets CR LF reach SplitLines unchanged.
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<size_t>(size), '\0');
  if (!in || !in.read(text.data(), static_cast<std::streamsize>(size)))
    throw EInOutError("Cannot open file " + Utf8ToGbk(path));
  ApplyGridFileText(text, path, grid);
}

}  // namespace lumarin
