/*
 * Builds the page that imports a buyer's MARC file into the database and exports ISBNs. Each
 * button reads the page's widgets into a BuyerImportSettings and hands it to ImportBuyerData or
 * ExportBuyerIsbns inside RunGuarded. The paths and copy options are kept between sessions under
 * the key buyerImport. lblStored carries the count of stored buyer rows. It is shown after
 * browsing and refreshed after an import only while it is already on show. Editing the path to
 * nothing, or to a file that does not exist, hides it. The two copy checkboxes untick each other.
 */
#include "app/pages/buyer_import_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/page_settings.h"
#include "app/pages/key_filters.h"
#include "app/pages/label_bar_progress.h"
#include "app/qt_shell.h"
#include "app/qt_text.h"
#include "core/context.h"
#include "core/field_spec.h"
#include "core/paths.h"
#include "core/progress.h"
#include "features/buyer_import.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(BuyerImportPage, "导入采购方MARC数据")

namespace {

// Held as UTF-8 bytes and decoded with QString::fromUtf8 where the help frame is built.
const char kHelp[] =
    "\n    1、\"浏览...\"指定采购方（图书馆）的MARC数据文件，\"导  入\"即将其中每条记录导入本系统数据库。\n"
    "    2、复本数：勾选\"初始复本数：\"，则每种导入的图书都以该数作为复本数；勾选\"指定复本字段：\"，"
    "则以该字段的值作为复本数（905f 通常记录复本数，也可按本馆习惯指定其他字段）；两项都不勾选，复本数为1。\n"
    "    3、\"导  出\"：输出本系统数据库中已导入数据的ISBN；数据库为空而指定了采购方MARC文件时，"
    "输出该MARC文件中的ISBN。";

}  // namespace

BuyerImportPage::BuyerImportPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  edtFileName_Pn1_MARC = new QLineEdit(this);
  edtFileName_Pn1_MARC->setObjectName("edtFileName_Pn1_MARC");
  btnBrowse = new QPushButton(QStringLiteral("浏览..."), this);
  auto* input = new QHBoxLayout;
  input->addWidget(new QLabel(QStringLiteral("采购方MARC"), this));
  input->addWidget(edtFileName_Pn1_MARC, 1);
  input->addWidget(btnBrowse);
  lblStored = new QLabel(this);
  lblStored->setObjectName("lblStored");
  // Its line is kept while it is hidden, so that showing it moves nothing.
  QSizePolicy keep = lblStored->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  lblStored->setSizePolicy(keep);
  // The label is filled with the zero-row text only to measure its height. Fixing that height and
  // then clearing it keeps the reserved line the same size whatever count is shown later.
  lblStored->setText(ToQ(StoredRowsText(0)));
  lblStored->setFixedHeight(lblStored->sizeHint().height());
  lblStored->clear();
  // Stays hidden until browsing asks the database for a count.
  lblStored->hide();

  auto* options = new QWidget(this);
  // BuildOptions creates the copy checkboxes and fields, so it has to run before the KeptSettings
  // calls at the end of the constructor, which refer to them.
  BuildOptions(options);
  btnImport = new QPushButton(QStringLiteral("导  入"), this);
  btnImport->setObjectName("btnImport");

  auto* outputLabel = new QLabel(QStringLiteral("输出ISBN"), this);
  outputLabel->setStyleSheet(QStringLiteral("color: blue"));
  edtFileName_Pn1_ISBN = new QLineEdit(this);
  edtFileName_Pn1_ISBN->setObjectName("edtFileName_Pn1_ISBN");
  btnSaveAs = new QPushButton(QStringLiteral("存为..."), this);
  auto* output = new QHBoxLayout;
  output->addWidget(outputLabel);
  output->addWidget(edtFileName_Pn1_ISBN, 1);
  output->addWidget(btnSaveAs);
  btnExport = new QPushButton(QStringLiteral("导  出"), this);
  btnExport->setObjectName("btnExport");
  lblExportCount = new QLabel(this);
  prgExport = new QProgressBar(this);
  prgExport->setRange(0, 100);
  // The count label and bar stay hidden until an export drives them through LabelBarProgress.
  lblExportCount->hide();
  prgExport->hide();
  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(lblExportCount);
  progressRow->addWidget(prgExport, 1);

  auto* help = HelpFrame(QString::fromUtf8(kHelp), this);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(input);
  layout->addWidget(lblStored);
  layout->addWidget(options);
  layout->addWidget(btnImport, 0, Qt::AlignHCenter);
  layout->addLayout(output);
  layout->addWidget(btnExport, 0, Qt::AlignHCenter);
  layout->addLayout(progressRow);
  // Stretch factor 1 gives the help frame the spare height.
  layout->addWidget(help, 1);

  // Only the browse button fetches the count; typing a path never shows it.
  connect(btnBrowse, &QPushButton::clicked, this, [this] {
    PickOpenFile(edtFileName_Pn1_MARC, QStringLiteral("*.iso"), kMarcFilter);
    ShowStoredRows();
  });
  // MarcFileEdited can only hide the count, never show it.
  connect(edtFileName_Pn1_MARC, &QLineEdit::textChanged, this, &BuyerImportPage::MarcFileEdited);
  connect(btnSaveAs, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtFileName_Pn1_ISBN, QString(), kTextOrMarcFilter, QStringLiteral("txt")); });
  connect(btnImport, &QPushButton::clicked, this, &BuyerImportPage::Import);
  connect(btnExport, &QPushButton::clicked, this, &BuyerImportPage::Export);

  // Each Keep pairs a widget with a key under buyerImport, so both copy checkboxes and their
  // fields come back as left.
  auto* kept = new KeptSettings(this, QStringLiteral("buyerImport"));
  kept->Keep(edtFileName_Pn1_MARC, QStringLiteral("marc"));
  kept->Keep(chkInitialCopies, QStringLiteral("initialCopiesOn"));
  kept->Keep(edtInitialCopies, QStringLiteral("initialCopies"));
  kept->Keep(chkCopiesField, QStringLiteral("copiesFieldOn"));
  kept->Keep(edtCopiesField, QStringLiteral("copiesField"));
  kept->Keep(edtFileName_Pn1_ISBN, QStringLiteral("isbn"));
}

void BuyerImportPage::BuildOptions(QWidget* box) {
  chkInitialCopies = new QCheckBox(QStringLiteral("初始复本数："), box);
  edtInitialCopies = new QLineEdit(box);
  edtInitialCopies->setObjectName("edtInitialCopies");
  // Both fields start disabled and follow their checkbox through the link below.
  edtInitialCopies->setEnabled(false);
  AcceptCountKeys(edtInitialCopies);
  chkCopiesField = new QCheckBox(QStringLiteral("指定复本字段："), box);
  edtCopiesField = new QLineEdit(QStringLiteral("905f"), box);
  edtCopiesField->setObjectName("edtCopiesField");
  edtCopiesField->setEnabled(false);
  // Each typed key is accepted or refused by IsFieldSpecElementKey. It decides from the current
  // text length, whether text is selected, and the key's character code.
  new KeyFilter(edtCopiesField, [](QLineEdit* field, QChar c) {
    return lumarin::IsFieldSpecElementKey(static_cast<int>(field->text().size()), field->hasSelectedText(),
                                          c.unicode());
  });
  for (QLineEdit* e : {edtInitialCopies, edtCopiesField}) e->setFixedWidth(60);

  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(chkInitialCopies, 0, 0);
  grid->addWidget(edtInitialCopies, 0, 1);
  grid->addWidget(chkCopiesField, 1, 0);
  grid->addWidget(edtCopiesField, 1, 1);
  // The empty third column takes the spare width, so the checkboxes and fields stay at the left.
  grid->setColumnStretch(2, 1);

  // At most one of the two options is ticked; each enables its own field.
  auto link = [](QCheckBox* self, QLineEdit* field, QCheckBox* other) {
    // The slot's context is the field, so the connection goes away with it. Ticking one box
    // unticks the other, whose own handler then disables its field. Unticking leaves the other box
    // alone.
    QObject::connect(self, &QCheckBox::toggled, field, [field, other](bool on) {
      field->setEnabled(on);
      if (on) other->setChecked(false);
    });
  };
  link(chkInitialCopies, edtInitialCopies, chkCopiesField);
  link(chkCopiesField, edtCopiesField, chkInitialCopies);
}

// An empty or blank path, or one naming no existing file, hides the count; it returns only through
// the browse button.
void BuyerImportPage::MarcFileEdited() {
  const QString name = edtFileName_Pn1_MARC->text().trimmed();
  if (name.isEmpty() || !FileExists(PathFromQ(edtFileName_Pn1_MARC->text()))) lblStored->hide();
}

void BuyerImportPage::ShowStoredRows() {
  // setText and show sit in one guarded lambda. If the count query throws, the label is left
  // exactly as it was.
  RunGuarded([this] {
    lblStored->setText(ToQ(StoredRowsText(StoredBuyerRowCount(env_.ctx))));
    lblStored->show();
  });
}

namespace {

// Copies the widget texts as they are, without checking them. The copy-count text and field name
// are passed even when their box is unticked.
BuyerImportSettings ReadSettings(const BuyerImportPage& page) {
  BuyerImportSettings s;
  s.marcFile = PathFromQ(page.edtFileName_Pn1_MARC->text());
  s.initialCopiesOn = page.chkInitialCopies->isChecked();
  s.initialCopies = FromQ(page.edtInitialCopies->text());
  s.copiesFieldOn = page.chkCopiesField->isChecked();
  s.copiesField = FromQ(page.edtCopiesField->text());
  s.isbnFile = PathFromQ(page.edtFileName_Pn1_ISBN->text());
  return s;
}

}  // namespace

void BuyerImportPage::Import() {
  const BuyerImportSettings settings = ReadSettings(*this);
  RunGuarded([&] { ImportBuyerData(env_.ctx, settings); });
  // A count on show is the table's as the import left it. A database that
  // cannot tell was reported by the import already: the count goes.
  if (lblStored->isHidden()) return;
  // Caught here rather than through RunGuarded, so a failed recount only hides the label and
  // produces no message of its own.
  try {
    lblStored->setText(ToQ(StoredRowsText(StoredBuyerRowCount(env_.ctx))));
  } catch (const std::exception&) {
    lblStored->hide();
  }
}

void BuyerImportPage::Export() {
  const BuyerImportSettings settings = ReadSettings(*this);
  // progress binds the count label and bar for the duration of the export call.
  lumarin::LabelBarProgress progress(lblExportCount, prgExport);
  RunGuarded([&] { ExportBuyerIsbns(env_.ctx, settings, &progress); });
}

}  // namespace lumarin
