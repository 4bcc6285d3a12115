// A read-only table model over a SheetGrid whose row 0 is the header row:
// the header row becomes the column titles, the other rows the table.
#pragma once

#include <QAbstractTableModel>

#include "sheet/workbook.h"

class SheetGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit SheetGridModel(QObject* parent) : QAbstractTableModel(parent) {}

  // Shows `grid` (GBK cells) in place of what was shown.
  void SetGrid(lumarin::SheetGrid grid);
  const lumarin::SheetGrid& grid() const { return grid_; }
  lumarin::SheetGrid& grid() { return grid_; }
  // Tells the views that the grid was changed in place.
  void Refresh();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  lumarin::SheetGrid grid_;
};
