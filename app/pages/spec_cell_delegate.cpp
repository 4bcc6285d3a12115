#include "app/pages/spec_cell_delegate.h"

#include <QLineEdit>

#include "app/pages/key_filters.h"
#include "app/qt_text.h"
#include "features/field_spec_entry.h"

QWidget* SpecCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName("edtSpec");
  new KeyFilter(edit, [](QLineEdit* field, QChar ch) {
    return ch.unicode() < 0x80 && lumarin::FieldSpecKeyAccepted(FromQ(field->text()), field->hasSelectedText(),
                                                                static_cast<char>(ch.unicode()));
  });
  return edit;
}

void SpecCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  const QString text = static_cast<QLineEdit*>(editor)->text();
  if (lumarin::FieldSpecEntryAccepted(FromQ(text))) model->setData(index, text, Qt::EditRole);
}
