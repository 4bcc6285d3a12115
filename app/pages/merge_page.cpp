/*
 * Builds the page that merges several MARC files into one. The user fills a list with the add,
 * remove and clear buttons and names the output file in the line edit. Start reads the list top to
 * bottom and the output path into a MergeSettings and hands it to RunMerge through RunGuarded. The
 * list and the output field are registered with KeptSettings under the "merge" group.
 */
#include "app/pages/merge_page.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/page_settings.h"
#include "app/qt_text.h"
#include "features/split_merge.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(MergePage, "合并ISO文件")

MergePage::MergePage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  lstFiles = new QTreeWidget(this);
  lstFiles->setObjectName("lstFiles");
  lstFiles->setColumnCount(1);
  lstFiles->setHeaderLabels({QStringLiteral("文件 ")});
  lstFiles->setRootIsDecorated(false);
  // ExtendedSelection lets the user select several rows, so RemoveSelected can drop them all in
  // one click.
  lstFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);

  btnAdd = new QPushButton(QStringLiteral("《 浏览加入"), this);
  btnRemove = new QPushButton(QStringLiteral("剔除选择文件 》》》"), this);
  btnClear = new QPushButton(QStringLiteral("清空"), this);
  auto* listButtons = new QVBoxLayout;
  for (QPushButton* b : {btnAdd, btnRemove, btnClear}) listButtons->addWidget(b);
  listButtons->addStretch(1);
  auto* listRow = new QHBoxLayout;
  listRow->addWidget(lstFiles, 1);
  listRow->addLayout(listButtons);

  edtOutput = new QLineEdit(this);
  edtOutput->setObjectName("edtOutput");
  btnSaveAs = new QPushButton(QStringLiteral("存为..."), this);
  auto* outputRow = new QHBoxLayout;
  outputRow->addWidget(new QLabel(QStringLiteral("合并后的MARC文件："), this));
  outputRow->addWidget(edtOutput, 1);
  outputRow->addWidget(btnSaveAs);

  btnStart = new QPushButton(QStringLiteral("开始合并"), this);
  btnStart->setObjectName("btnStart");

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("要合并的MARC文件"), this));
  layout->addLayout(listRow, 1);
  layout->addLayout(outputRow);
  layout->addWidget(btnStart, 0, Qt::AlignHCenter);

  connect(btnAdd, &QPushButton::clicked, this, [this] {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFiles allows several files to be picked at once, and all of them reach AddFiles in
    // one call.
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(ToQtFilter(kMarcFilter));
    dialog.selectFile(QStringLiteral("*.iso"));
    // Files are added only when the dialog is accepted; cancelling leaves the list as it was.
    if (dialog.exec() == QDialog::Accepted) AddFiles(dialog.selectedFiles());
  });
  connect(btnRemove, &QPushButton::clicked, this, &MergePage::RemoveSelected);
  // Clear goes straight to QTreeWidget::clear, so emptying the list needs no page method.
  connect(btnClear, &QPushButton::clicked, lstFiles, &QTreeWidget::clear);
  connect(btnSaveAs, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtOutput, "*.iso", kMarcFilter, QStringLiteral("iso")); });
  connect(btnStart, &QPushButton::clicked, this, &MergePage::Start);

  auto* kept = new KeptSettings(this, QStringLiteral("merge"));
  kept->Keep(lstFiles, QStringLiteral("files"));
  kept->Keep(edtOutput, QStringLiteral("output"));
}

void MergePage::AddFiles(const QStringList& files) {
  // Giving lstFiles as the parent appends each item as a new top-level row. Nothing filters
  // duplicates, so a file added twice is listed twice and is passed to RunMerge twice.
  for (const QString& file : files) new QTreeWidgetItem(lstFiles, QStringList{file});
  lstFiles->resizeColumnToContents(0);
}

// Deleting a QTreeWidgetItem also takes it out of its tree, so the selected rows disappear from
// the list.
void MergePage::RemoveSelected() { qDeleteAll(lstFiles->selectedItems()); }

void MergePage::Start() {
  MergeSettings s;
  // The rows are read in display order, so that order is the order in which the inputs are passed
  // to RunMerge.
  for (int i = 0; i < lstFiles->topLevelItemCount(); ++i)
    s.inputFiles.push_back(PathFromQ(lstFiles->topLevelItem(i)->text(0)));
  s.outputFile = PathFromQ(edtOutput->text());
  RunGuarded([&] { RunMerge(env_.ctx, s); });
}

}  // namespace lumarin
