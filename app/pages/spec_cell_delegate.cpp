/*
 * Supplies the spec column's line-edit editor, which filters each keystroke through
 * IsFieldSpecElementKey and writes the text back only when it is empty or a complete spec.
 */
#include "app/pages/spec_cell_delegate.h"

#include <QLineEdit>

#include "app/pages/key_filters.h"
#include "app/qt_text.h"
#include "core/field_spec.h"

namespace lumarin {

QWidget* SpecCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName("edtSpec");
  new KeyFilter(edit, [](QLineEdit* field, QChar ch) {
    // The key rule is given the current length and whether a selection exists, because typing over
    // a selection replaces it.
    return lumarin::IsFieldSpecElementKey(static_cast<int>(field->text().size()), field->hasSelectedText(),
                                          ch.unicode());
  });
  return edit;
}

void SpecCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  const QString text = static_cast<QLineEdit*>(editor)->text();
  // An emptied cell is taken too: its row then takes no part.
  if (text.isEmpty() || lumarin::IsFieldSpecElement(FromQ(text))) model->setData(index, text, Qt::EditRole);
}

}  // namespace lumarin
