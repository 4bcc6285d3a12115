/*
 * Builds the page that finds duplicates between a buyer's workbook and a supplier's workbook. Each
 * side loads its file into a SheetGridModel, which is shown in a read-only table. In grdPairs,
 * each row names a buyer column, a supplier column and whether the pair is compared as ISBNs.
 * Start gathers these rows, the any/all mode and the output choices, and asks before replacing any
 * file it would write. It then runs RunSheetCheck on the two models' grids, refreshes both views
 * and moves each view's cursor to the row the report names. buyerFile_ and supplierFile_ change
 * only after a successful load, and Start uses them rather than the text in the edit fields.
 */
#include "app/pages/sheet_check_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>
#include <functional>

#include "app/grid_columns.h"
#include "app/page_settings.h"
#include "app/pages/sheet_grid_model.h"
#include "app/pages/workbook_pages.h"
#include "app/qt_shell.h"
#include "app/qt_text.h"
#include "core/common.h"
#include "features/workbook_job.h"
#include "sheet/workbook_files.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(SheetCheckPage, "利用双方EXCEL文件自动匹配查重")

namespace {

// A pair cell is chosen from the column names of its table; it cannot be
// typed freely.
class PairCellDelegate : public QStyledItemDelegate {
 public:
  // The choices function is called each time an editor opens, so the list always follows whichever
  // table is loaded at that moment.
  PairCellDelegate(std::function<QStringList(int column)> choices, QObject* parent)
      : QStyledItemDelegate(parent), choices_(std::move(choices)) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    // Returning null means the cell gets no editor; its check box works through the item flags
    // that AddIsbnBoxes sets.
    if (index.column() >= 2) return nullptr;  // "按ISBN" is a check box, not a name
    auto* box = new QComboBox(parent);
    box->setObjectName("cmbPair");
    // Because the combo box is not editable, only names from the list can be chosen.
    box->setEditable(false);
    box->addItems(choices_(index.column()));
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* box = static_cast<QComboBox*>(editor);
    // For a cell whose text is not in the list, such as an empty cell, findText gives -1 and the
    // box opens with nothing chosen.
    box->setCurrentIndex(box->findText(index.data().toString()));
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    model->setData(index, static_cast<QComboBox*>(editor)->currentText());
  }

 private:
  std::function<QStringList(int)> choices_;
};

QStringList ChoicesOf(const lumarin::SheetGrid& table) {
  QStringList out;
  for (const std::string& name : lumarin::PairChoices(table)) out << ToQ(name);
  return out;
}

// The widgets are returned through the pointer arguments into the caller's members. The header box
// starts checked, and the view refuses editing.
QGroupBox* SideGroup(const QString& caption, QLineEdit** edit, QPushButton** open, QCheckBox** header,
                     QTableView** view, QWidget* parent) {
  auto* group = new QGroupBox(caption, parent);
  *edit = new QLineEdit(group);
  *open = new QPushButton(QStringLiteral("打开..."), group);
  *header = new QCheckBox(QStringLiteral("第一行包含字段名称"), group);
  (*header)->setChecked(true);
  *view = new QTableView(group);
  (*view)->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* row = new QHBoxLayout;
  row->addWidget(*edit, 1);
  row->addWidget(*open);
  auto* layout = new QVBoxLayout(group);
  layout->addLayout(row);
  layout->addWidget(*header);  // on its own line, so that its caption shows whole
  layout->addWidget(*view, 1);
  return group;
}

}  // namespace

SheetCheckPage::SheetCheckPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  auto* buyer =
      SideGroup(QStringLiteral("指定采购方EXCEL文件:"), &edtBuyer, &btnBuyerOpen, &chkBuyerHeader, &grdBuyer, this);
  auto* supplier = SideGroup(QStringLiteral("指定供应方EXCEL文件:"), &edtSupplier, &btnSupplierOpen, &chkSupplierHeader,
                             &grdSupplier, this);
  edtBuyer->setObjectName("edtBuyer");
  edtSupplier->setObjectName("edtSupplier");
  grdBuyer->setObjectName("grdBuyer");
  grdSupplier->setObjectName("grdSupplier");
  buyerModel_ = new SheetGridModel(this);
  supplierModel_ = new SheetGridModel(this);
  // Both views get a SheetGrid(8, 5) before any workbook is opened.
  buyerModel_->SetGrid(lumarin::SheetGrid(8, 5));
  supplierModel_->SetGrid(lumarin::SheetGrid(8, 5));
  grdBuyer->setModel(buyerModel_);
  grdSupplier->setModel(supplierModel_);

  grdPairs = new QTableWidget(4, 3, this);
  grdPairs->setObjectName("grdPairs");
  grdPairs->setHorizontalHeaderLabels(
      {QStringLiteral("采购方字段"), QStringLiteral("供应方字段"), QStringLiteral("按ISBN")});
  grdPairs->horizontalHeaderItem(2)->setToolTip(
      QStringLiteral("勾选后这一对字段按ISBN号比较，不论10位/13位、有无“-”：例如 7-5006-3772-1、7500637721、"
                     "978-7-5006-3772-1 都算相同；没有ISBN的格子与任何格子都不相同。"));
  lumarin::FitGridColumns(grdPairs, std::array<lumarin::GridColumn, 3>{{{120, "ISBN"}, {120, "ISBN"}, {0, "按ISBN"}}});
  AddIsbnBoxes();
  // Rows added with "增加一行" arrive through rowsInserted, and this gives each of them its check box
  // in column 2.
  connect(grdPairs->model(), &QAbstractItemModel::rowsInserted, this, [this] { AddIsbnBoxes(); });
  grdPairs->setItemDelegate(new PairCellDelegate(
      [this](int column) { return ChoicesOf((column == 0 ? buyerModel_ : supplierModel_)->grid()); }, grdPairs));
  btnAddPair = new QPushButton(QStringLiteral("增加一行"), this);
  btnDeletePair = new QPushButton(QStringLiteral("删除当前行"), this);
  auto* mode = new QGroupBox(QStringLiteral("匹配字段"), this);
  rbAny = new QRadioButton(QStringLiteral("或"), mode);
  rbAll = new QRadioButton(QStringLiteral("且"), mode);
  // Both radio buttons share the group box as parent, so they are mutually exclusive, and "且"
  // (all) is the default.
  rbAll->setChecked(true);
  auto* modeLayout = new QVBoxLayout(mode);
  modeLayout->addWidget(rbAny);
  modeLayout->addWidget(rbAll);
  auto* pairButtons = new QVBoxLayout;
  pairButtons->addWidget(btnAddPair);
  pairButtons->addWidget(btnDeletePair);
  pairButtons->addWidget(mode);
  pairButtons->addStretch(1);
  auto* pairRow = new QHBoxLayout;
  pairRow->addWidget(grdPairs, 1);
  pairRow->addLayout(pairButtons);

  auto* output = new QGroupBox(QStringLiteral("查重结果:"), this);
  edtResult = new QLineEdit(output);
  edtResult->setObjectName("edtResult");
  btnResultSave = new QPushButton(QStringLiteral("存为..."), output);
  chkMarkSources = new QCheckBox(QStringLiteral("在双方原文件上增加字段标记并保存"), output);
  auto* outputLayout = new QVBoxLayout(output);
  auto* resultRow = new QHBoxLayout;
  resultRow->addWidget(edtResult, 1);
  resultRow->addWidget(btnResultSave);
  outputLayout->addLayout(resultRow);
  outputLayout->addWidget(chkMarkSources);

  btnStart = new QPushButton(QStringLiteral("开  始"), this);
  btnStart->setObjectName("btnStart");
  chkStop = new QCheckBox(QStringLiteral("停止"), this);
  chkStop->setObjectName("chkStop");
  chkStop->setVisible(false);
  // chkStop is hidden at rest and is shown only while Start runs the check.
  MarkAsStopControl(chkStop);
  // The same stop as the status bar's.
  connect(chkStop, &QCheckBox::toggled, this, [this](bool on) {
    if (on) env_.shell.RequestStop();
  });
  auto* startRow = new QHBoxLayout;
  startRow->addStretch(1);
  startRow->addWidget(btnStart);
  startRow->addWidget(chkStop);
  startRow->addStretch(1);

  auto* sides = new QHBoxLayout;
  sides->addWidget(buyer);
  sides->addWidget(supplier);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(sides, 3);
  layout->addLayout(pairRow, 1);
  layout->addWidget(output);
  layout->addLayout(startRow);

  connect(btnBuyerOpen, &QPushButton::clicked, this, [this] {
    const QString before = edtBuyer->text();
    PickOpenFile(edtBuyer, "*.xls", kSheetFilter);
    // The table is reloaded only when the path text changed, so picking the same path again, or
    // cancelling, keeps the loaded table.
    if (edtBuyer->text() != before) OpenBuyer(edtBuyer->text());
  });
  connect(btnSupplierOpen, &QPushButton::clicked, this, [this] {
    const QString before = edtSupplier->text();
    PickOpenFile(edtSupplier, "*.xls", kSheetFilter);
    if (edtSupplier->text() != before) OpenSupplier(edtSupplier->text());
  });
  connect(btnResultSave, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtResult, "*.xlsx", kSheetSaveFilter, QStringLiteral("xlsx")); });
  connect(btnAddPair, &QPushButton::clicked, this, [this] { grdPairs->insertRow(grdPairs->rowCount()); });
  connect(btnDeletePair, &QPushButton::clicked, this, [this] {
    DeleteGridRow(grdPairs);
    AddIsbnBoxes();  // a cleared last row gets its box back
  });
  connect(btnStart, &QPushButton::clicked, this, &SheetCheckPage::Start);

  // The workbooks and their pairs come with "打开...": the tables are the
  // page's own.
  auto* kept = new KeptSettings(this, QStringLiteral("sheetCheck"));
  kept->Keep(chkBuyerHeader, QStringLiteral("buyerHeader"));
  kept->Keep(chkSupplierHeader, QStringLiteral("supplierHeader"));
  kept->Keep(rbAny, QStringLiteral("any"));
  kept->Keep(rbAll, QStringLiteral("all"));
  kept->Keep(edtResult, QStringLiteral("result"));
  kept->Keep(chkMarkSources, QStringLiteral("markSources"));
}

void SheetCheckPage::OpenBuyer(const QString& path) { OpenSide(path, true); }
void SheetCheckPage::OpenSupplier(const QString& path) { OpenSide(path, false); }

void SheetCheckPage::OpenSide(const QString& path, bool buyer) {
  (buyer ? edtBuyer : edtSupplier)->setText(path);
  RunGuarded([&] {
    lumarin::FileWorkbookStore store;
    lumarin::SheetGrid table;
    // When loading fails, the pairs, the model and the remembered file all stay as they were.
    if (!lumarin::LoadSheetSide(env_.ctx, store, PathFromQ(path), &table)) return;
    // Pairs always name columns of the loaded tables.
    for (int r = 0; r < grdPairs->rowCount(); ++r) grdPairs->setItem(r, buyer ? 0 : 1, new QTableWidgetItem);
    (buyer ? buyerModel_ : supplierModel_)->SetGrid(std::move(table));
    (buyer ? buyerFile_ : supplierFile_) = path;
  });
}

void SheetCheckPage::AddIsbnBoxes() {
  for (int r = 0; r < grdPairs->rowCount(); ++r) {
    QTableWidgetItem* item = grdPairs->item(r, 2);
    // Rows that already hold a checkable item keep it, along with its check state. A missing item,
    // or one without the flag, is replaced by an unchecked box.
    if (item && (item->flags() & Qt::ItemIsUserCheckable)) continue;
    item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    grdPairs->setItem(r, 2, item);
  }
}

bool SheetCheckPage::PairByIsbn(int row) const {
  const QTableWidgetItem* item = grdPairs->item(row, 2);
  // A row with no item in column 2 counts as not compared by ISBN.
  return item && item->checkState() == Qt::Checked;
}

void SheetCheckPage::Follow(QTableView* view, int64_t row, int column) {
  // Grid row 0 is the titles; grid row r is the view's row r - 1.
  if (row < 1 || row > view->model()->rowCount() || column < 0) return;
  view->setCurrentIndex(view->model()->index(static_cast<int>(row) - 1, column));
}

void SheetCheckPage::Start() {
  // Clearing the current item ends any open combo box, so its choice is written into the cell
  // before the pairs are read.
  grdPairs->setCurrentItem(nullptr);  // an open editor hands its choice in
  lumarin::SheetCheckSettings s;
  s.buyerFile = PathFromQ(buyerFile_);
  s.supplierFile = PathFromQ(supplierFile_);
  s.buyerHeader = chkBuyerHeader->isChecked();
  s.supplierHeader = chkSupplierHeader->isChecked();
  // Every row is sent, including rows whose names are empty.
  for (int r = 0; r < grdPairs->rowCount(); ++r)
    s.pairs.push_back({FromQ(CellText(grdPairs, r, 0)), FromQ(CellText(grdPairs, r, 1)), PairByIsbn(r)});
  s.mode = rbAny->isChecked() ? lumarin::PairMode::Any : lumarin::PairMode::All;
  s.resultFile = PathFromQ(edtResult->text());
  s.markSources = chkMarkSources->isChecked();
  bool replace = false;
  // The targets are the result file and, when marking is on, both source files; empty paths are
  // skipped. If MayReplaceSaveTarget returns false for any target, Start returns before running.
  // replaceRedirected is true if any answer was yes.
  for (const std::string& target :
       {s.resultFile, s.markSources ? s.buyerFile : std::string(), s.markSources ? s.supplierFile : std::string()}) {
    if (target.empty()) continue;
    bool yes = false;
    if (!lumarin::MayReplaceSaveTarget(env_.ctx.shell, lumarin::FileWorkbookStore(), target, &yes)) return;
    replace = replace || yes;
  }
  s.replaceRedirected = replace;
  // The stop box is unchecked before it is shown, so a check left over from an earlier run cannot
  // stop this one.
  chkStop->setChecked(false);
  lumarin::SheetCheckReport report;
  chkStop->setVisible(true);
  RunGuarded([&] {
    lumarin::FileWorkbookStore store;
    // Its destructor hides and unchecks the box whenever the lambda exits, whether normally or by
    // an exception.
    struct StopHider {
      QCheckBox* box;
      ~StopHider() {
        box->setVisible(false);
        box->setChecked(false);
      }
    } hider{chkStop};
    // RunSheetCheck receives the models' own grids; the two Refresh calls below then update the
    // views with whatever it left in them.
    lumarin::RunSheetCheck(env_.ctx, store, s, &buyerModel_->grid(), &supplierModel_->grid(), &report);
  });
  chkStop->setVisible(false);
  buyerModel_->Refresh();
  supplierModel_->Refresh();
  // A stopped run puts the cursor in column 0; otherwise it goes to the last column, so a grid
  // with 6 columns gives column 5.
  const int buyerColumn = report.stopped ? 0 : static_cast<int>(buyerModel_->grid().columnCount()) - 1;
  const int supplierColumn = report.stopped ? 0 : static_cast<int>(supplierModel_->grid().columnCount()) - 1;
  // Follow ignores report rows outside the view, so a run that reports no usable row leaves that
  // side's cursor where it was.
  Follow(grdBuyer, report.buyerCurrentRow, buyerColumn);
  Follow(grdSupplier, report.supplierCurrentRow, supplierColumn);
}

}  // namespace lumarin
