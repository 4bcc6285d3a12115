/*
 * Builds the EXCEL-to-MARC page: a source file row, a three-column mapping grid, first-row and
 * encoding options, the cataloguing organisation, an output row and help text. Choosing a source
 * fills the grid from ProposeSheetMappings, and only the spec column can be edited, through
 * SpecCellDelegate. Start gathers the state of every widget into SheetToMarcSettings and passes it
 * to RunSheetToMarc. Both jobs run inside RunGuarded against a fresh FileWorkbookStore, and
 * KeptSettings restores the widgets under two separate settings groups.
 */
#include "app/pages/sheet_to_marc_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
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
#include "features/sheet_to_marc.h"
#include "sheet/workbook_files.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(SheetToMarcPage, "EXCEL转MARC")

namespace {

const char kHelp[] =
    "\n　　1、\"打开...\"指定EXCEL文件，表格中列出它的各列和第一行的列名，并按列名建议对应的MARC字段；\n"
    "　　2、在\"对应MARC字段\"一列中修改或填写字段（如200a：200字段的a子字段；300：整个300字段），"
    "书名字段200a必须指定；\n"
    "　　3、\"存为...\"指定输出的MARC文件；\n"
    "　　4、\"开  始\"。\n\n"
    "　　记录中没有的001、100、101和801字段自动生成：001按行的顺序编号，100由数据生成，"
    "101为中文\"chi\"，801的编目机构取自本页的\"编目机构\"。\n"
    "　　输出编码默认为GBK；选UTF-8时记录写成UTF-8，100字段$a第26-29位为\"50\"。"
    "写成GBK时，单元格中有GBK没有的字符（如生僻字）就不写出文件，并说明在哪几行。";

// Used for the column number and title cells. Clearing the editable flag leaves the spec column as
// the only one that can be typed in, and Start reads these two cells back as they stand.
QTableWidgetItem* ReadOnlyItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

SheetToMarcPage::SheetToMarcPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  auto* source = FileRow(QStringLiteral("EXCEL文件："), QStringLiteral("打开..."), &edtSource, &btnSourceOpen, this);
  auto* output = FileRow(QStringLiteral("MARC文件："), QStringLiteral("存为..."), &edtOutput, &btnOutputSave, this);
  edtSource->setObjectName("edtSource");
  edtOutput->setObjectName("edtOutput");

  // Four placeholder rows are shown before any file is opened; OpenSource replaces the row count
  // with the number of proposed mappings.
  grdMapping = new QTableWidget(4, 3, this);
  grdMapping->setObjectName("grdMapping");
  grdMapping->setHorizontalHeaderLabels(
      {QStringLiteral("列号"), QStringLiteral("列名（第一行）"), QStringLiteral("对应MARC字段")});
  // Each column is fitted from a width and, where one is given, a sample text such as 999 or 200a.
  lumarin::FitGridColumns(grdMapping, std::array<lumarin::GridColumn, 3>{{{38, "999"}, {204, nullptr}, {96, "200a"}}});
  // The placeholder items make the first two columns read-only from the start, not only after a
  // file has been opened.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 2; ++c) grdMapping->setItem(r, c, ReadOnlyItem(QString()));
  grdMapping->setItemDelegateForColumn(2, new SpecCellDelegate(grdMapping));
  lblHint = new QLabel(QStringLiteral("▲ 请编辑字段\n└──────"), this);
  lblHint->setObjectName("lblHint");
  // The hint appears only once a proposal has filled the grid.
  lblHint->setVisible(false);

  chkFirstRow = new QCheckBox(QStringLiteral("是否将第一行也转换为MARC"), this);
  chkFirstRow->setObjectName("chkFirstRow");
  auto* firstRow = new QHBoxLayout;
  firstRow->addWidget(chkFirstRow);
  firstRow->addStretch(1);
  firstRow->addWidget(new QLabel(QStringLiteral("输出编码："), this));
  radEncoding = new QButtonGroup(this);
  auto* gbk = new QRadioButton(QStringLiteral("GBK"), this);
  auto* utf8 = new QRadioButton(QStringLiteral("UTF-8"), this);
  gbk->setObjectName("radEncodingGbk");
  utf8->setObjectName("radEncodingUtf8");
  // Start depends on these ids: it maps id 1 to UTF-8 and any other id, including no selection, to
  // GBK.
  radEncoding->addButton(gbk, 0);
  radEncoding->addButton(utf8, 1);
  gbk->setChecked(true);
  firstRow->addWidget(gbk);
  firstRow->addWidget(utf8);
  auto* orgRow = new QHBoxLayout;
  orgRow->addWidget(new QLabel(QStringLiteral("编目机构（801$b）："), this));
  edtOrganisation = new QLineEdit(this);
  edtOrganisation->setObjectName("edtOrganisation");
  orgRow->addWidget(edtOrganisation, 1);

  btnStart = new QPushButton(QStringLiteral("开  始"), this);
  btnStart->setObjectName("btnStart");
  auto* help = HelpFrame(QString::fromUtf8(kHelp), this, &memHelp);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(source);
  layout->addWidget(grdMapping, 2);
  layout->addWidget(lblHint);
  layout->addLayout(firstRow);
  layout->addLayout(orgRow);
  layout->addWidget(output);
  layout->addWidget(btnStart, 0, Qt::AlignHCenter);
  layout->addWidget(help, 1);

  connect(btnSourceOpen, &QPushButton::clicked, this, [this] {
    const QString before = edtSource->text();
    PickOpenFile(edtSource, "*.xls", kSheetFilter);
    // Only a changed path triggers a new proposal. Cancelling the dialog or picking the same file
    // leaves the edited mapping untouched.
    if (edtSource->text() != before) OpenSource(edtSource->text());
  });
  connect(btnOutputSave, &QPushButton::clicked, this,
          [this] { PickSaveFile(edtOutput, "*.iso", kMarcFilter, QStringLiteral("iso")); });
  connect(btnStart, &QPushButton::clicked, this, &SheetToMarcPage::Start);

  // The organisation's key was the first the program kept; it stays.
  (new KeptSettings(this, QStringLiteral("catalogue")))->Keep(edtOrganisation, QStringLiteral("organisation"));
  // The remaining widgets, the mapping grid among them, are restored under this page's own group.
  auto* kept = new KeptSettings(this, QStringLiteral("sheetToMarc"));
  kept->Keep(edtSource, QStringLiteral("source"));
  kept->Keep(grdMapping, QStringLiteral("mapping"));
  kept->Keep(chkFirstRow, QStringLiteral("firstRow"));
  kept->Keep(radEncoding, QStringLiteral("encoding"));
  kept->Keep(edtOutput, QStringLiteral("output"));
}

void SheetToMarcPage::OpenSource(const QString& path) {
  edtSource->setText(path);
  RunGuarded([&] {
    lumarin::FileWorkbookStore store;
    std::vector<lumarin::SheetColumnMapping> mappings;
    // When ProposeSheetMappings returns false, the grid, the focus and the hint are all left as
    // they were.
    if (!lumarin::ProposeSheetMappings(env_.ctx, store, PathFromQ(path), &mappings)) return;
    grdMapping->setRowCount(static_cast<int>(mappings.size()));
    for (int r = 0; r < grdMapping->rowCount(); ++r) {
      const auto& m = mappings[static_cast<size_t>(r)];
      grdMapping->setItem(r, 0, ReadOnlyItem(QString::number(m.column)));
      grdMapping->setItem(r, 1, ReadOnlyItem(ToQ(m.title)));
      grdMapping->setItem(r, 2, new QTableWidgetItem(ToQ(m.spec)));
    }
    grdMapping->setFocus();
    // The cursor lands on the first spec cell so editing can start at once; an empty proposal
    // leaves no current cell.
    if (grdMapping->rowCount() > 0) grdMapping->setCurrentCell(0, 2);
    lblHint->setVisible(true);
  });
}

void SheetToMarcPage::Start() {
  grdMapping->setCurrentItem(nullptr);  // an open editor hands its text in
  lumarin::SheetToMarcSettings s;
  s.sourceFile = PathFromQ(edtSource->text());
  s.outputFile = PathFromQ(edtOutput->text());
  s.convertFirstRow = chkFirstRow->isChecked();
  s.organisation = FromQ(edtOrganisation->text());
  s.encoding = radEncoding->checkedId() == 1 ? lumarin::TextEncoding::Utf8 : lumarin::TextEncoding::Gbk;
  // Every grid row is sent, blank specs included. The column-number text goes through toLongLong,
  // which gives 0 for text it cannot parse.
  for (int r = 0; r < grdMapping->rowCount(); ++r)
    s.mappings.push_back({CellText(grdMapping, r, 0).toLongLong(), FromQ(CellText(grdMapping, r, 1)),
                          FromQ(CellText(grdMapping, r, 2))});
  RunGuarded([&] {
    lumarin::FileWorkbookStore store;
    lumarin::SheetToMarcReport report;
    lumarin::RunSheetToMarc(env_.ctx, store, s, &report);
    // Whether the source path is cleared depends only on the report's flag; the grid and the other
    // fields keep their values.
    if (report.clearSource) edtSource->clear();
  });
}

}  // namespace lumarin
