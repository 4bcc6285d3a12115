#include "app/grid_columns.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <algorithm>

namespace lumarin {

int FitColumnWidth(const QTableView* grid, int column, const GridColumn& spec) {
  int width = spec.width > 0 ? spec.width : grid->horizontalHeader()->defaultSectionSize();
  if (const QAbstractItemModel* model = grid->model()) {
    const QHeaderView* header = grid->horizontalHeader();
    const QString title = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int headerMargin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
    width = std::max(width, header->fontMetrics().horizontalAdvance(title) + headerMargin);
  }
  if (spec.longest) {
    // Qt's item delegate keeps the focus frame's margin plus one pixel on
    // each side of the text; one more for the grid line.
    const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 1;
    width = std::max(width, grid->fontMetrics().horizontalAdvance(QString::fromUtf8(spec.longest)) + margin);
  }
  return width;
}

void FitGridColumns(QTableView* grid, std::span<const GridColumn> columns) {
  for (int c = 0; c < static_cast<int>(columns.size()); ++c)
    grid->setColumnWidth(c, FitColumnWidth(grid, c, columns[c]));
}

}  // namespace lumarin
