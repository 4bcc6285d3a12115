/*
 * Builds the spine-label page: a MARC file row, a read-only label grid, a status line, the
 * renumber, per-copy and split options, and a print button. Loading passes the options to
 * LoadLabels and keeps the returned rows in rows_, together with the file they came from. ShowRows
 * rebuilds the grid from rows_ and the current sort_, and a click on a column title advances sort_
 * through NextLabelSort. A click on any option empties the file field and the rows, so a new load
 * is needed after the change. Print hands rows_ to a modal LabelReportWindow.
 */
#include "app/pages/spine_label_page.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/grid_columns.h"
#include "app/page_settings.h"
#include "app/pages/label_report_window.h"
#include "app/qt_text.h"
#include "core/context.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(SpineLabelPage, "书标打印")

SpineLabelPage::SpineLabelPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  edtFile = new QLineEdit(this);
  edtFile->setObjectName("edtFile");
  btnBrowse = new QPushButton(QStringLiteral("浏览..."), this);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(new QLabel(QStringLiteral("ISO文件："), this));
  fileRow->addWidget(edtFile, 1);
  fileRow->addWidget(btnBrowse);

  grdLabels = new QTableWidget(0, kLabelColumns, this);
  grdLabels->setObjectName("grdLabels");
  grdLabels->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdLabels->verticalHeader()->hide();
  for (int c = 0; c < kLabelColumns; ++c)
    grdLabels->setHorizontalHeaderItem(c, new QTableWidgetItem(ToQ(LabelColumnCaption(c, sort_))));
  // Titles get room for the sort mark; the field columns for their longest
  // ordinary content.
  for (int c = 0; c < kLabelColumns; ++c)
    grdLabels->horizontalHeaderItem(c)->setText(QStringLiteral("▼") + grdLabels->horizontalHeaderItem(c)->text());
  static const GridColumn columns[kLabelColumns] = {
      {105, nullptr}, {73, nullptr}, {0, "978-7-5006-3772-1"}, {0, "L0000001-0000010"}, {0, "I247.57"}, {0, "Z345"},
      {0, "123"},     {0, "2026"}};
  FitGridColumns(grdLabels, columns);
  // The marked titles served only for fitting. Each header goes back to the caption that
  // LabelColumnCaption gives for the current sort_.
  for (int c = 0; c < kLabelColumns; ++c)
    grdLabels->horizontalHeaderItem(c)->setText(ToQ(LabelColumnCaption(c, sort_)));
  lblStatus = new QLabel(this);
  lblStatus->setObjectName("lblStatus");

  chkRenumber = new QCheckBox(QStringLiteral("905b（登录号）根据给定起始号和905f（复本数）重新自动生成。"), this);
  lblStartNumber = new QLabel(QStringLiteral("起始号："), this);
  edtStartNumber = new QLineEdit(this);
  edtStartNumber->setObjectName("edtStartNumber");
  chkPerCopy = new QCheckBox(QStringLiteral("根据复本数生成记录。"), this);
  chkSplit = new QCheckBox(QStringLiteral("并将905b（登录号）进行拆分。"), this);
  lblExample = new QLabel(QStringLiteral("例如：将“L0001-3”拆为，L0001、L0002、L0003。"), this);
  // The start number and split controls begin disabled; EnableOptions, called at the end of the
  // constructor, sets them from the check states the boxes then hold.
  for (QWidget* w : std::initializer_list<QWidget*>{lblStartNumber, edtStartNumber, chkSplit, lblExample})
    w->setEnabled(false);
  auto* startRow = new QHBoxLayout;
  startRow->addSpacing(20);
  startRow->addWidget(lblStartNumber);
  startRow->addWidget(edtStartNumber);
  startRow->addStretch(1);
  auto* splitRow = new QGridLayout;
  splitRow->setColumnMinimumWidth(0, 20);
  splitRow->addWidget(chkSplit, 0, 1);
  splitRow->addWidget(lblExample, 1, 1);
  splitRow->setColumnStretch(2, 1);

  btnPrint = new QPushButton(QStringLiteral("打印书标"), this);
  btnPrint->setObjectName("btnPrint");

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fileRow);
  layout->addWidget(grdLabels, 1);
  layout->addWidget(lblStatus);
  layout->addWidget(chkRenumber);
  layout->addLayout(startRow);
  layout->addWidget(chkPerCopy);
  layout->addLayout(splitRow);
  layout->addWidget(btnPrint, 0, Qt::AlignHCenter);

  connect(btnBrowse, &QPushButton::clicked, this, [this] {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(ToQtFilter(kMarcFilter));
    dialog.selectFile(QStringLiteral("*.iso"));
    // A cancelled dialog loads nothing and leaves the current rows in place.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      LoadFile(dialog.selectedFiles().first());
  });
  for (QCheckBox* box : {chkRenumber, chkPerCopy, chkSplit})
    connect(box, &QCheckBox::clicked, this, [this, box] { CheckBoxClicked(box); });
  connect(grdLabels->horizontalHeader(), &QHeaderView::sectionClicked, this, &SpineLabelPage::SortBy);
  connect(btnPrint, &QPushButton::clicked, this, &SpineLabelPage::Print);

  // The options come back as they were left; the file is loaded anew.
  auto* kept = new KeptSettings(this, QStringLiteral("spineLabels"));
  kept->Keep(chkRenumber, QStringLiteral("renumber"));
  kept->Keep(edtStartNumber, QStringLiteral("startNumber"));
  kept->Keep(chkPerCopy, QStringLiteral("perCopy"));
  kept->Keep(chkSplit, QStringLiteral("split"));
  EnableOptions();
}

void SpineLabelPage::CheckBoxClicked(QCheckBox* box) {
  // Every click asks for the file to be loaded again.
  edtFile->clear();
  rows_.clear();
  ShowRows();
  // Renumbering and splitting exclude each other: ticking either one clears the other.
  if (box == chkRenumber && chkRenumber->isChecked()) chkSplit->setChecked(false);
  // chkSplit's enabled state still reflects per-copy as it was before this click, because
  // EnableOptions runs only afterwards. Renumbering is therefore cleared when per-copy goes off
  // while a ticked split was active.
  if (box == chkPerCopy && chkSplit->isEnabled() && chkSplit->isChecked()) chkRenumber->setChecked(false);
  if (box == chkSplit && chkSplit->isChecked()) chkRenumber->setChecked(false);
  EnableOptions();
}

void SpineLabelPage::EnableOptions() {
  lblStartNumber->setEnabled(chkRenumber->isChecked());
  edtStartNumber->setEnabled(chkRenumber->isChecked());
  chkSplit->setEnabled(chkPerCopy->isChecked());
  lblExample->setEnabled(chkPerCopy->isChecked());
}

void SpineLabelPage::LoadFile(const QString& path) {
  edtFile->setText(path);
  LabelLoadSettings s;
  s.marcFile = PathFromQ(path);
  s.renumber = chkRenumber->isChecked();
  s.startNumber = FromQ(edtStartNumber->text());
  s.perCopy = chkPerCopy->isChecked();
  // A ticked split counts only while per-copy enables it, which matches what the user sees.
  s.split = chkSplit->isEnabled() && chkSplit->isChecked();
  RunGuarded([&] {
    LabelLoadReport report;
    std::vector<LabelRow> rows;
    const JobOutcome outcome = LoadLabels(env_.ctx, s, &rows, &report);
    lblStatus->setText(ToQ(report.status));
    // The status text and the focus are applied even when the load fails.
    if (report.focusStartNumber) edtStartNumber->setFocus();
    // On any outcome other than Done, the previous rows, file and sort stay as they were, although
    // the path field already shows the new file.
    if (outcome != JobOutcome::Done) return;
    rows_ = std::move(rows);
    loadedFile_ = s.marcFile;
    // A new load resets sort_ to its default, so the next click on a title starts the sort cycle
    // over.
    sort_ = LabelSort{};
    // Writes s.startNumber back into the field, which then shows any change LoadLabels made to it.
    if (s.renumber) edtStartNumber->setText(ToQ(s.startNumber));
    ShowRows();
  });
}

void SpineLabelPage::ShowRows() {
  // Every cell item is recreated from rows_, so the grid holds no state of its own; the titles are
  // refreshed to show the current sort_.
  grdLabels->setRowCount(static_cast<int>(rows_.size()));
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r)
    for (int c = 0; c < kLabelColumns; ++c)
      grdLabels->setItem(r, c, new QTableWidgetItem(ToQ(LabelValue(rows_[r], static_cast<LabelColumn>(c)))));
  for (int c = 0; c < kLabelColumns; ++c)
    grdLabels->horizontalHeaderItem(c)->setText(ToQ(LabelColumnCaption(c, sort_)));
}

void SpineLabelPage::SortBy(int column) {
  // Clicks on an empty grid neither sort the rows nor advance sort_.
  if (rows_.empty()) return;
  sort_ = NextLabelSort(sort_, column);
  SortLabels(rows_, sort_);
  ShowRows();
}

void SpineLabelPage::Print() {
  if (rows_.empty()) return;
  // exec blocks until the window closes, so rows_ stays alive for the whole life of the window;
  // the window's jobs run through this page's RunGuarded.
  LabelReportWindow window(
      rows_, loadedFile_, env_.ctx, [this](const std::function<void()>& job) { RunGuarded(job); }, this);
  window.exec();
}

}  // namespace lumarin
