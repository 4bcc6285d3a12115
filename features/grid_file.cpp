#include "features/grid_file.h"

#include <string_view>

#include "core/text.h"

namespace lumarin {
namespace {

// A count or index written by WriteGridFile: plain ASCII digits, no sign, no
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

}  // namespace

std::string WriteGridFile(const GridFile& grid) {
  std::string out = ToDecimal(grid.columns) + "," + ToDecimal(grid.rows) + "\r\n";
  for (int c = 0; c < grid.columns; ++c)
    out +=
        "cw " + ToDecimal(c) + "," + ToDecimal(c < static_cast<int>(grid.widths.size()) ? grid.widths[c] : 0) + "\r\n";
  for (int r = 0; r < grid.rows && r < static_cast<int>(grid.cells.size()); ++r)
    for (int c = 0; c < grid.columns && c < static_cast<int>(grid.cells[r].size()); ++c)
      if (!grid.cells[r][c].empty()) out += ToDecimal(c) + "," + ToDecimal(r) + "," + grid.cells[r][c] + "\r\n";
  return out;
}

bool ReadGridFile(const std::string& text, GridFile* grid, std::string* error) {
  GridFile g;
  bool sized = false;
  size_t lineNo = 0;
  for (std::string_view line : SplitLines(text)) {
    ++lineNo;
    if (line.empty()) continue;
    std::string_view a, b;
    if (!sized) {
      if (!TakeField(&line, &a) || !ReadCount(a, &g.columns) || !ReadCount(line, &g.rows) || g.columns < 1 ||
          g.rows < 1 || g.columns > kGridFileMaxColumns || g.rows > kGridFileMaxRows) {
        *error = LineError(lineNo, "不是“列数,行数”，这不是表格内容文件。");
        return false;
      }
      g.widths.assign(g.columns, 0);
      g.cells.assign(g.rows, std::vector<std::string>(g.columns));
      sized = true;
      continue;
    }
    int column = 0, row = 0;
    if (line.substr(0, 3) == "cw ") {
      line.remove_prefix(3);
      int width = 0;
      if (!TakeField(&line, &a) || !ReadCount(a, &column) || !ReadCount(line, &width) || column >= g.columns) {
        *error = LineError(lineNo, "的列宽写得不对。");
        return false;
      }
      g.widths[column] = width;
      continue;
    }
    if (!TakeField(&line, &a) || !TakeField(&line, &b) || !ReadCount(a, &column) || !ReadCount(b, &row)) {
      *error = LineError(lineNo, "不是“列,行,内容”。");
      return false;
    }
    if (column >= g.columns || row >= g.rows) {
      *error = LineError(lineNo, "的单元格不在表格的行列之内。");
      return false;
    }
    g.cells[row][column] = std::string(line);
  }
  if (!sized) {
    *error = Gbk("文件是空的，这不是表格内容文件。");
    return false;
  }
  *grid = std::move(g);
  return true;
}

}  // namespace lumarin
