/*
 * Helpers shared by the workbook pages' QTableWidget string grids: reading a cell, deleting the
 * current row, and converting a grid to and from GridText. GridToText and TextToGrid mirror each
 * other, so a grid written by one comes back with the same headers, column widths and cells
 * through the other.
 */
#include "app/pages/workbook_pages.h"

#include <QHeaderView>
#include <QTableWidget>

#include "app/qt_shell.h"
#include "app/qt_text.h"
#include "core/context.h"
#include "sheet/workbook.h"

namespace lumarin {

QString CellText(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text() : QString();
}

void DeleteGridRow(QTableWidget* grid) {
  const int row = grid->currentRow();
  if (row < 0) return;
  if (grid->rowCount() > 1) {
    grid->removeRow(row);
    return;
  }
  for (int c = 0; c < grid->columnCount(); ++c) grid->setItem(row, c, new QTableWidgetItem);
}

lumarin::GridText GridToText(const QTableWidget* grid) {
  lumarin::GridText text;
  // One extra text row for the headers: a 3-row grid becomes 4 text rows, and grid row r lands at
  // text row r + 1.
  text.Resize(grid->columnCount(), grid->rowCount() + 1);
  for (int c = 0; c < grid->columnCount(); ++c) {
    text.widths[static_cast<size_t>(c)] = grid->columnWidth(c);
    const QTableWidgetItem* header = grid->horizontalHeaderItem(c);
    text.cells[0][static_cast<size_t>(c)] = header ? FromQ(header->text()) : std::string();
    for (int r = 0; r < grid->rowCount(); ++r)
      text.cells[static_cast<size_t>(r) + 1][static_cast<size_t>(c)] = FromQ(CellText(grid, r, c));
  }
  return text;
}

void TextToGrid(const lumarin::GridText& text, QTableWidget* grid) {
  grid->setColumnCount(text.columns);
  // text.rows counts the header row, so 4 text rows give 3 grid rows, filled from text rows 1 to
  // 3.
  grid->setRowCount(text.rows - 1);
  QStringList headers;
  for (int c = 0; c < text.columns; ++c) {
    headers << ToQ(text.cells[0][static_cast<size_t>(c)]);
    grid->setColumnWidth(c, text.widths[static_cast<size_t>(c)]);
    for (int r = 1; r < text.rows; ++r)
      grid->setItem(r - 1, c, new QTableWidgetItem(ToQ(text.cells[static_cast<size_t>(r)][static_cast<size_t>(c)])));
  }
  grid->setHorizontalHeaderLabels(headers);
}

}  // namespace lumarin
