/*
 * Builds the page that turns a MARC file into an Excel workbook, one column for each row of a
 * two-column grid of field spec and header name. Rows can be added, deleted, saved to a text file
 * with SaveGridFile and loaded back with LoadGridFile. The two paths and the grid are kept under
 * "marcToSheet". Start copies the grid into MarcToSheetSettings and asks MayReplaceSaveTarget
 * about the output file. It then runs RunMarcToSheet with a FileWorkbookStore inside RunGuarded
 * and reacts to the report's flags.
 */
#include "app/pages/marc_to_sheet_page.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>

#include "app/grid_columns.h"
#include "app/page_settings.h"
#include "app/pages/spec_cell_delegate.h"
#include "app/pages/workbook_pages.h"
#include "app/qt_shell.h"
#include "app/qt_text.h"
#include "core/common.h"
#include "features/grid_file.h"
#include "features/marc_to_sheet.h"
#include "features/workbook_job.h"
#include "sheet/workbook_files.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(MarcToSheetPage, "MARC转EXCEL")

namespace {

// The help text is UTF-8 and is turned into a QString with fromUtf8 when HelpFrame builds it; the
// full-width spaces indent each step.
const char kHelp[] =
    "\n　　1、\"浏览...\"指定原始MARC文件；\n"
    "　　2、\"另存...\"指定输出的EXCEL文件；\n"
    "　　3、在表格中逐行填写要输出的MARC字段（如200a：200字段的a子字段；200：整个200字段）"
    "和它在EXCEL表格中的表头名称；\n"
    "　　4、\"开  始\"。\n\n"
    "　　通常的选择：010a ISBN、200a 书名、200f 作者、010d 单价。\n"
    "　　填好的表格可以\">>>保存表格到文件\"，下次\"<<从文件载入到表格\"。";

}  // namespace

MarcToSheetPage::MarcToSheetPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  auto* source =
      FileRow(QStringLiteral("原始MARC文件："), QStringLiteral("浏览..."), &edtSource, &btnSourceBrowse, this);
  auto* output =
      FileRow(QStringLiteral("输出EXCEL文件："), QStringLiteral("另存..."), &edtOutput, &btnOutputSave, this);
  edtSource->setObjectName("edtSource");
  edtOutput->setObjectName("edtOutput");

  // The grid starts with 7 empty rows, and Start copies every row into the settings whatever its
  // cells hold.
  grdMapping = new QTableWidget(7, 2, this);
  grdMapping->setObjectName("grdMapping");
  grdMapping->setHorizontalHeaderLabels({QStringLiteral("输出的MARC字段"), QStringLiteral("对应的EXCEL表头名称")});
  lumarin::FitGridColumns(grdMapping, std::array<lumarin::GridColumn, 2>{{{113, "200a"}, {187, nullptr}}});
  // Only the spec column gets SpecCellDelegate; the header-name column uses the table's plain
  // editor.
  grdMapping->setItemDelegateForColumn(0, new SpecCellDelegate(grdMapping));
  btnAddRow = new QPushButton(QStringLiteral("增加一行"), this);
  btnDeleteRow = new QPushButton(QStringLiteral("删除本行"), this);
  btnSaveMapping = new QPushButton(QStringLiteral(">>>保存表格到文件"), this);
  btnLoadMapping = new QPushButton(QStringLiteral("<<从文件载入到表格"), this);
  auto* gridButtons = new QVBoxLayout;
  for (QPushButton* b : {btnAddRow, btnDeleteRow, btnSaveMapping, btnLoadMapping}) gridButtons->addWidget(b);
  gridButtons->addStretch(1);
  auto* gridRow = new QHBoxLayout;
  gridRow->addWidget(grdMapping, 1);
  gridRow->addLayout(gridButtons);

  btnStart = new QPushButton(QStringLiteral("开  始"), this);
  btnStart->setObjectName("btnStart");
  auto* help = HelpFrame(QString::fromUtf8(kHelp), this, &memHelp);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(source);
  layout->addWidget(output);
  layout->addLayout(gridRow, 2);
  layout->addWidget(btnStart, 0, Qt::AlignHCenter);
  layout->addWidget(help, 1);

  connect(btnSourceBrowse, &QPushButton::clicked, this, [this] { PickOpenFile(edtSource, "*.iso", kMarcFilter); });
  connect(btnOutputSave, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtOutput, "*.xlsx", kSheetSaveFilter, QStringLiteral("xlsx")); });
  connect(btnAddRow, &QPushButton::clicked, this, &MarcToSheetPage::AddRow);
  connect(btnDeleteRow, &QPushButton::clicked, this, &MarcToSheetPage::DeleteRow);
  connect(btnSaveMapping, &QPushButton::clicked, this, [this] {
    // A cancelled dialog returns an empty path, and then nothing is saved.
    const QString path = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("*.*"));
    if (!path.isEmpty()) SaveMappingTo(path);
  });
  connect(btnLoadMapping, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, QString(), QStringLiteral("*.*"), QStringLiteral("*.*"));
    if (!path.isEmpty()) LoadMappingFrom(path);
  });
  connect(btnStart, &QPushButton::clicked, this, &MarcToSheetPage::Start);

  auto* kept = new KeptSettings(this, QStringLiteral("marcToSheet"));
  kept->Keep(edtSource, QStringLiteral("source"));
  kept->Keep(edtOutput, QStringLiteral("output"));
  kept->Keep(grdMapping, QStringLiteral("mapping"));
}

// Appends one blank row after the last, whichever row is current.
void MarcToSheetPage::AddRow() { grdMapping->insertRow(grdMapping->rowCount()); }

void MarcToSheetPage::DeleteRow() { DeleteGridRow(grdMapping); }

void MarcToSheetPage::SaveMappingTo(const QString& path) {
  RunGuarded([&] { lumarin::SaveGridFile(PathFromQ(path), GridToText(grdMapping)); });
}

void MarcToSheetPage::LoadMappingFrom(const QString& path) {
  // A path that no longer exists is dropped without any message, before RunGuarded is entered.
  if (!QFileInfo::exists(path)) return;
  RunGuarded([&] {
    // LoadGridFile fills the grid's current text, and the result then replaces the whole table.
    lumarin::GridText grid = GridToText(grdMapping);
    lumarin::LoadGridFile(PathFromQ(path), &grid);
    TextToGrid(grid, grdMapping);
  });
}

void MarcToSheetPage::Start() {
  grdMapping->setCurrentItem(nullptr);  // an open editor hands its text in
  lumarin::MarcToSheetSettings s;
  s.sourceFile = PathFromQ(edtSource->text());
  s.outputFile = PathFromQ(edtOutput->text());
  for (int r = 0; r < grdMapping->rowCount(); ++r)
    s.mappings.push_back({FromQ(CellText(grdMapping, r, 0)), FromQ(CellText(grdMapping, r, 1))});
  // Checked before the guarded run, with a store of its own; a false answer ends Start with
  // nothing run, and the check may set replaceRedirected in the settings.
  if (!lumarin::MayReplaceSaveTarget(env_.ctx.shell, lumarin::FileWorkbookStore(), s.outputFile, &s.replaceRedirected))
    return;
  RunGuarded([&] {
    lumarin::FileWorkbookStore store;
    lumarin::MarcToSheetReport report;
    lumarin::RunMarcToSheet(env_.ctx, store, s, &report);
    // The report can ask for the source box to be cleared, or for the cursor to be put in the
    // mapping's first cell so the user can fill it in.
    if (report.clearSource) edtSource->clear();
    if (report.focusMapping) {
      grdMapping->setFocus();
      grdMapping->setCurrentCell(0, 0);
    }
  });
}

}  // namespace lumarin
