/*
 * Builds the page that takes records from a supplier's MARC file by a list of ISBNs and writes
 * them to a new MARC file. The constructor lays out two input paths, an output group with the
 * order choice and the output path, the matching checkbox and the start button. It ties each
 * browse button to a picker that fills its own box. KeptSettings stores the five inputs under
 * "supplierExtract" so they come back on the next run. Start copies the widgets into
 * SupplierExtractSettings and hands them to RunSupplierExtract inside RunGuarded.
 */
#include "app/pages/supplier_extract_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/page_settings.h"
#include "app/qt_text.h"
#include "features/supplier_extract.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(SupplierExtractPage, "利用ISBN输出供应商MARC数据")

SupplierExtractPage::SupplierExtractPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  auto* inputs = new QGridLayout;
  edtFileName_Pn3_m1 = new QLineEdit(this);
  edtFileName_Pn3_m1->setObjectName("edtFileName_Pn3_m1");
  auto* browseMarc = new QPushButton(QStringLiteral("浏览..."), this);
  edtFileName_Pn3_isbn = new QLineEdit(this);
  edtFileName_Pn3_isbn->setObjectName("edtFileName_Pn3_isbn");
  auto* browseList = new QPushButton(QStringLiteral("浏览..."), this);
  inputs->addWidget(new QLabel(QStringLiteral("供应商的MARC文件路径："), this), 0, 0, 1, 2);
  inputs->addWidget(edtFileName_Pn3_m1, 1, 0);
  inputs->addWidget(browseMarc, 1, 1);
  inputs->addWidget(new QLabel(QStringLiteral("要采购的ISBN文件路径："), this), 2, 0, 1, 2);
  inputs->addWidget(edtFileName_Pn3_isbn, 3, 0);
  inputs->addWidget(browseList, 3, 1);

  auto* output = new QGroupBox(QStringLiteral("输出："), this);
  // Start reads the ids 0 and 1 through checkedId, not the buttons' order. Checking the first
  // button gives a fresh page a defined order.
  radOrder = new QButtonGroup(this);
  auto* byMarc = new QRadioButton(QStringLiteral("按MARC文件顺序"), output);
  auto* byList = new QRadioButton(QStringLiteral("按ISBN文件顺序"), output);
  radOrder->addButton(byMarc, 0);
  radOrder->addButton(byList, 1);
  byMarc->setChecked(true);
  auto* outLabel = new QLabel(QStringLiteral("要输出的MARC文件："), output);
  outLabel->setStyleSheet(QStringLiteral("color: blue;"));
  edtFileName_Pn3_m2 = new QLineEdit(output);
  edtFileName_Pn3_m2->setObjectName("edtFileName_Pn3_m2");
  auto* saveAs = new QPushButton(QStringLiteral("存为..."), output);
  auto* outGrid = new QGridLayout(output);
  outGrid->addWidget(byMarc, 0, 0);
  outGrid->addWidget(byList, 0, 1);
  outGrid->addWidget(outLabel, 1, 0, 1, 2);
  outGrid->addWidget(edtFileName_Pn3_m2, 2, 0);
  outGrid->addWidget(saveAs, 2, 1);

  // Unchecked at build time; with it off, each ISBN line has to equal the record's 010a exactly,
  // as the help text says.
  chkAnyForm = new QCheckBox(QStringLiteral("按ISBN号自动匹配"), this);
  chkAnyForm->setObjectName("chkAnyForm");
  chkAnyForm->setToolTip(
      QStringLiteral("ISBN文件的每行与010a按ISBN号比较，不论10位/13位、有无“-”：例如 7-5006-3772-1、7500637721、"
                     "978-7-5006-3772-1 都算同一种书。"));
  btnStart = new QPushButton(QStringLiteral("开  始"), this);
  QGroupBox* help =
      HelpFrame(QStringLiteral(
                    "\n    1.\"浏览\"指定供应商的MARC文件；\n    "
                    "2.\"浏览\"指定本次要采购的ISBN文件：\"现场采购\"页\"将现采结果输出\"导出的文本，"
                    "导出时不要勾选\"带复本输出\"（每行须与供应商MARC记录的010a完全相同，行中带有复本数的无法匹配）；\n"
                    "    3.选择输出顺序，\"存为\"指定要输出的MARC文件；\n    4.\"开始\"，即可输出供应商的MARC数据。\n"
                    "    提示：勾选\"按ISBN号自动匹配\"后，每行与010a按ISBN号比较，不论10位/13位、有无\"-\"：例如 "
                    "7-5006-3772-1、7500637721、978-7-5006-3772-1 都算同一种书；行中ISBN后面带有复本数的也能匹配，"
                    "校验位有误的按校正后的号码比较，没有ISBN的行和记录不参与匹配。"),
                this);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(inputs);
  layout->addWidget(output);
  layout->addWidget(chkAnyForm);
  layout->addWidget(btnStart, 0, Qt::AlignHCenter);
  layout->addWidget(help, 1);

  // Each picker writes its choice straight into its box. The save picker also passes "iso" as the
  // suffix.
  connect(browseMarc, &QPushButton::clicked, this, [this] { PickOpenFile(edtFileName_Pn3_m1, "*.iso", kMarcFilter); });
  connect(browseList, &QPushButton::clicked, this,
          [this] { PickOpenFile(edtFileName_Pn3_isbn, "*.txt", kTextOrMarcFilter); });
  connect(saveAs, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtFileName_Pn3_m2, "*.iso", kMarcFilter, QStringLiteral("iso")); });
  connect(btnStart, &QPushButton::clicked, this, &SupplierExtractPage::Start);

  // Each value is stored under the key given here, so renaming a key leaves the value saved under
  // the old name unread.
  auto* kept = new KeptSettings(this, QStringLiteral("supplierExtract"));
  kept->Keep(edtFileName_Pn3_m1, QStringLiteral("marc"));
  kept->Keep(edtFileName_Pn3_isbn, QStringLiteral("isbn"));
  kept->Keep(radOrder, QStringLiteral("order"));
  kept->Keep(edtFileName_Pn3_m2, QStringLiteral("output"));
  kept->Keep(chkAnyForm, QStringLiteral("anyForm"));
}

void SupplierExtractPage::Start() {
  SupplierExtractSettings s;
  s.supplierFile = PathFromQ(edtFileName_Pn3_m1->text());
  s.isbnFile = PathFromQ(edtFileName_Pn3_isbn->text());
  // Any id other than 1, including -1 when no button is checked, becomes order 0 (MARC file
  // order).
  s.order = radOrder->checkedId() == 1 ? 1 : 0;
  s.outputFile = PathFromQ(edtFileName_Pn3_m2->text());
  s.anyForm = chkAnyForm->isChecked();
  // The lambda captures s by reference, so RunGuarded has to run it before Start returns.
  RunGuarded([&] { RunSupplierExtract(env_.ctx, s); });
}

}  // namespace lumarin
