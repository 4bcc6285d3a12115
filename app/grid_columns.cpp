#include "app/grid_columns.h"

#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <algorithm>

namespace lumarin {

int FitColumnWidth(const QTableView* grid, int column, const GridColumn& spec) {
  int width = spec.width > 0 ? spec.width : grid->horizontalHeader()->defaultSectionSize();
  width = std::max(width, grid->horizontalHeader()->sectionSizeFromContents(column).width());
  if (spec.longest) {
    // Qt's item delegate keeps the focus frame's margin plus one pixel on
    // each side of the text; one more for the grid line.
    const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 1;
    width = std::max(width, grid->fontMetrics().horizontalAdvance(QString::fromUtf8(spec.longest)) + margin);
  }
  return width;
}

void FitGridColumns(QTableView* grid, std::span<const GridColumn> columns) {
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) grid->setColumnWidth(c, FitColumnWidth(grid, c, columns[c]));
}

}  // namespace lumarin
