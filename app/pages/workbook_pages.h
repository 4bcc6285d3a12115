// What the workbook pages share: the string grids'
// row buttons and their save format, and the question before an .xlsx
// written beside a named .xls replaces a file.
#pragma once

#include <QString>
#include <string>

#include "app/page.h"
#include "features/grid_file.h"

class QTableWidget;

namespace lumarin {

// The text of a cell, empty when it has no item.
QString CellText(const QTableWidget* grid, int row, int column);

// "删除当前行"/"删除本行": deletes the current row while the grid has more than
// one row; the last row left is cleared instead.
void DeleteGridRow(QTableWidget* grid);

// The grid in the save format: row 0 holds the column headers, the grid's
// rows follow.
lumarin::GridText GridToText(const QTableWidget* grid);
void TextToGrid(const lumarin::GridText& text, QTableWidget* grid);

}  // namespace lumarin
