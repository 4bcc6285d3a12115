/*
 * Builds the page that matches a supplier's MARC file against the buyer's records and writes the
 * new titles and the common titles to MARC files. The constructor lays out four groups: the
 * supplier file, the buyer source, the match rule held in MatchRuleBox, and the output rows
 * borrowed from CheckOutputBox. It wires the browse buttons, the buyer-source choice and Start,
 * and keeps the values under "marcCheck". Start copies every control into a MarcCheckSettings and
 * runs RunMarcCheck inside RunGuarded. It then shows the spec back and moves the focus as the
 * report asks.
 */
#include "app/pages/marc_check_page.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/page_settings.h"
#include "app/pages/check_output_box.h"
#include "app/pages/match_rule_box.h"
#include "app/qt_text.h"
#include "features/marc_check.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(MarcCheckPage, "利用双方MARC数据自动匹配查重")

MarcCheckPage::MarcCheckPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  auto* supplier = new QGroupBox(QStringLiteral("指定供应商数据源(MARC文件)"), this);
  edtSupplier = new QLineEdit(supplier);
  edtSupplier->setObjectName("edtSupplier");
  btnSupplierBrowse = new QPushButton(QStringLiteral("浏览..."), supplier);
  auto* supplierRow = new QHBoxLayout(supplier);
  supplierRow->addWidget(edtSupplier, 1);
  supplierRow->addWidget(btnSupplierBrowse);

  auto* buyer = new QGroupBox(QStringLiteral("指定采购方数据源"), this);
  // Neither buyer item is checked here, so checkedId() stays -1 until the user picks one or a kept
  // value checks one.
  radBuyer = new QButtonGroup(this);
  auto* fromTable = new QRadioButton(QStringLiteral("使用“现场采购”模块导入的采购方MARC数据作为数据源"), buyer);
  auto* fromFile = new QRadioButton(QStringLiteral("使用指定的MARC文件作为数据源"), buyer);
  radBuyer->addButton(fromTable, 0);
  radBuyer->addButton(fromFile, 1);
  edtBuyer = new QLineEdit(buyer);
  edtBuyer->setObjectName("edtBuyer");
  btnBuyerBrowse = new QPushButton(QStringLiteral("浏览..."), buyer);
  // The file box starts disabled because no item is checked yet; only item 1 toggling on enables
  // it.
  edtBuyer->setEnabled(false);
  btnBuyerBrowse->setEnabled(false);
  // The file's box on the line of its item, so that the page fits the
  // window at its first size.
  auto* buyerFileRow = new QHBoxLayout;
  buyerFileRow->addWidget(fromFile);
  buyerFileRow->addWidget(edtBuyer, 1);
  buyerFileRow->addWidget(btnBuyerBrowse);
  auto* buyerRows = new QVBoxLayout(buyer);
  buyerRows->addWidget(fromTable);
  buyerRows->addLayout(buyerFileRow);

  auto* ruleGroup = new QGroupBox(QStringLiteral("查重规则"), this);
  rule = new MatchRuleBox(ruleGroup);
  auto* ruleRows = new QVBoxLayout(ruleGroup);
  ruleRows->addWidget(rule);

  // CheckOutputBox owns the two output rows; the page keeps only pointers to its boxes and buttons
  // so that Start and the kept settings can reach them.
  auto* output = new CheckOutputBox(QStringLiteral("输出(MARC)："), this);
  // Which side's record a duplicate writes concerns the common-titles file
  // only: the choice stands beside its caption.
  radSide = new QButtonGroup(this);
  auto* byBuyer = new QRadioButton(QStringLiteral("以采购方为准"), output);
  auto* bySupplier = new QRadioButton(QStringLiteral("以供应方为准"), output);
  radSide->addButton(byBuyer, 0);
  radSide->addButton(bySupplier, 1);
  byBuyer->setChecked(true);
  // Indexes 1 and 2 put the two choices after the first widget of the common-titles caption row,
  // buyer first.
  output->commonCaptionRow->insertWidget(1, byBuyer);
  output->commonCaptionRow->insertWidget(2, bySupplier);
  edtNew = output->edtNew;
  btnNewSave = output->btnNewSave;
  edtCommon = output->edtCommon;
  btnCommonSave = output->btnCommonSave;

  btnStart = new QPushButton(QStringLiteral("开  始"), this);
  btnStart->setObjectName("btnStart");

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(supplier);
  layout->addWidget(buyer);
  layout->addWidget(ruleGroup);
  layout->addWidget(output);
  layout->addWidget(btnStart, 0, Qt::AlignHCenter);
  layout->addStretch(1);

  connect(btnSupplierBrowse, &QPushButton::clicked, this, [this] { PickOpenFile(edtSupplier, "*.iso", kMarcFilter); });
  connect(btnBuyerBrowse, &QPushButton::clicked, this, [this] { PickOpenFile(edtBuyer, "*.iso", kMarcFilter); });
  connect(btnNewSave, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtNew, "*.iso", kMarcFilter, QStringLiteral("iso")); });
  connect(btnCommonSave, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtCommon, "*.iso", kMarcFilter, QStringLiteral("iso")); });
  // The file's box is open for the file item however it was chosen; the
  // table is asked about when the user chooses it.
  connect(radBuyer, &QButtonGroup::idToggled, this, [this](int item, bool on) {
    // idToggled fires twice on a switch, once for the item going off and once for the item coming
    // on; only the item coming on decides.
    if (!on) return;
    edtBuyer->setEnabled(item == 1);
    btnBuyerBrowse->setEnabled(item == 1);
  });
  // idClicked comes only from a user click, so neither restoring the kept choice nor the
  // setChecked in BuyerSourceChosen asks about the table again.
  connect(radBuyer, &QButtonGroup::idClicked, this, &MarcCheckPage::BuyerSourceChosen);
  connect(btnStart, &QPushButton::clicked, this, &MarcCheckPage::Start);

  // The rule box adds its own keys to this same "marcCheck" group through KeepWith.
  auto* kept = new KeptSettings(this, QStringLiteral("marcCheck"));
  kept->Keep(edtSupplier, QStringLiteral("supplier"));
  kept->Keep(radBuyer, QStringLiteral("buyerSource"));
  kept->Keep(edtBuyer, QStringLiteral("buyer"));
  rule->KeepWith(*kept);
  kept->Keep(radSide, QStringLiteral("commonSide"));
  kept->Keep(edtNew, QStringLiteral("new"));
  kept->Keep(edtCommon, QStringLiteral("common"));
}

// A click on the file item needs no question. A click on the table item asks ConfirmBuyerSource;
// if it answers File, the file item is checked, and idToggled then enables the file box.
void MarcCheckPage::BuyerSourceChosen(int item) {
  if (item == 1) return;
  RunGuarded([&] {
    if (ConfirmBuyerSource(env_.ctx, BuyerSource::Database) == BuyerSource::File) radBuyer->button(1)->setChecked(true);
  });
}

void MarcCheckPage::Start() {
  MarcCheckSettings s;
  const int item = radBuyer->checkedId();
  // Any id other than 0 or 1 maps to None. For example, a page where no buyer item was ever chosen
  // gives -1 and hence BuyerSource::None.
  s.buyerSource = item == 0 ? BuyerSource::Database : item == 1 ? BuyerSource::File : BuyerSource::None;
  s.buyerFile = PathFromQ(edtBuyer->text());
  s.supplierFile = PathFromQ(edtSupplier->text());
  s.mode = rule->mode();
  s.fieldSpecList = rule->fieldSpecList();
  s.minimum = rule->minimum();
  s.newTitlesFile = PathFromQ(edtNew->text());
  s.commonTitlesFile = PathFromQ(edtCommon->text());
  // Every id other than 1, including -1, gives Buyer, which matches the default checked at
  // construction.
  s.commonSide = radSide->checkedId() == 1 ? CommonSide::Supplier : CommonSide::Buyer;
  RunGuarded([&] {
    MarcCheckReport report;
    RunMarcCheck(env_.ctx, s, &report);
    // After the run, s.fieldSpecList holds the spec as the engine left it; it is written back only
    // in fields mode, so the box is untouched for the other rules.
    if (s.mode == MatchMode::Fields) rule->ShowFieldSpecList(s.fieldSpecList);
    if (report.focusFieldSpec) rule->edtFields->setFocus();
  });
}

}  // namespace lumarin
