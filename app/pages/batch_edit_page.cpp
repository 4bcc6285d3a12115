/*
 * Builds the batch-edit page: the source and output file rows, a four-column instruction table
 * with row and file buttons, the 905b renumbering option and the start button. The table's
 * delegate gives the operation column a drop-down list. The other columns get line editors whose
 * key presses pass through the feature's rules. Start and SaveTableTo read the table row by row
 * into the feature's structs and run the feature's calls through RunGuarded; LoadTableFrom does
 * the same in reverse. KeptSettings restores files, table and renumbering state when the page is
 * built and stores them as they change.
 */
#include "app/pages/batch_edit_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/grid_columns.h"
#include "app/page_settings.h"
#include "app/qt_shell.h"
#include "app/qt_text.h"
#include "core/context.h"
#include "core/shell.h"
#include "features/batch_edit.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(BatchEditPage, "对MARC文件批量修改")

namespace {

// The order matches the cell order of the row structs built in SaveTableTo and Start, and of the
// cells array in LoadTableFrom.
enum Column { kField = 0, kOperation = 1, kIndicators = 2, kContent = 3 };

// Rebuilt on each call, in the order EditOperationNames gives. Index 3 is compared against
// elsewhere as the "改字段号" operation.
QStringList OperationItems() {
  QStringList items;
  for (const std::string& op : EditOperationNames()) items << ToQ(op);
  return items;
}

// Keys typed into a cell editor: each character goes through the column's
// rule; "\" may type "■" instead.
class CellKeys : public QObject {
 public:
  CellKeys(QLineEdit* editor, int column, QString rowField, QString rowOperation)
      : QObject(editor), editor_(editor), column_(column), field_(rowField), operation_(rowOperation) {
    editor->installEventFilter(this);
  }

 protected:
  // Returning true swallows the key. Ctrl combinations pass so that copy and paste work.
  // Non-printable keys other than Backspace pass as navigation.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & Qt::ControlModifier) return false;
    const bool backspace = key->key() == Qt::Key_Backspace;
    const QString text = key->text();
    if (!backspace && (text.isEmpty() || !text[0].isPrint())) return false;  // navigation keys pass
    // Each key becomes one char for the rules: Backspace becomes '\b' and ASCII stays itself. Any
    // non-ASCII character, for example a Chinese character, becomes '\x7f'.
    const char ch = backspace ? '\b' : (text[0].unicode() < 128 ? static_cast<char>(text[0].unicode()) : '\x7f');
    switch (column_) {
      case kField:
        // The field rule sees the editor's current text and whether a selection would be replaced.
        // The key is swallowed when the rule refuses it.
        return !AcceptFieldKey(FromQ(editor_->text()), editor_->hasSelectedText(), ch);
      case kIndicators:
        // The row's operation is the one read when the editor opened. A later change in the
        // operation cell does not reach an editor that is already open.
        return !AcceptIndicatorKey(FromQ(operation_), ch);
      case kContent:
        // Only when the row's field makes BackslashTypesMark true is "\" replaced by "■";
        // otherwise the backslash is typed as it is.
        if (ch == '\\' && BackslashTypesMark(FromQ(field_))) {
          editor_->insert(QStringLiteral("■"));
          return true;
        }
        return false;
    }
    return false;
  }

 private:
  QLineEdit* editor_;
  int column_;
  QString field_, operation_;
};

// The editors of the instruction table: a drop-down list for the operation,
// a line with the column's key rules for the others.
class InstructionDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    // The operation of the same row is read for every column, because it decides whether the
    // indicator cell is editable and which rule its keys follow.
    const QString operation = index.sibling(index.row(), kOperation).data().toString();
    if (index.column() == kOperation) {
      auto* combo = new QComboBox(parent);
      combo->addItems(OperationItems());
      combo->setEditable(false);
      return combo;
    }
    // Returning no editor makes the indicators of a "改字段号" row uneditable; ShowRowOperation greys
    // the same cells.
    if (index.column() == kIndicators && operation == OperationItems()[3]) return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    // The key filter is parented to the editor and is deleted with it.
    new CellKeys(editor, index.column(), index.sibling(index.row(), kField).data().toString(), operation);
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      // findText gives -1 for an empty or unknown cell, so the drop-down opens on the first
      // operation. Committing then writes that operation into the cell.
      combo->setCurrentIndex(std::max(0, combo->findText(index.data().toString())));
      return;
    }
    // createEditor makes only combo boxes and line editors, so any editor that is not a combo box
    // is a QLineEdit.
    qobject_cast<QLineEdit*>(editor)->setText(index.data().toString());
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      model->setData(index, combo->currentText());
      return;
    }
    const QString text = qobject_cast<QLineEdit*>(editor)->text();
    // A field cell is left only with a field spec: anything else is refused
    // and the cell keeps what it held.
    if (index.column() == kField && !text.isEmpty() && !IsValidFieldCell(FromQ(text))) {
      QApplication::beep();
      return;
    }
    model->setData(index, text);
  }
};

// A cell never filled has no item and reads as an empty string.
QString CellText(QTableWidget* grid, int row, int column) {
  QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text() : QString();
}

const char* const kHelpText =
    "　　“浏览”指定要修改的原始MARC文件，“另存”指定修改后的文件，然后在表格中设置修改内容，"
    "最后点击“开始”。\n"
    "　　表格每行一项修改：“字段”填字段号（如801）或字段号加子字段代码（如210c），“操作”从下拉列表中选"
    "“增加”、“修改”、“删除”或“改字段号”，“指示符”只能填数字，“内容”填新的内容。例如：\n"
    "　　增加整个字段：字段 801，操作 增加，指示符 0，内容 ■aCN■b……\n"
    "　　增加子字段：字段 210c，操作 增加，内容 科学出版社\n"
    "　　修改子字段并改指示符：字段 101a，操作 修改，指示符 0，内容 chi\n"
    "　　删除子字段：字段 905a，操作 删除\n"
    "　　删除字段：字段 -01，操作 删除\n"
    "　　（删除时不用填指示符和内容，填了也不起作用。）\n"
    "　　“改字段号”的内容填新的3位字段号。\n"
    "　　在数据字段的“内容”里按“\\”键输入子字段标识“■”。\n"
    "　　表格内容可以“保存内容至文件”，下次“从文件载入内容”。\n"
    "　　各行按从上到下的顺序执行，几行修改同一字段时以最后一行为准。\n"
    "　　勾选“905b（登录号）……”并填写起始号，每条记录的905b按905f（复本数）重新生成登录号，"
    "完成后起始号一栏显示最后生成的登录号。";

}  // namespace

BatchEditPage::BatchEditPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  auto* files = new QGridLayout;
  edtSource = new QLineEdit(this);
  edtSource->setObjectName("edtSource");
  btnBrowse = new QPushButton(QStringLiteral("浏览..."), this);
  edtOutput = new QLineEdit(this);
  edtOutput->setObjectName("edtOutput");
  btnSaveAs = new QPushButton(QStringLiteral("另存..."), this);
  auto* outputLabel = new QLabel(QStringLiteral("修改后的文件："), this);
  outputLabel->setStyleSheet(QStringLiteral("color: blue"));
  files->addWidget(new QLabel(QStringLiteral("原始MARC文件："), this), 0, 0);
  files->addWidget(edtSource, 0, 1);
  files->addWidget(btnBrowse, 0, 2);
  files->addWidget(outputLabel, 1, 0);
  files->addWidget(edtOutput, 1, 1);
  files->addWidget(btnSaveAs, 1, 2);

  // The start row count applies only until KeptSettings restores a stored row count below.
  grdEdit = new QTableWidget(kInstructionStartRows, kInstructionColumns, this);
  grdEdit->setObjectName("grdEdit");
  QStringList headers;
  for (const std::string& h : InstructionHeaders()) headers << ToQ(h);
  grdEdit->setHorizontalHeaderLabels(headers);
  grdEdit->verticalHeader()->hide();
  grdEdit->setSortingEnabled(false);
  grdEdit->setTabKeyNavigation(true);
  // With every trigger, typing into a selected cell or moving onto it with Tab opens its editor at
  // once.
  grdEdit->setEditTriggers(QAbstractItemView::AllEditTriggers);
  grdEdit->setItemDelegate(new InstructionDelegate(grdEdit));
  FitColumns();

  btnAddRow = new QPushButton(QStringLiteral("增加一行"), this);
  btnDeleteRow = new QPushButton(QStringLiteral("删除本行"), this);
  btnSaveTable = new QPushButton(QStringLiteral("保存内容至文件"), this);
  btnLoadTable = new QPushButton(QStringLiteral("从文件载入内容"), this);
  auto* tableButtons = new QVBoxLayout;
  for (QPushButton* b : {btnAddRow, btnDeleteRow, btnSaveTable, btnLoadTable}) tableButtons->addWidget(b);
  tableButtons->addStretch(1);
  auto* tableRow = new QHBoxLayout;
  tableRow->addWidget(grdEdit, 1);
  tableRow->addLayout(tableButtons);

  chkRenumber = new QCheckBox(QStringLiteral("905b（登录号）根据给定起始号和905f（复本数）重新自动生成。"), this);
  chkRenumber->setObjectName("chkRenumber");
  lblStartNumber = new QLabel(QStringLiteral("起始号："), this);
  edtStartNumber = new QLineEdit(this);
  edtStartNumber->setObjectName("edtStartNumber");
  // The start-number widgets begin disabled. The toggled handler below enables them, including
  // when KeptSettings restores a checked box.
  lblStartNumber->setEnabled(false);
  edtStartNumber->setEnabled(false);
  auto* startRow = new QHBoxLayout;
  startRow->addSpacing(20);
  startRow->addWidget(lblStartNumber);
  startRow->addWidget(edtStartNumber);
  startRow->addStretch(1);

  btnStart = new QPushButton(QStringLiteral("开  始"), this);
  btnStart->setObjectName("btnStart");

  auto* help = HelpFrame(QString::fromUtf8(kHelpText), this, &memHelp);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(files);
  layout->addWidget(new QLabel(QStringLiteral("修改内容:"), this));
  layout->addLayout(tableRow, 2);
  layout->addWidget(chkRenumber);
  layout->addLayout(startRow);
  layout->addWidget(btnStart, 0, Qt::AlignHCenter);
  layout->addWidget(help, 1);

  connect(btnBrowse, &QPushButton::clicked, this, [this] { PickOpenFile(edtSource, "*.iso", kMarcFilter); });
  connect(btnSaveAs, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtOutput, "*.iso", kMarcFilter, QStringLiteral("iso")); });
  connect(chkRenumber, &QCheckBox::toggled, this, [this](bool on) {
    lblStartNumber->setEnabled(on);
    edtStartNumber->setEnabled(on);
  });
  connect(btnAddRow, &QPushButton::clicked, this, &BatchEditPage::AddRow);
  connect(btnDeleteRow, &QPushButton::clicked, this, &BatchEditPage::DeleteRow);
  connect(btnSaveTable, &QPushButton::clicked, this, [this] {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Qt's own question about overwriting an existing file is switched off for the table file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilter(ToQtFilter(QStringLiteral("*.*")));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      SaveTableTo(dialog.selectedFiles().first());
  });
  connect(btnLoadTable, &QPushButton::clicked, this, [this] {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(ToQtFilter(QStringLiteral("*.*")));
    dialog.selectFile(QStringLiteral("*.*"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      LoadTableFrom(dialog.selectedFiles().first());
  });
  // This also fires when a load or a restore fills an operation cell, so the indicator shading
  // follows every way the operation changes.
  connect(grdEdit, &QTableWidget::cellChanged, this, [this](int row, int column) {
    if (column == kOperation) ShowRowOperation(row);
  });
  connect(btnStart, &QPushButton::clicked, this, &BatchEditPage::Start);

  // The settings are kept only after every connection exists, so restoring runs the handlers. For
  // example, a stored renumber=true checks the box, toggled fires, and the start-number widgets
  // are enabled.
  auto* kept = new KeptSettings(this, QStringLiteral("batchEdit"));
  kept->Keep(edtSource, QStringLiteral("source"));
  kept->Keep(edtOutput, QStringLiteral("output"));
  kept->Keep(grdEdit, QStringLiteral("table"));
  kept->Keep(chkRenumber, QStringLiteral("renumber"));
  kept->Keep(edtStartNumber, QStringLiteral("startNumber"));
}

// Each width is FitColumnWidth's result, plus room for the drop-down button in the operation
// column. It is then raised to atLeast[c] where given. For example, a loaded width of 120 wins
// over a fitted 90, while 60 would not. A shorter atLeast covers only its first columns.
void BatchEditPage::FitColumns(const std::vector<int>& atLeast) {
  // Each column shows its longest ordinary content whole: a subfield spec,
  // the longest operation (with the drop-down's button), two indicators.
  const GridColumn columns[kInstructionColumns] = {{kInstructionMinWidths[0], "200a"},
                                                   {kInstructionMinWidths[1], "改字段号"},
                                                   {kInstructionMinWidths[2], "00"},
                                                   {kInstructionMinWidths[3], nullptr}};
  // The style's scroll-bar width is added as room for the drop-down button.
  const int dropDown = grdEdit->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  for (int c = 0; c < kInstructionColumns; ++c) {
    int width = FitColumnWidth(grdEdit, c, columns[c]) + (c == kOperation ? dropDown : 0);
    if (c < static_cast<int>(atLeast.size())) width = std::max(width, atLeast[c]);
    grdEdit->setColumnWidth(c, width);
  }
}

void BatchEditPage::ShowRowOperation(int row) {
  // The indicators of a "改字段号" row take no keys and show it in grey.
  const bool changeTag = CellText(grdEdit, row, kOperation) == OperationItems()[3];
  QTableWidgetItem* item = grdEdit->item(row, kIndicators);
  // An item is created even for an empty cell so that it can carry the background. Using Base for
  // other operations undoes an earlier grey.
  if (!item) {
    item = new QTableWidgetItem;
    grdEdit->setItem(row, kIndicators, item);
  }
  item->setBackground(changeTag ? palette().brush(QPalette::Button) : palette().brush(QPalette::Base));
}

// Appends an empty row. The model's rowsInserted signal makes KeptSettings store the table again.
void BatchEditPage::AddRow() { grdEdit->insertRow(grdEdit->rowCount()); }

void BatchEditPage::DeleteRow() {
  const int row = grdEdit->currentRow();
  // Nothing happens with no current row.
  if (row < 0) return;
  // The last remaining row is emptied instead of removed, so the table never drops to zero rows.
  // ShowRowOperation then resets the shading of the now empty operation.
  if (grdEdit->rowCount() > 1) {
    grdEdit->removeRow(row);
    return;
  }
  for (int c = 0; c < kInstructionColumns; ++c) delete grdEdit->takeItem(row, c);
  ShowRowOperation(row);
}

void BatchEditPage::SaveTableTo(const QString& path) {
  InstructionTable table;
  for (int r = 0; r < grdEdit->rowCount(); ++r)
    table.rows.push_back({FromQ(CellText(grdEdit, r, kField)), FromQ(CellText(grdEdit, r, kOperation)),
                          FromQ(CellText(grdEdit, r, kIndicators)), FromQ(CellText(grdEdit, r, kContent))});
  // Column widths are saved with the rows; LoadTableFrom passes them back to FitColumns as
  // minimums.
  for (int c = 0; c < kInstructionColumns; ++c) table.widths.push_back(grdEdit->columnWidth(c));
  RunGuarded([&] { SaveInstructionTable(PathFromQ(path), table); });
}

void BatchEditPage::LoadTableFrom(const QString& path) {
  // A path that does not exist is ignored without a message.
  if (!QFile::exists(path)) return;
  RunGuarded([&] {
    InstructionTable table;
    std::string error;
    // A file that fails to load is reported as information and leaves the table untouched, because
    // the table is cleared only after a successful load.
    if (!LoadInstructionTable(PathFromQ(path), &table, &error)) {
      env_.ctx.shell.ShowMessage(MessageStyle::Information, error);
      return;
    }
    // clearContents deletes the items. Empty strings from the file get no item, which reads the
    // same through CellText.
    grdEdit->clearContents();
    grdEdit->setRowCount(static_cast<int>(table.rows.size()));
    for (int r = 0; r < grdEdit->rowCount(); ++r) {
      const EditInstruction& row = table.rows[r];
      const std::string* cells[] = {&row.field, &row.operation, &row.indicators, &row.content};
      for (int c = 0; c < kInstructionColumns; ++c)
        if (!cells[c]->empty()) grdEdit->setItem(r, c, new QTableWidgetItem(ToQ(*cells[c])));
      ShowRowOperation(r);
    }
    FitColumns(table.widths);
  });
}

void BatchEditPage::Start() {
  BatchEditSettings s;
  s.sourceFile = PathFromQ(edtSource->text());
  s.outputFile = PathFromQ(edtOutput->text());
  // The instruction rows are read from the table here, before the run, in the same column order as
  // SaveTableTo.
  for (int r = 0; r < grdEdit->rowCount(); ++r)
    s.rows.push_back({FromQ(CellText(grdEdit, r, kField)), FromQ(CellText(grdEdit, r, kOperation)),
                      FromQ(CellText(grdEdit, r, kIndicators)), FromQ(CellText(grdEdit, r, kContent))});
  s.renumber = chkRenumber->isChecked();
  s.startNumber = FromQ(edtStartNumber->text());
  RunGuarded([&] {
    BatchEditReport report;
    RunBatchEdit(env_.ctx, s, &report);
    // These lines run only if RunBatchEdit returns normally; an exception skips them and goes to
    // RunGuarded's error display.
    if (report.clearSourceFile) edtSource->clear();
    if (report.focusStartNumber) edtStartNumber->setFocus();
    // With renumbering on, the start-number field is refilled from s.startNumber, which the help
    // text describes as the last number generated.
    if (s.renumber) edtStartNumber->setText(ToQ(s.startNumber));
  });
}

}  // namespace lumarin
