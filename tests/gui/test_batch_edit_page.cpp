// The page "对MARC文件批量修改" driven in the real window.
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/pages/batch_edit_page.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "features/batch_edit.h"
#include "gui_support.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"

using namespace lumarin;

class TestBatchEditPage : public QObject {
  Q_OBJECT

  BatchEditPage* Open(TestWindow& w) {
    // The window is made active first so that checks on keyboard focus, such as the start number
    // edit getting focus back, can pass.
    w.window->activateWindow();
    QTest::qWaitForWindowActive(w.window.get());
    w.window->Navigate(w.window->NavItem(QStringLiteral("对MARC文件批量修改")));
    return qobject_cast<BatchEditPage*>(w.window->Page(QStringLiteral("对MARC文件批量修改")));
  }
  // Turns the scratch folder's std::string paths into the QStrings the page's edits and load/save
  // calls take.
  static QString Q(const std::string& path) { return QString::fromStdString(path); }
  // Fills columns from 0 onward with new items and leaves the row's later columns as they were.
  static void SetRow(QTableWidget* grid, int row, const QStringList& cells) {
    for (int c = 0; c < cells.size(); ++c) grid->setItem(row, c, new QTableWidgetItem(cells[c]));
  }
  // Opens the cell's editor and types into it; returns the cell's text after.
  static QString TypeInto(QTableWidget* grid, int row, int column, const QString& keys) {
    // An empty cell has no item, so one is made to give editItem a target and to have text to read
    // back.
    if (!grid->item(row, column)) grid->setItem(row, column, new QTableWidgetItem);
    grid->setCurrentCell(row, column);  // every trigger edits: moving to a cell opens its editor
    auto openEditor = [grid]() -> QLineEdit* {
      for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible()) return e;  // closed editors linger until deleted
      return nullptr;
    };
    QLineEdit* editor = openEditor();
    // Falls back to an explicit editItem when moving to the cell did not open an editor.
    if (!editor) {
      grid->editItem(grid->item(row, column));
      editor = openEditor();
    }
    // With no editor found, no keys are typed and the cell's current text is returned.
    if (editor) {
      QTest::keyClicks(editor, keys);
      QTest::keyClick(editor, Qt::Key_Return);
      QCoreApplication::processEvents();  // the delegate commits on a queued call
    }
    return grid->item(row, column) ? grid->item(row, column)->text() : QString();
  }
  // Two records separated by CRLF: the first has fields 001, 200 and 905, the second only 001 and
  // 101 with "eng". This gives a MARC file to edit and something for the start number to count
  // over.
  static std::string TwoRecords() {
    return MakeRecord({{"001", "1"}, {"200", "1 " + Sf('a', "A")}, {"905", "  " + Sf('f', "2")}}) + "\r\n" +
           MakeRecord({{"001", "2"}, {"101", "1 " + Sf('a', "eng")}}) + "\r\n";
  }

 private slots:
  void theTableStartsWithEightRowsAndColumnsThatFit() {
    TestWindow w;
    BatchEditPage* page = Open(w);
    QVERIFY(page);
    QCOMPARE(page->grdEdit->rowCount(), 7);  // and the header row
    QCOMPARE(page->grdEdit->columnCount(), 4);
    const int minimum[] = {48, 53, 46, 197};
    const QString headers[] = {QStringLiteral("字段"), QStringLiteral("操作"), QStringLiteral("指示符"),
                               QStringLiteral("内容")};
    QFontMetrics fm(page->grdEdit->font());
    for (int c = 0; c < 4; ++c) {
      QCOMPARE(page->grdEdit->horizontalHeaderItem(c)->text(), headers[c]);
      QVERIFY(page->grdEdit->columnWidth(c) >= minimum[c]);
      QVERIFY(page->grdEdit->columnWidth(c) > fm.horizontalAdvance(headers[c]));
    }
    // The operation column must also fit its widest choice shown here, "改字段号", not just its
    // header.
    QVERIFY(page->grdEdit->columnWidth(1) > fm.horizontalAdvance(QStringLiteral("改字段号")));
    QVERIFY(!page->chkRenumber->isChecked());
    // The start number edit is enabled only while the renumber box is ticked.
    QVERIFY(!page->edtStartNumber->isEnabled());
    page->chkRenumber->click();
    QVERIFY(page->edtStartNumber->isEnabled());
    QVERIFY(page->memHelp->toPlainText().contains(QStringLiteral("■aCN■b")));
  }

  void cellKeysFollowTheColumnRules() {
    TestWindow w;
    BatchEditPage* page = Open(w);
    QTableWidget* grid = page->grdEdit;
    // Only keys that keep a valid field spec are accepted: "x" and "a" before three digits are
    // dropped, and so is the "1" after the subfield letter, which leaves "200b".
    QCOMPARE(TypeInto(grid, 0, 0, "2x0a0b1"), QStringLiteral("200b"));
    // An incomplete spec such as "20" is refused when the editor commits, so the empty cell stays
    // empty.
    QCOMPARE(TypeInto(grid, 1, 0, "20"), QString());  // not a field spec: refused, the cell keeps its text
    // The indicator column accepts digits only: "1a 2" becomes "12".
    QCOMPARE(TypeInto(grid, 0, 2, "1a 2"), QStringLiteral("12"));
    SetRow(grid, 2, {"200"});
    QCOMPARE(TypeInto(grid, 2, 3, "x\\y"), QStringLiteral("x■y"));   // a data field: "\" types the mark
    QCOMPARE(TypeInto(grid, 0, 3, "x\\y"), QStringLiteral("x\\y"));  // a subfield row ("200b" reads as 0)
    SetRow(grid, 3, {"200"});
    // When the operation is "改字段号", the indicator cell takes no input and is painted in the button
    // colour.
    grid->setItem(3, 1, new QTableWidgetItem(QStringLiteral("改字段号")));  // as the drop-down sets it
    QCOMPARE(TypeInto(grid, 3, 2, "1"), QString());
    QCOMPARE(grid->item(3, 2)->background().color(), page->palette().color(QPalette::Button));
  }

  void rowsAreAddedAndDeleted() {
    TestWindow w;
    BatchEditPage* page = Open(w);
    QTableWidget* grid = page->grdEdit;
    // Each click on the add button appends one row, so 7 becomes 8.
    QTest::mouseClick(page->btnAddRow, Qt::LeftButton);
    QCOMPARE(grid->rowCount(), 8);
    SetRow(grid, 7, {"200a", QStringLiteral("删除")});
    // Deleting the current row 0 again and again shifts the rest up until one row remains. That
    // last row is the one filled at index 7.
    while (grid->rowCount() > 1) {
      grid->setCurrentCell(0, 0);
      QTest::mouseClick(page->btnDeleteRow, Qt::LeftButton);
    }
    QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("200a"));  // the last row added is the one left
    QTest::mouseClick(page->btnDeleteRow, Qt::LeftButton);
    QCOMPARE(grid->rowCount(), 1);  // the last row is emptied, not removed
    QVERIFY(!grid->item(0, 0) || grid->item(0, 0)->text().isEmpty());
  }

  void theTableIsSavedAndLoadedAndAnOlderFileIsRefused() {
    TestWindow w;
    BatchEditPage* page = Open(w);
    QTableWidget* grid = page->grdEdit;
    SetRow(grid, 0, {"801", QStringLiteral("增加"), "0", QStringLiteral("■aCN")});
    // Saving and loading keep the row count and the cell text, "■" included. clearContents empties
    // the items without changing the row count.
    page->SaveTableTo(Q(w.dir.File("table.txt")));
    grid->clearContents();
    page->LoadTableFrom(Q(w.dir.File("table.txt")));
    QCOMPARE(grid->rowCount(), 7);
    QCOMPARE(grid->item(0, 3)->text(), QStringLiteral("■aCN"));

    // This file's layout is refused. The message names its "3列", and the table loaded before stays
    // as it was.
    WriteFile(w.dir.File("old.txt"), "3,2\r\ncw 0,48\r\n0,1,200a\r\n");
    ModalWatcher watcher;
    page->LoadTableFrom(Q(w.dir.File("old.txt")));
    QCOMPARE(watcher.seen().size(), 1);
    QVERIFY(watcher.seen()[0].text.contains(QStringLiteral("3列")));
    QCOMPARE(grid->item(0, 3)->text(), QStringLiteral("■aCN"));  // nothing half-loaded
  }

  // Each click on start stops at the first check that fails, in the page's order: source file,
  // output file, start number, then output different from source.
  void inputsAreCheckedInPageOrder() {
    TestWindow w;
    BatchEditPage* page = Open(w);
    ModalWatcher watcher;
    page->edtSource->setText(Q(w.dir.File("missing.iso")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定原始MARC文件。"));
    // A source path that does not exist is cleared from its edit after the message.
    QVERIFY(page->edtSource->text().isEmpty());
    WriteFile(w.dir.File("in.iso"), TwoRecords());
    page->edtSource->setText(Q(w.dir.File("in.iso")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定要输出的文件名及路径！"));
    page->edtOutput->setText(Q(w.dir.File("in.iso")));
    page->chkRenumber->click();
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请输入起始登录号！"));
    w.window->activateWindow();  // back from the message box
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    // After the start number message the focus is put on the start number edit.
    QVERIFY(page->edtStartNumber->hasFocus());
    page->edtStartNumber->setText("L0001");
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QVERIFY(watcher.Texts().last().startsWith(QStringLiteral("修改后的文件不能是原始MARC文件")));
    // The refused run, with the source as its own output, leaves the source file's bytes
    // unchanged.
    QCOMPARE(ReadFile(w.dir.File("in.iso")), TwoRecords());
  }

  void writesWhatTheEngineWritesAndShowsTheLastRange() {
    TestWindow w;
    BatchEditPage* page = Open(w);
    WriteFile(w.dir.File("in.iso"), TwoRecords());
    page->edtSource->setText(Q(w.dir.File("in.iso")));
    page->edtOutput->setText(Q(w.dir.File("out.iso")));
    SetRow(page->grdEdit, 0, {"101a", QStringLiteral("修改"), "0", "chi"});
    SetRow(page->grdEdit, 1, {"801", QStringLiteral("增加"), "0", QStringLiteral("■aCN■bLIB")});
    page->chkRenumber->click();
    page->edtStartNumber->setText("L0001");
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    // A finished run shows exactly one message, and it ends with the record count.
    QCOMPARE(watcher.seen().size(), 1);
    QVERIFY(watcher.seen()[0].text.endsWith(QStringLiteral("\n\n共2条")));
    // The start number edit moves past the numbers used: two records starting at L0001 use L0001
    // and L0002, so it shows L0003.
    QCOMPARE(page->edtStartNumber->text(), QStringLiteral("L0003"));
    QVERIFY(w.window->shell().IsIdle());

    // The same settings through the engine alone (as lumarin-cli runs it)
    // give the same bytes.
    TestContext tc(w.dir.path());
    // The same rows given to RunBatchEdit directly, with the Chinese operation names and content
    // passed through Gbk as the engine takes them.
    BatchEditSettings s;
    s.sourceFile = w.dir.File("in.iso");
    s.outputFile = w.dir.File("engine.iso");
    s.rows = {{"101a", Gbk("修改"), "0", "chi"}, {"801", Gbk("增加"), "0", Gbk("■aCN■bLIB")}};
    s.renumber = true;
    s.startNumber = "L0001";
    QCOMPARE(RunBatchEdit(tc.ctx, s), JobOutcome::Done);
    QCOMPARE(ReadFile(w.dir.File("out.iso")), ReadFile(w.dir.File("engine.iso")));
    // The "■" typed in the content is written into the output file as a subfield mark, so
    // "■aCN■bLIB" appears as subfields a and b.
    QVERIFY(ReadFile(w.dir.File("out.iso")).find(Sf('a', "CN") + Sf('b', "LIB")) != std::string::npos);
  }
};

// Supplies main(), which runs every private slot of this class under a QApplication with its own
// settings folder.
LUMARIN_GUI_TEST_MAIN(TestBatchEditPage)
#include "test_batch_edit_page.moc"
