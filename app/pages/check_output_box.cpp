/*
 * Builds the output group that the duplicate-check pages share, with one row for the new-titles
 * file and one for the common-titles file, each with a save button. It only creates and lays out
 * the widgets. The pages connect the buttons and read the fields through the public pointers. Both
 * captions are blue; the first is bold. commonCaptionRow ends in a stretch after its caption.
 */
#include "app/pages/check_output_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumarin {

namespace {

QLabel* OutputLabel(const QString& text, bool bold, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Bold is used only for the new-titles caption, which the constructor passes true.
  label->setStyleSheet(bold ? QStringLiteral("color: blue; font-weight: bold;") : QStringLiteral("color: blue;"));
  return label;
}

}  // namespace

CheckOutputBox::CheckOutputBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {
  edtNew = new QLineEdit(this);
  edtNew->setObjectName("edtNew");
  btnNewSave = new QPushButton(QStringLiteral("存为..."), this);
  edtCommon = new QLineEdit(this);
  edtCommon->setObjectName("edtCommon");
  btnCommonSave = new QPushButton(QStringLiteral("存为..."), this);
  // Each caption close above its box, the two pairs apart.
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(2);
  auto* newRow = new QHBoxLayout;
  newRow->addWidget(edtNew, 1);
  newRow->addWidget(btnNewSave);
  commonCaptionRow = new QHBoxLayout;
  commonCaptionRow->addWidget(OutputLabel(QStringLiteral("输出双方都有的图书："), false, this));
  commonCaptionRow->addStretch(1);
  auto* commonRow = new QHBoxLayout;
  commonRow->addWidget(edtCommon, 1);
  commonRow->addWidget(btnCommonSave);
  layout->addWidget(OutputLabel(QStringLiteral("输出采购方没有，供应商有的图书："), true, this));
  layout->addLayout(newRow);
  layout->addSpacing(6);
  layout->addLayout(commonCaptionRow);
  layout->addLayout(commonRow);
}

}  // namespace lumarin
