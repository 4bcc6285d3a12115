/*
 * Builds the ISBN conversion page from two group boxes: a spreadsheet panel above, which takes the
 * spare height, and a text-file panel below. Their target paths, the mark option and both form
 * choices are kept in settings under "isbnConvert". For a spreadsheet, "浏览..." picks a workbook
 * and LoadWorkbook loads its sheet into xlsModel. The user then points the table's current cell,
 * or a clicked column title, at the ISBN column. StartSheetConversion hands that column, the paths
 * and the form to RunIsbnSheetConversion, which writes into the model's grid. The text panel
 * gathers two paths and a form for RunIsbnTextConversion. Each engine call runs inside RunGuarded.
 */
#include "app/pages/isbn_convert_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/page_settings.h"
#include "app/pages/sheet_grid_model.h"
#include "app/qt_text.h"
#include "core/context.h"
#include "core/shell.h"
#include "features/isbn_convert.h"
#include "features/isbn_sheet_convert.h"
#include "features/workbook_job.h"
#include "sheet/workbook_files.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(IsbnConvertPage, "对ISBN列格式进行转换")

namespace {

// The three target forms, in item order (IsbnTargetForm), from row `row`
// of column 0 on; the panel's start button at the right of the last, so
// that the table above keeps its rows at the window's first size.
QButtonGroup* AddFormChoice(QWidget* owner, QGridLayout* layout, int row, QPushButton* start,
                            const QString& objectName) {
  // Parented to the panel so that it is destroyed with it, although it is not a widget.
  auto* group = new QButtonGroup(owner);
  group->setObjectName(objectName);
  const QString items[] = {QStringLiteral("转换为ISBN/ISSN带\"-\"格式（例：7-5006-3772-1）"),
                           QStringLiteral("转换为ISBN（10位）/ISSN（8位）"), QStringLiteral("转换为13位EAN条形码")};
  // Button ids equal the item index, 0 to 2. The start handlers map 1 to Plain, 2 to Ean13 and
  // every other id to Hyphenated.
  for (int i = 0; i < 3; ++i) {
    auto* button = new QRadioButton(items[i], owner);
    group->addButton(button, i);
    layout->addWidget(button, row + i, 0);
  }
  // A fresh page starts on the hyphenated form, id 0, so checkedId has a checked button to report.
  group->button(0)->setChecked(true);
  layout->addWidget(start, row + 2, 1, Qt::AlignRight | Qt::AlignBottom);
  // Column 0 takes the spare width, which pushes the start button in column 1 to the right edge.
  layout->setColumnStretch(0, 1);
  layout->setVerticalSpacing(2);
  return group;
}

}  // namespace

IsbnConvertPage::IsbnConvertPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  auto* layout = new QVBoxLayout(this);
  // Stretch 1 gives the spreadsheet panel, and so its table, every extra pixel of height. The text
  // panel keeps its natural height.
  layout->addWidget(BuildSheetPanel(), 1);
  layout->addWidget(BuildTextPanel());

  // The workbook itself is loaded by "浏览..." only: its table is the page's.
  auto* kept = new KeptSettings(this, QStringLiteral("isbnConvert"));
  kept->Keep(edtXlsTarget, QStringLiteral("sheetTarget"));
  kept->Keep(chkXlsMark, QStringLiteral("sheetMark"));
  kept->Keep(radXlsForm, QStringLiteral("sheetForm"));
  kept->Keep(edtTxtSource, QStringLiteral("textSource"));
  kept->Keep(edtTxtTarget, QStringLiteral("textTarget"));
  kept->Keep(radTxtForm, QStringLiteral("textForm"));
}

QGroupBox* IsbnConvertPage::BuildTextPanel() {
  auto* panel = new QGroupBox(QStringLiteral("对ISBN文件进行格式转换："), this);
  panel->setObjectName("grpTxt");
  edtTxtSource = new QLineEdit(panel);
  edtTxtSource->setObjectName("edtTxtSource");
  btnTxtBrowse = new QPushButton(QStringLiteral("浏览..."), panel);
  btnTxtBrowse->setObjectName("btnTxtBrowse");
  edtTxtTarget = new QLineEdit(panel);
  edtTxtTarget->setObjectName("edtTxtTarget");
  btnTxtSaveAs = new QPushButton(QStringLiteral("存为..."), panel);
  btnTxtSaveAs->setObjectName("btnTxtSaveAs");

  auto* files = new QGridLayout;
  files->addWidget(new QLabel(QStringLiteral("原始ISBN文件："), panel), 0, 0);
  files->addWidget(edtTxtSource, 0, 1);
  files->addWidget(btnTxtBrowse, 0, 2);
  files->addWidget(new QLabel(QStringLiteral("转换后ISBN文件："), panel), 1, 0);
  files->addWidget(edtTxtTarget, 1, 1);
  files->addWidget(btnTxtSaveAs, 1, 2);

  btnTxtStart = new QPushButton(QStringLiteral("开  始"), panel);
  btnTxtStart->setObjectName("btnTxtStart");
  auto* forms = new QGridLayout;
  // Radio rows 0 to 2 of this grid, with the text panel's start button beside row 2.
  radTxtForm = AddFormChoice(panel, forms, 0, btnTxtStart, QStringLiteral("radTxtForm"));

  auto* column = new QVBoxLayout(panel);
  column->addLayout(files);
  column->addLayout(forms);

  // The open box starts on "*.txt" and writes the chosen path straight into the source edit.
  connect(btnTxtBrowse, &QPushButton::clicked, this, [this] { PickOpenFile(edtTxtSource, "*.txt", kTextFilter); });
  connect(btnTxtSaveAs, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtTxtTarget, "*.txt", kTextFilter, QStringLiteral("txt")); });
  connect(btnTxtStart, &QPushButton::clicked, this, &IsbnConvertPage::StartTextConversion);
  return panel;
}

QGroupBox* IsbnConvertPage::BuildSheetPanel() {
  auto* panel = new QGroupBox(QStringLiteral("对EXCEL文件的ISBN列进行格式转换："), this);
  panel->setObjectName("grpXls");
  edtXlsSource = new QLineEdit(panel);
  edtXlsSource->setObjectName("edtXlsSource");
  btnXlsBrowse = new QPushButton(QStringLiteral("浏览..."), panel);
  btnXlsBrowse->setObjectName("btnXlsBrowse");
  auto* source = new QHBoxLayout;
  source->addWidget(new QLabel(QStringLiteral("请选择EXCEL文件："), panel));
  source->addWidget(edtXlsSource, 1);
  source->addWidget(btnXlsBrowse);

  auto* frame = new QGroupBox(QStringLiteral("请将表格焦点指向ISBN所在的列："), panel);
  frame->setObjectName("grpXlsTable");
  xlsModel = new SheetGridModel(this);
  // An empty 5 by 5 grid before any workbook, so that the view shows cells and index(0, 0) below
  // is valid.
  xlsModel->SetGrid(lumarin::SheetGrid(5, 5));
  grdXls = new QTableView(frame);
  grdXls->setObjectName("grdXls");
  grdXls->setModel(xlsModel);
  grdXls->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdXls->setSelectionMode(QAbstractItemView::SingleSelection);
  // The default ISBN column is column 0, until the user moves the current cell.
  grdXls->setCurrentIndex(xlsModel->index(0, 0));
  // Rows as high as the text needs, so that the table shows several of them
  // at the window's first size.
  grdXls->verticalHeader()->setDefaultSectionSize(grdXls->fontMetrics().height() + 6);
  // A click on a column's title chooses the column: the current cell moves
  // into it (the table selects single cells, so the view itself would not).
  connect(grdXls->horizontalHeader(), &QHeaderView::sectionPressed, this, [this](int column) {
    // Recorded even when the table has no rows. StartSheetConversion falls back to this column
    // when there is no valid current cell.
    headerColumn_ = column;
    if (xlsModel->rowCount() == 0) return;
    // The row of the current cell is kept, or row 0 when there is none. For example, with (3, 1)
    // current, a click on the title of column 4 makes (3, 4) current.
    const int row = grdXls->currentIndex().isValid() ? grdXls->currentIndex().row() : 0;
    grdXls->setCurrentIndex(xlsModel->index(row, column));
  });
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(4, 4, 4, 4);
  frameLayout->addWidget(grdXls);

  edtXlsTarget = new QLineEdit(panel);
  edtXlsTarget->setObjectName("edtXlsTarget");
  btnXlsSaveAs = new QPushButton(QStringLiteral("存为..."), panel);
  btnXlsSaveAs->setObjectName("btnXlsSaveAs");
  auto* target = new QHBoxLayout;
  target->addWidget(new QLabel(QStringLiteral("转换后EXCEL文件："), panel));
  target->addWidget(edtXlsTarget, 1);
  target->addWidget(btnXlsSaveAs);
  chkXlsMark = new QCheckBox(QStringLiteral("在原文件上增加字段标记并保存"), panel);
  chkXlsMark->setObjectName("chkXlsMark");

  btnXlsStart = new QPushButton(QStringLiteral("开  始"), panel);
  btnXlsStart->setObjectName("btnXlsStart");
  auto* forms = new QGridLayout;
  forms->addWidget(chkXlsMark, 0, 0);
  radXlsForm = AddFormChoice(panel, forms, 1, btnXlsStart, QStringLiteral("radXlsForm"));

  auto* column = new QVBoxLayout(panel);
  column->addLayout(source);
  column->addWidget(frame, 1);
  column->addLayout(target);
  column->addLayout(forms);

  connect(btnXlsBrowse, &QPushButton::clicked, this, [this] {
    // A throwaway edit receives the picked path, so edtXlsSource changes only through
    // LoadWorkbook. When the throwaway edit stays empty, nothing is loaded.
    QLineEdit picked;
    PickOpenFile(&picked, "*.xls", kSheetFilter);
    if (!picked.text().isEmpty()) LoadWorkbook(picked.text());
  });
  connect(btnXlsSaveAs, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtXlsTarget, "*.xlsx", kSheetSaveFilter, QStringLiteral("xlsx")); });
  connect(btnXlsStart, &QPushButton::clicked, this, &IsbnConvertPage::StartSheetConversion);
  return panel;
}

void IsbnConvertPage::LoadWorkbook(const QString& path) {
  // The path is shown even when the load below fails.
  edtXlsSource->setText(path);
  lumarin::FileWorkbookStore store;
  // For a file the store does not find, the loader still runs, but into a grid that is thrown
  // away. Whatever it reports or raises goes through RunGuarded, while the shown table and
  // headerColumn_ stay as they were.
  if (!store.Exists(PathFromQ(path))) {
    RunGuarded([&] {
      lumarin::SheetGrid untouched;
      lumarin::LoadIsbnSheet(env_.ctx, store, PathFromQ(path), &untouched);
    });
    return;
  }
  // Emptied before loading, so a failed load leaves an empty table rather than the previous
  // workbook's rows. The remembered column goes back to 0.
  xlsModel->SetGrid(lumarin::SheetGrid());
  headerColumn_ = 0;
  RunGuarded([&] {
    lumarin::SheetGrid table;
    // Only a Done outcome replaces the model's grid.
    if (lumarin::LoadIsbnSheet(env_.ctx, store, PathFromQ(path), &table) == JobOutcome::Done)
      xlsModel->SetGrid(std::move(table));
  });
  // A current cell is set only when the loaded grid has at least one cell.
  if (xlsModel->rowCount() > 0 && xlsModel->columnCount() > 0) grdXls->setCurrentIndex(xlsModel->index(0, 0));
}

void IsbnConvertPage::StartSheetConversion() {
  lumarin::IsbnSheetConvertSettings settings;
  settings.sourceBook = PathFromQ(edtXlsSource->text());
  settings.targetBook = PathFromQ(edtXlsTarget->text());
  settings.markSource = chkXlsMark->isChecked();
  // Id 1 maps to Plain and id 2 to Ean13. Any other id, including -1 when nothing is checked,
  // gives Hyphenated.
  const int item = radXlsForm->checkedId();
  settings.form = item == 1 ? IsbnTargetForm::Plain : item == 2 ? IsbnTargetForm::Ean13 : IsbnTargetForm::Hyphenated;
  // The current cell's column is used, or the last clicked column title when the table has no
  // valid current cell.
  const int column = grdXls->currentIndex().isValid() ? grdXls->currentIndex().column() : headerColumn_;
  lumarin::FileWorkbookStore store;
  lumarin::IsbnSheetConvertReport report;
  RunGuarded([&] {
    // The questions come only for a table the engine will convert.
    const lumarin::SheetGrid& table = xlsModel->grid();
    bool hasHeader = false;
    // A header means any non-empty cell in row 0. A table with no rows, or with a blank first row,
    // such as the initial 5 by 5 grid, skips the replace questions.
    for (int64_t c = 0; table.rowCount() > 0 && c < table.columnCount(); ++c) hasHeader |= !table.at(0, c).empty();
    if (hasHeader) {
      bool replace = false;
      // A false answer ends the lambda before the conversion runs. The source book is asked about
      // only when it is to be marked, and the target only when a path was given. Both questions
      // share one replace flag.
      if (settings.markSource && !lumarin::MayReplaceSaveTarget(env_.ctx.shell, store, settings.sourceBook, &replace))
        return;
      if (!settings.targetBook.empty() &&
          !lumarin::MayReplaceSaveTarget(env_.ctx.shell, store, settings.targetBook, &replace))
        return;
      settings.replaceRedirected = true;  // asked, or nothing to replace
    }
    // The engine writes into the model's own grid, and the model is not notified of this, hence
    // the Refresh that follows.
    lumarin::RunIsbnSheetConversion(env_.ctx, store, settings, &xlsModel->grid(), column, &report);
  });
  // The table shows its new column (also when saving failed afterwards),
  // with the last row of it current, as the run left it.
  xlsModel->Refresh();
  // A negative resultColumn means no column was made. The view then goes back to row 0 of the
  // column used, if the table still has that column.
  if (report.resultColumn >= 0 && xlsModel->rowCount() > 0)
    grdXls->setCurrentIndex(xlsModel->index(xlsModel->rowCount() - 1, static_cast<int>(report.resultColumn)));
  else if (xlsModel->rowCount() > 0 && xlsModel->columnCount() > column)
    grdXls->setCurrentIndex(xlsModel->index(0, column));
}

void IsbnConvertPage::StartTextConversion() {
  IsbnTextConvertSettings settings;
  settings.sourceFile = PathFromQ(edtTxtSource->text());
  settings.targetFile = PathFromQ(edtTxtTarget->text());
  const int item = radTxtForm->checkedId();
  // Uses the same id-to-form mapping as the spreadsheet panel.
  settings.form = item == 1 ? IsbnTargetForm::Plain : item == 2 ? IsbnTargetForm::Ean13 : IsbnTargetForm::Hyphenated;
  RunGuarded([&] {
    IsbnTextConvertReport report;
    RunIsbnTextConversion(env_.ctx, settings, &report);
    // The source edit is cleared only when the engine's report asks for it.
    if (report.clearSourceFile) edtTxtSource->clear();
  });
}

}  // namespace lumarin
