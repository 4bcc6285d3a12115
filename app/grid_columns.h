// Column widths of the program's grids. A grid column has a designed width;
// at the program's font that is often too narrow for what the column holds
// (a hyphenated ISBN-13, a date and time), so each column is widened to its
// longest ordinary content and to its header. Every grid sets its columns
// through FitGridColumns.
#pragma once

#include <span>

class QTableView;

namespace lumarin {

struct GridColumn {
  int width = 0;                  // the designed width in pixels (0: the view's default)
  const char* longest = nullptr;  // UTF-8 sample of the longest ordinary content; null: keep the width
};

// The width of `column`: the largest of the designed width, the header's
// text, and the sample at the grid's font with the cell's margins.
int FitColumnWidth(const QTableView* grid, int column, const GridColumn& spec);

// Sets the width of each column in order.
void FitGridColumns(QTableView* grid, std::span<const GridColumn> columns);

}  // namespace lumarin
