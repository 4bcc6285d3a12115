/*
 * Presents a SheetGrid as a flat Qt table: grid row 0 feeds the column titles and table row r
 * reads grid row r+1. SetGrid and Refresh both reset the model, so attached views reread
 * everything.
 */
#include "app/pages/sheet_grid_model.h"

#include "app/qt_text.h"

void SheetGridModel::SetGrid(lumarin::SheetGrid grid) {
  beginResetModel();
  grid_ = std::move(grid);
  endResetModel();
}

void SheetGridModel::Refresh() {
  beginResetModel();
  endResetModel();
}

int SheetGridModel::rowCount(const QModelIndex& parent) const {
  // A grid of n rows shows n-1 table rows; an empty grid shows none rather than -1.
  return parent.isValid() || grid_.rowCount() == 0 ? 0 : static_cast<int>(grid_.rowCount() - 1);
}

int SheetGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(grid_.columnCount());
}

QVariant SheetGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  return ToQ(grid_.at(index.row() + 1, index.column()));
}

QVariant SheetGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (grid_.rowCount() == 0 || section >= grid_.columnCount()) return {};
  return ToQ(grid_.at(0, section));
}
