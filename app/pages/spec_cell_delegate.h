// The editor of a grid's field-spec column ("200", "200a"): keys are taken
// by the spec key rule and a finished entry stays only when it is a spec (or
// empty).
#pragma once

#include <QStyledItemDelegate>

namespace lumarin {

class SpecCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

}  // namespace lumarin
