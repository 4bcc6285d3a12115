// The page "利用双方EXCEL文件自动匹配查重" driven in the real window.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "app/pages/sheet_check_page.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "gui_support.h"
#include "sheet/workbook_files.h"
#include "support/workbook_rows.h"

using namespace lumarin;

// Opens the page through the window's navigation and drives it with clicks. Workbooks are written
// to the test's own directory, and dialogs are caught by a ModalWatcher.
class TestSheetCheckPage : public QObject {
  Q_OBJECT

  SheetCheckPage* Open(TestWindow& w) {
    // The same caption both selects the navigation item and finds the page. The result is null if
    // that page is not a SheetCheckPage.
    w.window->Navigate(w.window->NavItem(QStringLiteral("利用双方EXCEL文件自动匹配查重")));
    return qobject_cast<SheetCheckPage*>(w.window->Page(QStringLiteral("利用双方EXCEL文件自动匹配查重")));
  }
  static QString Q(const std::string& path) { return QString::fromStdString(path); }
  // Column 0 takes the buyer's column name and column 1 the supplier's. setItem replaces what is
  // there, so a second call on a row overwrites it, and column 2 is left alone.
  static void Pair(SheetCheckPage* page, int row, const QString& buyer, const QString& supplier) {
    page->grdPairs->setItem(row, 0, new QTableWidgetItem(buyer));
    page->grdPairs->setItem(row, 1, new QTableWidgetItem(supplier));
  }

 private slots:
  // Each refused start reports only the first missing input in page order: buyer file, supplier
  // file, match fields, then where the result goes.
  void inputsAreCheckedInPageOrder() {
    TestWindow w;
    SheetCheckPage* page = Open(w);
    QVERIFY(page);
    QCOMPARE(page->grdBuyer->model()->rowCount(), 7);  // row 0 of the 5 x 8 table is the titles
    QCOMPARE(page->grdBuyer->model()->columnCount(), 5);
    QCOMPARE(page->grdPairs->rowCount(), 4);
    QVERIFY(page->rbAll->isChecked());
    // chkStop is hidden while no run is going.
    QVERIFY(!page->chkStop->isVisibleTo(page));
    ModalWatcher watcher;
    // A missing file is reported at once when opened, before any start.
    page->OpenBuyer(Q(w.dir.File("none.xls")));
    QCOMPARE(watcher.Texts().last(),
             QStringLiteral("找不到'") + Q(w.dir.File("none.xls")) + QStringLiteral("'文件，请确定该文件是否存在？！"));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定采购方文件!"));
    lumarin::WriteWorkbookRows(w.dir.File("b.xlsx"), {{"ISBN", "书名"}, {"1", "A"}});
    page->OpenBuyer(Q(w.dir.File("b.xlsx")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定供应方文件!"));
    lumarin::WriteWorkbookRows(w.dir.File("s.xlsx"), {{"ISBN", "题名"}, {"1", "A"}});
    page->OpenSupplier(Q(w.dir.File("s.xlsx")));
    // A pair with an empty supplier side counts as no match field.
    Pair(page, 0, QStringLiteral("ISBN"), QString());
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请设置匹配字段!"));
    Pair(page, 0, QStringLiteral("ISBN"), QStringLiteral("ISBN"));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定查重结果\n\n是输出到文件，还是保存到原文件!"));
    // One notice for the missing file plus four refused starts.
    QCOMPARE(watcher.seen().size(), 5);
    QCOMPARE(page->grdBuyer->model()->columnCount(), 2);  // no mark column from a refused run
  }

  void marksBothTablesAndWritesTheResult() {
    TestWindow w;
    SheetCheckPage* page = Open(w);
    lumarin::WriteWorkbookRows(w.dir.File("b.xlsx"), {{"ISBN", "书名"}, {"1", "A"}, {"2", "B"}});
    lumarin::WriteWorkbookRows(w.dir.File("s.xlsx"), {{"ISBN", "题名"}, {"2", "X"}, {"3", "C"}, {"2", "B"}});
    ModalWatcher watcher;
    page->OpenBuyer(Q(w.dir.File("b.xlsx")));
    page->OpenSupplier(Q(w.dir.File("s.xlsx")));
    Pair(page, 0, QStringLiteral("ISBN"), QStringLiteral("ISBN"));
    Pair(page, 1, QStringLiteral("书名"), QStringLiteral("题名"));
    // Any matching pair is enough. Buyer row (2, B) shares ISBN 2 with the supplier, so it is
    // marked. Buyer row (1, A) matches neither ISBN nor title, so its mark stays empty.
    page->rbAny->setChecked(true);
    page->edtResult->setText(Q(w.dir.File("r.xlsx")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.seen().size(), 1);
    QVERIFY(watcher.Texts().last().startsWith(QStringLiteral("利用双方EXCEL文件自动匹配查重完成!")));
    QAbstractItemModel* buyer = page->grdBuyer->model();
    QCOMPARE(buyer->columnCount(), 3);
    QCOMPARE(buyer->headerData(2, Qt::Horizontal).toString(), QStringLiteral("标记"));
    QCOMPARE(buyer->index(0, 2).data().toString(), QString());
    QCOMPARE(buyer->index(1, 2).data().toString(), QStringLiteral("对方已有"));
    QCOMPARE(page->grdBuyer->currentIndex().row(), 1);
    QCOMPARE(page->grdBuyer->currentIndex().column(), 2);
    // Supplier rows 0 and 2 both carry ISBN 2, and the current row ends on row 2.
    QCOMPARE(page->grdSupplier->currentIndex().row(), 2);
    QVERIFY(!page->chkStop->isVisibleTo(page));
    QVERIFY(w.window->shell().IsIdle());

    lumarin::FileWorkbookStore store;
    auto book = store.OpenWorkbook(w.dir.File("r.xlsx"));
    QCOMPARE(book->SheetCount(), 5);  // the new workbook's own sheet and the four
    // The sheet name is looked up in its GBK form.
    const int both = book->FindOrAddSheet(Gbk("双方都有（供应方）"));
    // A title row plus the two supplier rows with ISBN 2, (2, X) and (2, B).
    QCOMPARE(book->ReadUsedRange(both).rowCount(), 3);
    // Row 3, column 2 holds B, the title of the third row, (2, B), so rows and columns here count
    // from 1.
    QCOMPARE(book->ReadCell(both, 3, 2), std::string("B"));

    // Opening another supplier file clears the supplier column of the pairs.
    page->OpenSupplier(Q(w.dir.File("s.xlsx")));
    QCOMPARE(page->grdPairs->item(0, 0)->text(), QStringLiteral("ISBN"));
    QVERIFY(page->grdPairs->item(0, 1)->text().isEmpty());
  }

  // "按ISBN": a box per pair, on added and cleared rows too; ticked, the pair
  // finds the book written in another form.
  void aPairTickedByIsbnComparesIsbnKeys() {
    // Four start rows plus one from btnAddPair, each with an unticked box in the 按ISBN column.
    TestWindow w;
    SheetCheckPage* page = Open(w);
    page->show();
    QCOMPARE(page->grdPairs->columnCount(), 3);
    QCOMPARE(page->grdPairs->horizontalHeaderItem(2)->text(), QStringLiteral("按ISBN"));
    QVERIFY(page->grdPairs->horizontalHeaderItem(2)->toolTip().contains(
        QStringLiteral("7-5006-3772-1、7500637721、978-7-5006-3772-1")));
    QTest::mouseClick(page->btnAddPair, Qt::LeftButton);
    QCOMPARE(page->grdPairs->rowCount(), 5);
    for (int r = 0; r < 5; ++r) QCOMPARE(page->grdPairs->item(r, 2)->checkState(), Qt::Unchecked);

    lumarin::WriteWorkbookRows(w.dir.File("b.xlsx"), {{"ISBN", "书名"}, {"978-7-5006-3772-1", "围城"}, {"1", "A"}});
    // The buyer has the 978- form and the supplier the 10-digit form followed by " 2". Buyer's "1"
    // and supplier's "2" carry no ISBN.
    lumarin::WriteWorkbookRows(w.dir.File("s.xlsx"), {{"ISBN", "题名"}, {"7500637721 2", "围城"}, {"2", "B"}});
    ModalWatcher watcher;
    page->OpenBuyer(Q(w.dir.File("b.xlsx")));
    page->OpenSupplier(Q(w.dir.File("s.xlsx")));
    Pair(page, 0, QStringLiteral("ISBN"), QStringLiteral("ISBN"));
    page->edtResult->setText(Q(w.dir.File("r.xlsx")));
    const QRect cell = page->grdPairs->visualItemRect(page->grdPairs->item(0, 2));
    // The click lands 10 pixels into the 按ISBN cell, where it must tick the box, as asserted next.
    QTest::mouseClick(page->grdPairs->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 10, cell.center().y()));
    QCOMPARE(page->grdPairs->item(0, 2)->checkState(), Qt::Checked);
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.seen().size(), 1);
    // The one cell without an ISBN on each side is the "1" row and the "2" row. Neither side has a
    // wrong check digit.
    QVERIFY(watcher.Texts().last().endsWith(
        QStringLiteral("按ISBN号比较：采购方表中校验位有误的0格（已按校正后的号码比较）、没有ISBN的1格"
                       "（与任何格子都不相同）；供应方表中校验位有误的0格、没有ISBN的1格。")));
    QAbstractItemModel* supplier = page->grdSupplier->model();
    // Supplier row 0 matches the buyer's 978- form only because the pair compares ISBN keys. Row 1
    // has no ISBN and matches nothing.
    QCOMPARE(supplier->index(0, 2).data().toString(), QStringLiteral("对方已有"));
    QCOMPARE(supplier->index(1, 2).data().toString(), QString());

    // The last row cleared by "删除当前行" keeps a box.
    while (page->grdPairs->rowCount() > 1) {
      page->grdPairs->setCurrentCell(page->grdPairs->rowCount() - 1, 0);
      QTest::mouseClick(page->btnDeletePair, Qt::LeftButton);
    }
    page->grdPairs->setCurrentCell(0, 0);
    QTest::mouseClick(page->btnDeletePair, Qt::LeftButton);
    QCOMPARE(page->grdPairs->rowCount(), 1);
    QCOMPARE(page->grdPairs->item(0, 2)->checkState(), Qt::Unchecked);
    QVERIFY(page->grdPairs->item(0, 2)->flags() & Qt::ItemIsUserCheckable);
  }

  void pairCellsOfferTheColumnNames() {
    TestWindow w;
    SheetCheckPage* page = Open(w);
    page->show();
    // The buyer's middle column has an empty name.
    lumarin::WriteWorkbookRows(w.dir.File("b.xlsx"), {{"ISBN", "", "书名"}, {"1", "", "A"}});
    ModalWatcher watcher;
    page->OpenBuyer(Q(w.dir.File("b.xlsx")));
    page->grdPairs->setCurrentCell(0, 0);
    // Opens the cell's editor, a combo box named cmbPair.
    page->grdPairs->edit(page->grdPairs->currentIndex());
    auto* box = page->grdPairs->findChild<QComboBox*>("cmbPair");
    QVERIFY(box);
    QVERIFY(!box->isEditable());
    // Only ISBN and 书名 are offered: the column without a name is left out, and since the box is
    // not editable, no other text can be typed.
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemText(1), QStringLiteral("书名"));
  }

  // "停止" during a run: the one control the busy state leaves to the user.
  // The tables are large enough that the window lets events run while the
  // marks are found; a click on "停止" then ends the run with the tables as
  // they were, nothing written, the stop's notice, and the page ready for
  // the next run.
  void stopDuringARunRestoresTheTablesAndWritesNothing() {
    TestWindow w;
    SheetCheckPage* page = Open(w);
    page->show();
    // Large enough that the run lets events through before it ends, as checked after it.
    constexpr int kRows = 200000;
    {
      lumarin::SheetGrid grid(kRows + 1, 2);
      grid.at(0, 0) = "ISBN";
      grid.at(0, 1) = Gbk("书名");
      for (int r = 1; r <= kRows; ++r) {
        // ISBNs are all distinct. For example, r = 1 gives 9787500000001.
        grid.at(r, 0) = std::to_string(9787500000000LL + r);
        // Titles repeat every 997 rows, so rows 1 and 998 both read 书1.
        grid.at(r, 1) = Gbk("书") + std::to_string(r % 997);
      }
      lumarin::FileWorkbookStore store;
      lumarin::SaveGridToNewWorkbook(store, grid, w.dir.File("b.xlsx"));
      // Both files hold the same grid, so every row would match.
      lumarin::SaveGridToNewWorkbook(store, grid, w.dir.File("s.xlsx"));
    }
    // Kept to show that neither source file changes, even with chkMarkSources ticked.
    const std::string buyerBytes = ReadFile(w.dir.File("b.xlsx")), supplierBytes = ReadFile(w.dir.File("s.xlsx"));
    ModalWatcher watcher;
    page->OpenBuyer(Q(w.dir.File("b.xlsx")));
    page->OpenSupplier(Q(w.dir.File("s.xlsx")));
    Pair(page, 0, QStringLiteral("ISBN"), QStringLiteral("ISBN"));
    Pair(page, 1, QStringLiteral("书名"), QStringLiteral("书名"));
    page->edtResult->setText(Q(w.dir.File("r.xlsx")));
    page->chkMarkSources->setChecked(true);
    // Moved off row 0 so that the current cell returning to row 0, column 0 after the stop is a
    // visible change.
    page->grdBuyer->setCurrentIndex(page->grdBuyer->model()->index(5, 1));

    bool clicked = false, stopUsable = false;
    QTimer clicker;
    // With interval 0, the timer fires whenever the run lets events through.
    clicker.setInterval(0);
    connect(&clicker, &QTimer::timeout, [&] {
      // Ticks before the run starts, after it ends, or after the first click do nothing.
      if (clicked || w.window->shell().IsIdle()) return;
      stopUsable = page->chkStop->isVisible() && page->chkStop->isEnabled();
      QTest::mouseClick(page->chkStop, Qt::LeftButton);
      QTest::mouseClick(page->btnStart, Qt::LeftButton);  // refused while busy
      clicked = true;
    });
    clicker.start();
    // Returns only when the run is over. The timer's clicks happen inside it.
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    // Stopped before the second run so it cannot stop that one too.
    clicker.stop();

    QVERIFY2(clicked, "the run ended before the window let events run");
    QVERIFY(stopUsable);
    // The stop's notice alone: no completion box, no second run.
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("已停止，本次处理没有完成。")});
    QVERIFY(!FileExists(w.dir.File("r.xlsx")));
    QVERIFY(ReadFile(w.dir.File("b.xlsx")) == buyerBytes);
    QVERIFY(ReadFile(w.dir.File("s.xlsx")) == supplierBytes);
    for (QTableView* view : {page->grdBuyer, page->grdSupplier}) {
      QCOMPARE(view->model()->columnCount(), 2);  // the run's mark column is gone
      // kRows is the data row count. The title row is not a row of the model.
      QCOMPARE(view->model()->rowCount(), kRows);
      QCOMPARE(view->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("书名"));
      QCOMPARE(view->currentIndex().row(), 0);  // the first data row
      QCOMPARE(view->currentIndex().column(), 0);
    }
    QVERIFY(!page->chkStop->isVisibleTo(page));
    QVERIFY(!page->chkStop->isChecked());
    QVERIFY(w.window->shell().IsIdle());
    QVERIFY(!w.window->prgBar->isVisible());

    // The page is usable again: the next run goes through and marks once.
    page->chkMarkSources->setChecked(false);
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    // The stop's notice plus this run's completion notice.
    QCOMPARE(watcher.seen().size(), 2);
    QVERIFY(watcher.Texts().last().startsWith(QStringLiteral("利用双方EXCEL文件自动匹配查重完成!")));
    QCOMPARE(page->grdBuyer->model()->columnCount(), 3);
    QCOMPARE(page->grdBuyer->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("标记"));
    QVERIFY(FileExists(w.dir.File("r.xlsx")));
    QVERIFY(ReadFile(w.dir.File("b.xlsx")) == buyerBytes);
  }
};

// The test class is declared in this .cpp with Q_OBJECT, hence the moc include that follows.
LUMARIN_GUI_TEST_MAIN(TestSheetCheckPage)
#include "test_sheet_check_page.moc"
