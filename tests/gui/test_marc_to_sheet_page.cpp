// The page "MARC转EXCEL" driven in the real window.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/pages/marc_to_sheet_page.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "gui_support.h"
#include "sheet/workbook_files.h"
#include "support/marc_builder.h"

using namespace lumarin;

class TestMarcToSheetPage : public QObject {
  Q_OBJECT

  MarcToSheetPage* Open(TestWindow& w) {
    // Navigation by the caption comes before the lookup by the same caption; qobject_cast yields
    // null if the widget under that caption is not a MarcToSheetPage, which the first test checks
    // with QVERIFY.
    w.window->Navigate(w.window->NavItem(QStringLiteral("MARC转EXCEL")));
    return qobject_cast<MarcToSheetPage*>(w.window->Page(QStringLiteral("MARC转EXCEL")));
  }
  static QString Q(const std::string& path) { return QString::fromStdString(path); }
  // QTableWidget takes ownership of the new item and deletes any item already in that cell, so
  // calling Set twice on one cell does not leak.
  static void Set(QTableWidget* grid, int row, int column, const QString& text) {
    grid->setItem(row, column, new QTableWidgetItem(text));
  }

 private slots:
  // The start button is clicked four times, each time with exactly one input wrong, so the
  // sequence of messages proves the order of the checks: the source file exists, the output name
  // is not blank, the source is not empty, and at least one mapping row has a spec.
  void startsWithTheMappingGridAndChecksInputsInPageOrder() {
    TestWindow w;
    MarcToSheetPage* page = Open(w);
    QVERIFY(page);
    QCOMPARE(page->grdMapping->rowCount(), 7);
    QCOMPARE(page->grdMapping->horizontalHeaderItem(0)->text(), QStringLiteral("输出的MARC字段"));
    QCOMPARE(page->grdMapping->horizontalHeaderItem(1)->text(), QStringLiteral("对应的EXCEL表头名称"));
    QVERIFY(page->memHelp->isReadOnly());
    QVERIFY(page->memHelp->toPlainText().contains(QStringLiteral("010a")));
    ModalWatcher watcher;
    // A path to a file that does not exist is refused, and the page empties the box, as checked
    // below.
    page->edtSource->setText(Q(w.dir.File("missing.iso")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定原始MARC文件。"));
    QVERIFY(page->edtSource->text().isEmpty());
    WriteFile(w.dir.File("empty.iso"), "");
    page->edtSource->setText(Q(w.dir.File("empty.iso")));
    // The output name is only spaces while the source is an empty file, so the blank-output
    // message proves that check runs before the empty-source check.
    page->edtOutput->setText(QStringLiteral("   "));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定要输出的文件名及路径！"));
    page->edtOutput->setText(Q(w.dir.File("out.xlsx")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("原始MARC文件为空！"));
    // One record holding field 200 with subfield a, followed by CR LF.
    WriteFile(w.dir.File("one.iso"), MakeRecord({{"200", "  " + Sf('a', "T")}}) + "\r\n");
    page->edtSource->setText(Q(w.dir.File("one.iso")));
    // The next message shows that a row holding only a name does not count as a mapping.
    Set(page->grdMapping, 2, 1, QStringLiteral("书名"));  // a name without a spec takes no column
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请设置要输出的MARC字段，和对应在EXCEL表格中的表头名称！"));
    QCOMPARE(page->grdMapping->currentRow(), 0);
    // One message per click, and no output file was written by any of the refused runs.
    QCOMPARE(watcher.seen().size(), 4);
    QVERIFY(!QFile::exists(Q(w.dir.File("out.xlsx"))));
    QVERIFY(w.window->shell().IsIdle());
  }

  // Record one has 010a, a GBK 200a and 200f, and record two has only 200a; the mapping sets 200a
  // to 书名 in row 0 and 010a without a name in row 3, with the rows between left empty.
  void writesOneRowPerRecordUnderTheNames() {
    TestWindow w;
    MarcToSheetPage* page = Open(w);
    WriteFile(w.dir.File("in.iso"), MakeRecord({{"010", "  " + Sf('a', "7-5006-3772-1")},
                                                {"200", "1 " + Sf('a', Gbk("书")) + Sf('f', "A")}}) +
                                        "\r\n" + MakeRecord({{"200", "1 " + Sf('a', "B")}}) + "\r\n");
    page->edtSource->setText(Q(w.dir.File("in.iso")));
    page->edtOutput->setText(Q(w.dir.File("out.xlsx")));
    Set(page->grdMapping, 0, 0, QStringLiteral("200a"));
    Set(page->grdMapping, 0, 1, QStringLiteral("书名"));
    Set(page->grdMapping, 3, 0, QStringLiteral("010a"));
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.seen().size(), 1);
    // The completion message ends with the record count, here 共2条.
    QVERIFY(watcher.Texts().last().endsWith(QStringLiteral("共2条")));
    lumarin::FileWorkbookStore store;
    lumarin::SheetGrid grid = lumarin::LoadSheetToGrid(store, w.dir.File("out.xlsx"));
    // There is one header row plus one row per record, giving 3. There are two columns, one per
    // row with a spec, taken in grid order (row 0 before row 3), so the unmapped 200f is absent.
    // The nameless 010a gets an empty header. Cell text reads back as GBK bytes.
    QCOMPARE(grid.rowCount(), 3);
    QCOMPARE(grid.columnCount(), 2);
    QCOMPARE(grid.at(0, 0), Gbk("书名"));
    QCOMPARE(grid.at(0, 1), std::string());
    QCOMPARE(grid.at(1, 0), Gbk("书"));
    QCOMPARE(grid.at(1, 1), std::string("7-5006-3772-1"));
    QCOMPARE(grid.at(2, 0), std::string("B"));
    QVERIFY(w.window->shell().IsIdle());
  }

  void theMappingSavesAndLoads() {
    TestWindow w;
    MarcToSheetPage* page = Open(w);
    Set(page->grdMapping, 0, 0, QStringLiteral("010a"));
    Set(page->grdMapping, 0, 1, QStringLiteral("ISBN"));
    page->SaveMappingTo(Q(w.dir.File("map.txt")));
    // The expected bytes show the format. The first line, "2,8", gives the column count and the
    // row count including the header row (7 grid rows + 1). Each "cw" line gives a column width.
    // Each cell then follows as "column,row,text", with file row 0 holding the headers. Grid cell
    // (0,0) "010a" is therefore written as "0,1,010a".
    QCOMPARE(ReadFile(w.dir.File("map.txt")), "2,8\r\ncw 0,113\r\ncw 1,187\r\n0,0," + Gbk("输出的MARC字段") +
                                                  "\r\n1,0," + Gbk("对应的EXCEL表头名称") +
                                                  "\r\n0,1,010a\r\n1,1,ISBN\r\n");
    // "2,4" gives 4 file rows, which is 3 grid rows. "cw 0,90" sets the width of column 0.
    // "0,2,200a" lands in grid row 1, column 0.
    WriteFile(w.dir.File("map2.txt"), "2,4\r\ncw 0,90\r\n0,2,200a\r\n1,2," + Gbk("书名") + "\r\n");
    page->LoadMappingFrom(Q(w.dir.File("map2.txt")));
    QCOMPARE(page->grdMapping->rowCount(), 3);
    QCOMPARE(page->grdMapping->columnWidth(0), 90);
    // A cell the loaded file does not name keeps its current text rather than being cleared.
    QCOMPARE(page->grdMapping->item(0, 0)->text(), QStringLiteral("010a"));  // not named: kept
    QCOMPARE(page->grdMapping->item(1, 0)->text(), QStringLiteral("200a"));
    QCOMPARE(page->grdMapping->item(1, 1)->text(), QStringLiteral("书名"));
    ModalWatcher watcher;
    // A header of "0,0" counts as no data: the message names the file, and the grid keeps its 3
    // rows.
    WriteFile(w.dir.File("bad.txt"), "0,0\r\n");
    page->LoadMappingFrom(Q(w.dir.File("bad.txt")));
    QCOMPARE(watcher.Texts().last(),
             QStringLiteral("File contains no data or corrupt file ") + Q(w.dir.File("bad.txt")) + QStringLiteral("."));
    QCOMPARE(page->grdMapping->rowCount(), 3);
  }

  void theSpecColumnTakesOnlySpecKeysAndTheRowButtonsWork() {
    TestWindow w;
    MarcToSheetPage* page = Open(w);
    // The page is shown before a cell is edited, and the editor is then found by its object name
    // edtSpec.
    page->show();
    page->grdMapping->setCurrentCell(0, 0);
    page->grdMapping->edit(page->grdMapping->currentIndex());
    auto* editor = page->grdMapping->findChild<QLineEdit*>("edtSpec");
    QVERIFY(editor);
    // Of the keys 2 x 0 A 0 a b, the editor refuses x, the uppercase A and the b that follows the
    // subfield letter, which leaves 200a.
    QTest::keyClicks(editor, "2x0A0ab");
    QCOMPARE(editor->text(), QStringLiteral("200a"));
    // Backspace leaves the bare tag 200, which is committed as it stands.
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(page->grdMapping->item(0, 0));  // the view commits after the key
    QCOMPARE(page->grdMapping->item(0, 0)->text(), QStringLiteral("200"));
    page->grdMapping->setCurrentCell(1, 0);
    page->grdMapping->edit(page->grdMapping->currentIndex());
    // This waits until the previous editor has gone and exactly one new one exists, so findChild
    // cannot return the closed editor.
    QTRY_COMPARE(page->grdMapping->findChildren<QLineEdit*>("edtSpec").size(), 1);
    editor = page->grdMapping->findChild<QLineEdit*>("edtSpec");
    // The partial tag 20 is not committed: after Return, the cell is absent or empty.
    QTest::keyClicks(editor, "20");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(page->grdMapping->findChildren<QLineEdit*>("edtSpec").size(), 0);
    QVERIFY(!page->grdMapping->item(1, 0) || page->grdMapping->item(1, 0)->text().isEmpty());

    QTest::mouseClick(page->btnAddRow, Qt::LeftButton);
    QCOMPARE(page->grdMapping->rowCount(), 8);
    // Rows are deleted from the bottom up until one remains, so row 0 and its 200 survive.
    while (page->grdMapping->rowCount() > 1) {
      page->grdMapping->setCurrentCell(page->grdMapping->rowCount() - 1, 0);
      QTest::mouseClick(page->btnDeleteRow, Qt::LeftButton);
    }
    QCOMPARE(page->grdMapping->item(0, 0)->text(), QStringLiteral("200"));
    page->grdMapping->setCurrentCell(0, 0);
    // Deleting the only remaining row clears its cell instead of removing it, so the grid keeps
    // one empty row.
    QTest::mouseClick(page->btnDeleteRow, Qt::LeftButton);
    QCOMPARE(page->grdMapping->rowCount(), 1);
    QVERIFY(page->grdMapping->item(0, 0)->text().isEmpty());
  }
};

LUMARIN_GUI_TEST_MAIN(TestMarcToSheetPage)
#include "test_marc_to_sheet_page.moc"
