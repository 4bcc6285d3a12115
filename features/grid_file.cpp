#include "features/grid_file.h"

#include <filesystem>
#include <fstream>
#include <string_view>

#include "core/errors.h"
#include "core/line_file.h"
#include "core/text.h"

namespace lumarin {
namespace {

// A count or index as the writer writes it: plain ASCII digits, no sign, no
// blanks, at most 9 of them.
bool ReadCount(std::string_view text, int* value) {
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// Splits off the text up to the next comma; false when there is none.
bool TakeField(std::string_view* line, std::string_view* field) {
  size_t comma = line->find(',');
  if (comma == std::string_view::npos) return false;
  *field = line->substr(0, comma);
  line->remove_prefix(comma + 1);
  return true;
}

// "A,B": two counts and nothing else.
bool ReadPair(std::string_view line, int* a, int* b) {
  std::string_view first;
  return TakeField(&line, &first) && ReadCount(first, a) && ReadCount(line, b);
}

// "COLUMN,ROW,TEXT".
bool ReadCell(std::string_view line, int* column, int* row, std::string_view* text) {
  std::string_view a, b;
  if (!TakeField(&line, &a) || !TakeField(&line, &b) || !ReadCount(a, column) || !ReadCount(b, row)) return false;
  *text = line;
  return true;
}

// Each CR, LF or CR LF ends a line; a last line without one still counts.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string LineError(size_t lineNo, const char* utf8What) {
  return Gbk("第") + ToDecimal(static_cast<long long>(lineNo)) + Gbk("行") + Gbk(utf8What);
}

std::string MarkLineBreaks(const std::string& text) { return ReplaceAll(ReplaceAll(text, "\r", "\t"), "\n", "\x08"); }
std::string UnmarkLineBreaks(std::string_view text) { return ReplaceAll(ReplaceAll(text, "\t", "\r"), "\x08", "\n"); }

// Sets the counts from the first line (the first non-empty one when faults
// refuse) and returns the index of the line after it; false when there are
// no counts within the rules' limits, the grid then unchanged.
bool ApplyCounts(const std::vector<std::string_view>& lines, const GridFileRules& rules, GridFile* grid, size_t* next,
                 std::string* error) {
  size_t i = 0;
  if (rules.refuseFaults)
    while (i < lines.size() && lines[i].empty()) ++i;
  if (i == lines.size()) {
    *error = Gbk("文件是空的，这不是表格内容文件。");
    return false;
  }
  int columns = 0, rows = 0;
  if (!ReadPair(lines[i], &columns, &rows) || columns < 1 || rows < 1 || columns > rules.maxColumns ||
      rows > rules.maxRows) {
    *error = LineError(i + 1, "不是“列数,行数”，这不是表格内容文件。");
    return false;
  }
  grid->Resize(columns, rows, rules.newColumnWidth);
  *next = i + 1;
  return true;
}

// One width or cell line; false (with *error) for a line that is not right.
bool ApplyLine(std::string_view line, size_t lineNo, const GridFileRules& rules, GridFile* grid, std::string* error) {
  int column = 0, row = 0;
  if (line.substr(0, 3) == "cw ") {
    int width = 0;
    if (!ReadPair(line.substr(3), &column, &width) || column >= grid->columns) {
      *error = LineError(lineNo, "的列宽写得不对。");
      return false;
    }
    grid->widths[static_cast<size_t>(column)] = width;
    return true;
  }
  std::string_view text;
  if (!ReadCell(line, &column, &row, &text)) {
    *error = LineError(lineNo, "不是“列,行,内容”。");
    return false;
  }
  if (column >= grid->columns || row >= grid->rows) {
    *error = LineError(lineNo, "的单元格不在表格的行列之内。");
    return false;
  }
  grid->cells[static_cast<size_t>(row)][static_cast<size_t>(column)] =
      rules.lineBreakMarks ? UnmarkLineBreaks(text) : std::string(text);
  return true;
}

// The text applied to *grid by the rules; false (with *error) when they
// refuse it. Only a refusal of the counts leaves the grid unchanged.
bool ApplyText(std::string_view text, const GridFileRules& rules, GridFile* grid, std::string* error) {
  const std::vector<std::string_view> lines = SplitLines(text);
  size_t i = 0;
  if (!ApplyCounts(lines, rules, grid, &i, error)) return false;
  for (; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    std::string fault;
    if (!ApplyLine(lines[i], i + 1, rules, grid, &fault) && rules.refuseFaults) {
      *error = std::move(fault);
      return false;
    }
  }
  return true;
}

}  // namespace

void GridFile::Resize(int newColumns, int newRows, int newColumnWidth) {
  columns = newColumns;
  rows = newRows;
  widths.resize(static_cast<size_t>(columns), newColumnWidth);
  cells.resize(static_cast<size_t>(rows));
  for (auto& row : cells) row.resize(static_cast<size_t>(columns));
}

std::string WriteGridFile(const GridFile& grid, const GridFileRules& rules) {
  std::string out = ToDecimal(grid.columns) + "," + ToDecimal(grid.rows) + "\r\n";
  for (int c = 0; c < grid.columns; ++c) {
    const int width =
        c < static_cast<int>(grid.widths.size()) ? grid.widths[static_cast<size_t>(c)] : rules.newColumnWidth;
    out += "cw " + ToDecimal(c) + "," + ToDecimal(width) + "\r\n";
  }
  for (int r = 0; r < grid.rows && r < static_cast<int>(grid.cells.size()); ++r) {
    const auto& row = grid.cells[static_cast<size_t>(r)];
    for (int c = 0; c < grid.columns && c < static_cast<int>(row.size()); ++c) {
      const std::string& cell = row[static_cast<size_t>(c)];
      if (!cell.empty())
        out += ToDecimal(c) + "," + ToDecimal(r) + "," + (rules.lineBreakMarks ? MarkLineBreaks(cell) : cell) + "\r\n";
    }
  }
  return out;
}

bool ReadGridFile(const std::string& text, GridFile* grid, std::string* error, const GridFileRules& rules) {
  GridFile g;
  if (!ApplyText(text, rules, &g, error)) return false;
  *grid = std::move(g);
  return true;
}

std::string GridFileText(const GridText& grid) { return WriteGridFile(grid, kMappingGridRules); }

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
  std::string error;
  if (!ApplyText(text, kMappingGridRules, grid, &error))
    throw EInOutError("File contains no data or corrupt file " + Utf8ToGbk(path));
}

void LoadGridFile(const std::string& path, GridText* grid) {
  std::error_code ec;
  // Only a regular file is opened: a FIFO would hang the read, a device never end it.
  if (!std::filesystem::is_regular_file(path, ec)) throw EInOutError("Cannot open file " + Utf8ToGbk(path));
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) throw EInOutError("Cannot open file " + Utf8ToGbk(path));
  if (size > kMappingFileMaxBytes) throw EInOutError("File contains no data or corrupt file " + Utf8ToGbk(path));
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<size_t>(size), '\0');
  if (!in || !in.read(text.data(), static_cast<std::streamsize>(size)))
    throw EInOutError("Cannot open file " + Utf8ToGbk(path));
  ApplyGridFileText(text, path, grid);
}

}  // namespace lumarin
