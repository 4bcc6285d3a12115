// The page "EXCEL转MARC" driven in the real window.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/pages/sheet_to_marc_page.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "gui_support.h"
#include "sheet/workbook_files.h"
#include "support/workbook_rows.h"

using namespace lumarin;

// Each slot builds its own TestWindow, so no test sees another test's workbook, settings or
// window.
class TestSheetToMarcPage : public QObject {
  Q_OBJECT

  SheetToMarcPage* Open(TestWindow& w) {
    // Open goes to the page through the navigation item and then looks the page up by the same
    // caption. The qobject_cast returns null if that page is not a SheetToMarcPage, which the
    // first test checks.
    w.window->Navigate(w.window->NavItem(QStringLiteral("EXCEL转MARC")));
    return qobject_cast<SheetToMarcPage*>(w.window->Page(QStringLiteral("EXCEL转MARC")));
  }
  static QString Q(const std::string& path) { return QString::fromStdString(path); }

 private slots:
  void openingProposesFieldsFromTheFirstRow() {
    TestWindow w;
    SheetToMarcPage* page = Open(w);
    QVERIFY(page);
    // Before any workbook is opened, the mapping grid has 4 rows and its column 1 is 204 pixels
    // wide.
    QCOMPARE(page->grdMapping->rowCount(), 4);
    QCOMPARE(page->grdMapping->columnWidth(1), 204);
    ModalWatcher watcher;
    // A missing workbook gives one message box that quotes the full path, and the hint label stays
    // hidden.
    page->OpenSource(Q(w.dir.File("none.xlsx")));
    QCOMPARE(watcher.Texts().last(), QStringLiteral("找不到'") + Q(w.dir.File("none.xlsx")) +
                                         QStringLiteral("'文件，请确定该文件是否存在？！"));
    QVERIFY(!page->lblHint->isVisible());
    // The header row has five columns. The suggested specs follow the column names: ISBN becomes
    // 010a, 书名 200a, 作者 200f and 定价 010d. The fifth name, 备注, gets no spec, so row 4 shows its
    // name but an empty field cell.
    lumarin::WriteWorkbookRows(w.dir.File("books.xlsx"),
                               {{"ISBN", "书名", "作者", "定价", "备注"}, {"7500637721", "T", "A", "25", ""}});
    page->OpenSource(Q(w.dir.File("books.xlsx")));
    // The count is still 1, so loading a valid workbook adds no box of its own.
    QCOMPARE(watcher.seen().size(), 1);
    QCOMPARE(page->grdMapping->rowCount(), 5);
    const QStringList specs = {"010a", "200a", "200f", "010d", ""};
    for (int r = 0; r < 5; ++r) {
      QCOMPARE(page->grdMapping->item(r, 0)->text(), QString::number(r + 1));
      QCOMPARE(page->grdMapping->item(r, 2)->text(), specs[r]);
      QVERIFY(!(page->grdMapping->item(r, 0)->flags() & Qt::ItemIsEditable));
    }
    QCOMPARE(page->grdMapping->item(4, 1)->text(), QStringLiteral("备注"));
    // After loading, the spec column (column 2) is the current column.
    QCOMPARE(page->grdMapping->currentColumn(), 2);
    QVERIFY(page->lblHint->isVisibleTo(page));
  }

  void convertsWithTheSuggestionAndCountsBlankRows() {
    TestWindow w;
    SheetToMarcPage* page = Open(w);
    page->edtOrganisation->setText(QStringLiteral("某馆"));
    // There are three data rows. The row {"", ""} is blank and is skipped. The row {"", "U"} still
    // counts, which gives "共2条记录" and "跳过了1个空行".
    lumarin::WriteWorkbookRows(w.dir.File("books.xlsx"), {{"ISBN", "书名"}, {"7500637721", "T"}, {"", ""}, {"", "U"}});
    page->OpenSource(Q(w.dir.File("books.xlsx")));
    page->edtOutput->setText(Q(w.dir.File("out.iso")));
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    // Starting shows exactly two boxes: first a warning that names the suggested fields still
    // unmapped, then the summary.
    QCOMPARE(watcher.seen().size(), 2);
    // 010a and 200a are mapped: only the other suggested fields are named.
    QCOMPARE(watcher.Texts()[0], QStringLiteral("建议指定：出版社   (210c)、\n          作者     (200f)、\n"
                                                "          单价     (010d)、\n          出版日期 (210d)、\n"
                                                "          著作语种 (101a) "));
    QCOMPARE(watcher.seen()[0].icon, 2);  // QMessageBox::Warning
    QVERIFY(watcher.Texts()[1].contains(QStringLiteral("共2条记录")));
    QVERIFY(watcher.Texts()[1].contains(QStringLiteral("跳过了1个空行")));
    const std::string out = ReadFile(w.dir.File("out.iso"));
    // The 10-digit ISBN 7500637721 is written in hyphenated form, and the organisation is stored
    // GBK-encoded.
    QVERIFY(out.find("7-5006-3772-1") != std::string::npos);
    QVERIFY(out.find(Gbk("某馆")) != std::string::npos);
    QVERIFY(w.window->shell().IsIdle());
    // The organisation is kept for the next start.
    w.Restart();
    QCOMPARE(Open(w)->edtOrganisation->text(), QStringLiteral("某馆"));
  }

  void inputsAreCheckedInPageOrder() {
    TestWindow w;
    SheetToMarcPage* page = Open(w);
    ModalWatcher watcher;
    // The source box holds a file that does not exist. The first check reports a missing source
    // and empties the box.
    page->edtSource->setText(Q(w.dir.File("none.xlsx")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定原始EXCEL文件。"));
    QVERIFY(page->edtSource->text().isEmpty());
    // This workbook has no 书名 column, so once source and output are given, the title check on 200a
    // is the next one to fail.
    lumarin::WriteWorkbookRows(w.dir.File("books.xlsx"), {{"ISBN", "备注"}, {"1", "x"}});
    page->OpenSource(Q(w.dir.File("books.xlsx")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定要输出的文件名及路径！"));
    page->edtOutput->setText(Q(w.dir.File("out.iso")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("必需指定书名字段200a！"));
    QCOMPARE(watcher.seen().size(), 3);
    // All three refusals happen before any output is written, so out.iso is never created.
    QVERIFY(!QFile::exists(Q(w.dir.File("out.iso"))));
  }
};

LUMARIN_GUI_TEST_MAIN(TestSheetToMarcPage)
#include "test_sheet_to_marc_page.moc"
