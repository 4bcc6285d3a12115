/*
 * Builds the maintenance page for the imported buyer rows and the on-site tally: two editable
 * grids backed by DbGridModel and a read-only third tab that lists tally rows per clerk. Each
 * side-panel button runs its job through RunOnTable, and each export through its own method. Both
 * first call PostEdits, so pending grid edits reach the table before the job changes it, and both
 * reload the model afterwards. PostEdits also runs on a tab change, when the page is hidden and on
 * Activated, so leaving a grid by any of these paths writes its edits. The export file pickers sit
 * in std::function members, so they can be replaced from outside.
 */
#include "app/pages/tally_maintenance_page.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/grid_columns.h"
#include "app/pages/db_grid_model.h"
#include "app/pages/key_filters.h"
#include "app/qt_shell.h"
#include "app/qt_text.h"
#include "core/context.h"
#include "features/tally_maintenance.h"
#include "features/tally_sheet_export.h"
#include "features/workbook_job.h"
#include "sheet/workbook_files.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(TallyMaintenancePage, "现场采购数据维护")

namespace {

// "caption [field] 本 [button]" in the side panel.
QWidget* CountRow(QWidget* parent, const QString& caption, QLineEdit** field, QPushButton** button,
                  const QString& buttonText) {
  // The caption sits above; the field, "本" and the button share the row beneath it, and the
  // stretch keeps them to the left.
  auto* box = new QWidget(parent);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(new QLabel(caption, box));
  auto* h = new QHBoxLayout;
  *field = new QLineEdit(box);
  (*field)->setFixedWidth(60);
  AcceptCountKeys(*field);
  *button = new QPushButton(buttonText, box);
  // As wide as its short text needs, not the style's usual 80 px: the side
  // panel leaves the grid its room.
  (*button)->setFixedWidth((*button)->fontMetrics().horizontalAdvance(buttonText) + 20);
  h->addWidget(*field);
  h->addWidget(new QLabel(QStringLiteral("本"), box));
  h->addWidget(*button);
  h->addStretch(1);
  v->addLayout(h);
  return box;
}

// The grids' columns: the designed width, widened to the longest ordinary
// content at the grid's font (a seven-digit record number, a hyphenated
// ISBN-13, a full date and time). The title column keeps its width.
const lumarin::GridColumn kBuyerColumns[4] = {
    {36, "9999999"}, {132, nullptr}, {75, "978-7-5006-3772-1"}, {48, "99999"}};
// Each array needs exactly four entries, because MakeGrid builds a span of four from whatever it
// is given.
const lumarin::GridColumn kLocaleColumns[4] = {
    {36, "9999999"}, {85, "978-7-5006-3772-1"}, {64, "99999"}, {108, "2026-12-31 23:59:59"}};

}  // namespace

TallyMaintenancePage::TallyMaintenancePage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  // Both models read through env_.ctx. Each reports its errors through onError, which here opens
  // the shell's general error box.
  buyerModel = new DbGridModel(MainTable::Buyer, env_.ctx, this);
  localeModel = new DbGridModel(MainTable::Locale, env_.ctx, this);
  for (DbGridModel* m : {buyerModel, localeModel})
    m->onError = [this](const std::string& message) { env_.shell.ShowGeneralError(message); };

  // The tab order is fixed: buyer 0, tally 1, clerks 2. The setCurrentIndex(1) below relies on it.
  tabs = new QTabWidget(this);
  tabs->setObjectName("tabs");
  tabs->addTab(BuildBuyerTab(), QStringLiteral("浏览采购方数据"));
  tabs->addTab(BuildLocaleTab(), QStringLiteral("浏览现采数据"));
  // Five columns, matching the five cells ReloadClerks writes per row.
  grdClerks = new QTableWidget(0, 5, this);
  grdClerks->setObjectName("grdClerks");
  grdClerks->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("ISBN"), QStringLiteral("采购员"),
                                        QStringLiteral("采购数量"), QStringLiteral("时间")});
  grdClerks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdClerks->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdClerks->verticalHeader()->hide();
  tabs->addTab(grdClerks, QStringLiteral("按采购员浏览"));
  tabs->setCurrentIndex(1);
  // A tab switch writes both grids' pending edits. The clerk tab copies its data instead of
  // viewing a model, so it is refilled each time it becomes current.
  connect(tabs, &QTabWidget::currentChanged, this, [this] {
    PostEdits();
    if (tabs->currentWidget() == grdClerks) ReloadClerks();
  });

  auto* help = new QPlainTextEdit(this);
  help->setReadOnly(true);
  help->setMaximumHeight(70);
  help->setPlainText(QStringLiteral(
      "    本页用于维护导入的采购方数据和现场采购数据：可浏览两表的数据，直接修改复本或采购数量（离开该行时保存），"
      "统一设置或增减数量，删除行，清空数据，并将现采结果导出为文本。"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 4, 2, 4);
  layout->addWidget(tabs, 1);
  layout->addWidget(help);
  // The default pickers capture this and call the member PickSaveFile, one with the text/MARC
  // filter and "txt", the other with the sheet filter and "xlsx".
  chooseTextFile = [this] { return PickSaveFile(kTextOrMarcFilter, QStringLiteral("txt")); };
  chooseSheetFile = [this] { return PickSaveFile(kSheetSaveFilter, QStringLiteral("xlsx")); };
}

QTableView* TallyMaintenancePage::MakeGrid(DbGridModel* model, const lumarin::GridColumn columns[4]) {
  auto* grid = new QTableView(this);
  // One pixel smaller than the window's text, so that the tally's four
  // columns show whole beside the side panel without scrolling sideways.
  QFont cells = grid->font();
  // For example, 13 px window text gives 12 px cells; the floor of 9 keeps a very small font from
  // shrinking further.
  cells.setPixelSize(std::max(9, QFontInfo(cells).pixelSize() - 1));
  grid->setFont(cells);
  grid->setModel(model);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  // The row height is the cell text height plus 4, and at least 18 px.
  grid->verticalHeader()->setDefaultSectionSize(std::max(18, grid->fontMetrics().height() + 4));
  grid->verticalHeader()->hide();  // the 序号 column numbers the rows
  grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  lumarin::FitGridColumns(grid, std::span<const lumarin::GridColumn>(columns, 4));
  // A data grid writes a row's edits when the current row moves away.
  connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [model](const QModelIndex& current, const QModelIndex& previous) {
            // Posts only when the row number differs, so a signal that leaves the row number
            // unchanged keeps the edit pending.
            if (current.row() != previous.row()) model->PostOrReport();
          });
  return grid;
}

QWidget* TallyMaintenancePage::BuildBuyerTab() {
  auto* tab = new QWidget(this);
  grdBuyer = MakeGrid(buyerModel, kBuyerColumns);
  grdBuyer->setObjectName("grdBuyer");
  auto* side = new QVBoxLayout;
  side->addWidget(
      CountRow(tab, QStringLiteral("将采购方复本重新设为："), &edtBuyerSet, &btnBuyerSet, QStringLiteral("设置")));
  side->addWidget(CountRow(tab, QStringLiteral("将采购方复本统一增减："), &edtBuyerAdjust, &btnBuyerAdjust,
                           QStringLiteral("增减")));
  btnBuyerClear = new QPushButton(QStringLiteral("清空所有采购方数据"), tab);
  side->addWidget(btnBuyerClear);
  side->addStretch(1);
  auto* h = new QHBoxLayout(tab);
  h->setContentsMargins(2, 4, 2, 2);
  h->setSpacing(4);
  h->addWidget(grdBuyer, 1);
  h->addLayout(side);

  // Each click lambda copies the table value. Its inner job lambda takes the value and the edit
  // box by reference while RunOnTable runs it.
  const MainTable buyer = MainTable::Buyer;
  connect(btnBuyerSet, &QPushButton::clicked, this,
          [this, buyer] { RunOnTable(buyer, [&] { SetAllCounts(env_.ctx, buyer, FromQ(edtBuyerSet->text())); }); });
  connect(btnBuyerAdjust, &QPushButton::clicked, this, [this, buyer] {
    RunOnTable(buyer, [&] { AdjustAllCounts(env_.ctx, buyer, FromQ(edtBuyerAdjust->text())); });
  });
  // ClearQuestion::Ask lets ClearAllRows put a question to the user before it empties the table.
  connect(btnBuyerClear, &QPushButton::clicked, this,
          [this, buyer] { RunOnTable(buyer, [&] { ClearAllRows(env_.ctx, buyer, ClearQuestion::Ask); }); });
  return tab;
}

QWidget* TallyMaintenancePage::BuildLocaleTab() {
  auto* tab = new QWidget(this);
  grdLocale = MakeGrid(localeModel, kLocaleColumns);
  grdLocale->setObjectName("grdLocale");
  localeButtons = new QVBoxLayout;
  localeButtons->addWidget(
      CountRow(tab, QStringLiteral("将采购数量重新设为："), &edtLocaleSet, &btnLocaleSet, QStringLiteral("设置")));
  localeButtons->addWidget(CountRow(tab, QStringLiteral("将采购数量统一增减："), &edtLocaleAdjust, &btnLocaleAdjust,
                                    QStringLiteral("增减")));
  btnDeleteRow = new QPushButton(QStringLiteral("<<删除当前行"), tab);
  btnDeleteZero = new QPushButton(QStringLiteral("删除所有数量为零的行"), tab);
  btnLocaleClear = new QPushButton(QStringLiteral("*清空所有现采数据"), tab);
  btnExportText = new QPushButton(QStringLiteral("导出文本 >>>"), tab);
  btnExportSheet = new QPushButton(QStringLiteral("导出EXCEL >>>"), tab);
  btnExportSheet->setObjectName("btnExportSheet");
  for (QPushButton* b : {btnDeleteRow, btnDeleteZero, btnLocaleClear, btnExportText, btnExportSheet})
    localeButtons->addWidget(b);
  exportByClerk = new QCheckBox(QStringLiteral("按采购员分列"), tab);
  exportByClerk->setObjectName("chkExportByClerk");
  exportByClerk->setToolTip(QStringLiteral("导出EXCEL时每个采购员的采购各占一行，E列为采购员"));
  localeButtons->addWidget(exportByClerk);
  auto* side = new QVBoxLayout;
  side->addLayout(localeButtons);
  side->addStretch(1);
  auto* h = new QHBoxLayout(tab);
  h->setContentsMargins(2, 4, 2, 2);
  h->setSpacing(4);
  h->addWidget(grdLocale, 1);
  h->addLayout(side);

  const MainTable locale = MainTable::Locale;
  connect(btnLocaleSet, &QPushButton::clicked, this,
          [this, locale] { RunOnTable(locale, [&] { SetAllCounts(env_.ctx, locale, FromQ(edtLocaleSet->text())); }); });
  connect(btnLocaleAdjust, &QPushButton::clicked, this, [this, locale] {
    RunOnTable(locale, [&] { AdjustAllCounts(env_.ctx, locale, FromQ(edtLocaleAdjust->text())); });
  });
  connect(btnDeleteRow, &QPushButton::clicked, this, [this, locale] {
    // With no current index, row 0 is taken. The row is read before PostEdits, and the record
    // number and count after it, so they reflect the edit just written.
    const int row = grdLocale->currentIndex().isValid() ? grdLocale->currentIndex().row() : 0;
    PostEdits();
    const int64_t recno = localeModel->RecnoAt(row);
    const int32_t seen = localeModel->CountAt(row);
    // The row is passed on so the cursor stays put after the deletion. With 6 rows and row 5
    // deleted, 5 rows remain and RunOnTable moves to min(5, 4) = 4.
    RunOnTable(
        locale, [&] { DeleteCurrentTallyRow(env_.ctx, recno, seen); }, row);
  });
  connect(btnDeleteZero, &QPushButton::clicked, this,
          [this, locale] { RunOnTable(locale, [&] { DeleteZeroCountRows(env_.ctx); }); });
  connect(btnLocaleClear, &QPushButton::clicked, this,
          [this, locale] { RunOnTable(locale, [&] { ClearAllRows(env_.ctx, locale, ClearQuestion::Ask); }); });
  connect(btnExportText, &QPushButton::clicked, this, &TallyMaintenancePage::ExportText);
  connect(btnExportSheet, &QPushButton::clicked, this, &TallyMaintenancePage::ExportSheet);
  return tab;
}

void TallyMaintenancePage::PostEdits() {
  buyerModel->PostOrReport();
  localeModel->PostOrReport();
}

void TallyMaintenancePage::hideEvent(QHideEvent* event) {
  // Pending edits are written before the base class handles the hide.
  PostEdits();
  LumarinPage::hideEvent(event);
}

void TallyMaintenancePage::Activated() {
  // Edits are written before both models reload, so the reload does not drop them.
  PostEdits();
  RunGuarded([this] {
    buyerModel->Reload();
    localeModel->Reload();
  });
  if (tabs->currentWidget() == grdClerks) ReloadClerks();
}

void TallyMaintenancePage::ReloadClerks() {
  RunGuarded([this] {
    const std::vector<ClerkTallyRow> rows = ReadClerkTallyRows(env_.ctx);
    // The row count follows the result, and each cell gets a fresh item; an empty result leaves
    // zero rows.
    grdClerks->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      const ClerkTallyRow& r = rows[static_cast<size_t>(i)];
      const QString cells[] = {QString::number(r.recno), ToQ(r.isbn), ToQ(ClerkText(r.clerk)),
                               QString::number(r.rsnumber), ToQ(r.indate)};
      for (int c = 0; c < 5; ++c) grdClerks->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
  });
}

void TallyMaintenancePage::RunOnTable(MainTable table, const std::function<void()>& job, int row) {
  // The job runs on the table with the grid's pending edits already in it.
  PostEdits();
  DbGridModel* model = table == MainTable::Buyer ? buyerModel : localeModel;
  QTableView* grid = table == MainTable::Buyer ? grdBuyer : grdLocale;
  RunGuarded(job);
  // The model is reloaded in its own RunGuarded call, after the job's call.
  RunGuarded([&] { model->Reload(); });
  // The requested row is clamped to the last row. When the table is empty, no current index is
  // set.
  if (model->rowCount() > 0) grid->setCurrentIndex(model->index(std::min(row, model->rowCount() - 1), 0));
}

QString TallyMaintenancePage::PickSaveFile(const QString& filter, const QString& suffix) {
  QFileDialog dialog(this);
  PrepareFileDialog(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The dialog itself does not ask before overwriting. ExportSheet asks through
  // MayReplaceSaveTarget.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setNameFilter(ToQtFilter(filter));
  dialog.setDefaultSuffix(suffix);
  // Cancel, or no selected file, returns an empty string, which both export methods treat as "do
  // nothing".
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void TallyMaintenancePage::ExportText() {
  PostEdits();
  RunGuarded([this] {
    // An empty tally returns before any file box opens.
    if (TallyRowCount(env_.ctx) == 0) return;
    const QString path = chooseTextFile();
    if (path.isEmpty()) return;
    ExportTallyText(env_.ctx, PathFromQ(path));
  });
}

void TallyMaintenancePage::ExportSheet() {
  PostEdits();
  RunGuarded([this] {
    if (TallyRowCount(env_.ctx) == 0) return;
    const QString path = chooseSheetFile();
    if (path.isEmpty()) return;
    lumarin::TallySheetExportSettings settings{PathFromQ(path)};
    settings.byClerk = exportByClerk->isChecked();
    lumarin::FileWorkbookStore store;
    // Stops when MayReplaceSaveTarget returns false. The call can also set
    // settings.replaceRedirected for the export.
    if (!lumarin::MayReplaceSaveTarget(env_.ctx.shell, store, settings.path, &settings.replaceRedirected)) return;
    lumarin::ExportTallySheet(env_.ctx, store, settings);
  });
  // The tally grid is reread after the export, in a separate guarded call.
  RunGuarded([this] { localeModel->Reload(); });
}

}  // namespace lumarin
