// The page "现场采购数据维护" driven in the real window.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include "app/pages/db_grid_model.h"
#include "app/pages/tally_maintenance_page.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "core/context.h"
#include "data/main_data.h"
#include "features/tally_maintenance.h"
#include "gui_support.h"
#include "support/file_database.h"

using namespace lumarin;

// Each slot builds its own TestWindow. Open fills the tally and buyer tables before the page is
// first entered.
class TestTallyMaintenancePage : public QObject {
  Q_OBJECT

  // Fills the tables, then enters the page (which reads both grids).
  TallyMaintenancePage* Open(TestWindow& w, const std::vector<std::pair<std::string, int>>& tally) {
    // The tally pairs go in through AddToTally. Then two buyer rows are appended with GBK titles:
    // 围城 with 2 copies and 红楼梦 with 1.
    TMainData& db = FileData(w.window->context());
    for (const auto& [isbn, n] : tally) db.AddToTally(isbn, n);
    db.AppendRecordRow(Gbk("围城"), "7-5006-3772-1", 2, "r1");
    db.AppendRecordRow(Gbk("红楼梦"), "7-02-000220-X", 1, "r2");
    // Navigation comes last because entering the page reads both grids.
    w.window->Navigate(w.window->NavItem(QStringLiteral("现场采购数据维护")));
    return qobject_cast<TallyMaintenancePage*>(w.window->Page(QStringLiteral("现场采购数据维护")));
  }
  static QStringList Column(QTableView* grid, int column) {
    QStringList out;
    // Column reads the model's display text for each row of one column.
    for (int r = 0; r < grid->model()->rowCount(); ++r) out << grid->model()->index(r, column).data().toString();
    return out;
  }
  // Titles reads the first four horizontal header labels.
  static QStringList Titles(QTableView* grid) {
    QStringList out;
    for (int c = 0; c < 4; ++c) out << grid->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return out;
  }

 private slots:
  void showsBothTabsWithTheirColumns() {
    TestWindow w;
    TallyMaintenancePage* page = Open(w, {{"7500637721", 2}});
    QVERIFY(page);
    QCOMPARE(page->tabs->tabText(0), QStringLiteral("浏览采购方数据"));
    QCOMPARE(page->tabs->tabText(1), QStringLiteral("浏览现采数据"));
    // The page opens on the tally tab (index 1).
    QCOMPARE(page->tabs->currentIndex(), 1);
    QCOMPARE(Titles(page->grdBuyer), (QStringList{"序号", "书名", "ISBN", "复本"}));
    QCOMPARE(Titles(page->grdLocale), (QStringList{"序号", "ISBN", "采购数量", "时间"}));
    // The designed widths at least, and wide enough for the longest
    // ordinary content at the grid's font.
    const int buyerWidths[] = {36, 132, 75, 48}, localeWidths[] = {36, 85, 0, 108};
    const char* buyerLongest[] = {"1234567", nullptr, "978-7-5006-3772-1", nullptr};
    const char* localeLongest[] = {"1234567", "978-7-5006-3772-1", nullptr, "2026-03-04 05:06:07"};
    for (int c = 0; c < 4; ++c) {
      QVERIFY(page->grdBuyer->columnWidth(c) >= buyerWidths[c]);
      QVERIFY(page->grdLocale->columnWidth(c) >= localeWidths[c]);
      for (auto [grid, longest] :
           {std::pair{page->grdBuyer, buyerLongest[c]}, std::pair{page->grdLocale, localeLongest[c]}})
        if (longest)
          QVERIFY2(grid->columnWidth(c) >= grid->fontMetrics().horizontalAdvance(QString::fromUtf8(longest)) + 4,
                   longest);
    }
    QCOMPARE(page->grdBuyer->columnWidth(1), 132);  // titles keep the designed width
    QCOMPARE(Column(page->grdBuyer, 1), (QStringList{"围城", "红楼梦"}));
    // The tally ISBN is shown exactly as it was stored, without hyphens added.
    QCOMPARE(Column(page->grdLocale, 1), QStringList{"7500637721"});
    // editable reads the flags of row 0 only.
    auto editable = [](QTableView* g, int c) {
      return bool(g->model()->flags(g->model()->index(0, c)) & Qt::ItemIsEditable);
    };
    // In the buyer grid only the copies column can be edited. In the tally grid, everything but
    // the serial column can be edited.
    QCOMPARE((QList<bool>{editable(page->grdBuyer, 0), editable(page->grdBuyer, 1), editable(page->grdBuyer, 2),
                          editable(page->grdBuyer, 3)}),
             (QList<bool>{false, false, false, true}));
    QCOMPARE((QList<bool>{editable(page->grdLocale, 0), editable(page->grdLocale, 1), editable(page->grdLocale, 2),
                          editable(page->grdLocale, 3)}),
             (QList<bool>{false, true, true, true}));
    QCOMPARE(page->grdLocale->horizontalHeader()->defaultAlignment(), Qt::Alignment(Qt::AlignCenter));
    QStringList buttons;
    for (QPushButton* b :
         {page->btnBuyerSet, page->btnBuyerAdjust, page->btnBuyerClear, page->btnLocaleSet, page->btnLocaleAdjust,
          page->btnDeleteRow, page->btnDeleteZero, page->btnLocaleClear, page->btnExportText})
      buttons << b->text();
    QCOMPARE(buttons, (QStringList{"设置", "增减", "清空所有采购方数据", "设置", "增减", "<<删除当前行",
                                   "删除所有数量为零的行", "*清空所有现采数据", "导出文本 >>>"}));
    QStringList captions;
    for (QLabel* l : page->findChildren<QLabel*>()) captions << l->text();
    for (const char* c :
         {"将采购方复本重新设为：", "将采购方复本统一增减：", "将采购数量重新设为：", "将采购数量统一增减：", "本"})
      QVERIFY2(captions.contains(QString::fromUtf8(c)), c);

    // Entering the page again shows what changed meanwhile.
    FileData(w.window->context()).AddToTally("NEW", 1);
    w.window->Navigate(w.window->NavItem(QStringLiteral("首页")));
    w.window->Navigate(w.window->NavItem(QStringLiteral("现场采购数据维护")));
    QCOMPARE(Column(page->grdLocale, 1), (QStringList{"7500637721", "NEW"}));
  }

  void anEditIsWrittenWhenTheRowIsLeft() {
    TestWindow w;
    TallyMaintenancePage* page = Open(w, {{"A", 1}, {"B", 1}});
    TMainData& db = FileData(w.window->context());
    page->grdLocale->setCurrentIndex(page->localeModel->index(0, 2));
    // The model takes both edits at once, but the table is written only when the current row
    // changes.
    QVERIFY(page->localeModel->setData(page->localeModel->index(0, 2), 7, Qt::EditRole));
    QVERIFY(page->localeModel->setData(page->localeModel->index(0, 1), "A2", Qt::EditRole));
    QCOMPARE(page->localeModel->index(0, 2).data().toInt(), 7);
    QCOMPARE(db.GetBoughtCopies("A"), 1);  // not yet written
    page->grdLocale->setCurrentIndex(page->localeModel->index(1, 2));
    // Leaving the row writes both edits: the row is now keyed A2 with 7. The row count staying at
    // 2 shows the row was updated, not added.
    QCOMPARE(db.GetBoughtCopies("A2"), 7);
    QCOMPARE(db.RowCount(MainTable::Locale), 2);
  }

  void theTallyGridShowsItsColumnsWithoutScrollingSideways() {
    TestWindow w;
    std::vector<std::pair<std::string, int>> many;
    // 200 rows are enough to bring up the vertical scroll bar, and the columns must still fit the
    // narrowed viewport.
    for (int i = 0; i < 200; ++i) many.emplace_back("978-7-5006-" + std::to_string(1000 + i) + "-1", 99999);
    TallyMaintenancePage* page = Open(w, many);  // rows enough for the vertical scroll bar
    page->tabs->setCurrentIndex(1);
    QApplication::processEvents();
    QVERIFY(page->grdLocale->verticalScrollBar()->isVisible());
    int sum = 0;
    for (int c = 0; c < 4; ++c) sum += page->grdLocale->columnWidth(c);
    QVERIFY2(sum <= page->grdLocale->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(sum).arg(page->grdLocale->viewport()->width())));
    QVERIFY(!page->grdLocale->horizontalScrollBar()->isVisible());
  }

  void bulkChangesAndDeletions() {
    TestWindow w;
    TallyMaintenancePage* page = Open(w, {{"A", 1}, {"B", 1}, {"C", 3}, {"D", 1}});
    ModalWatcher watcher;
    // The letter is rejected, so only "-1" remains.
    QTest::keyClicks(page->edtLocaleAdjust, "x-1");
    QCOMPARE(page->edtLocaleAdjust->text(), QStringLiteral("-1"));
    QTest::mouseClick(page->btnLocaleAdjust, Qt::LeftButton);
    // Adjusting every count by -1 turns 1, 1, 3, 1 into 0, 0, 2, 0.
    QCOMPARE(Column(page->grdLocale, 2), (QStringList{"0", "0", "2", "0"}));
    page->grdLocale->setCurrentIndex(page->localeModel->index(1, 0));
    // Row 1 (B) is deleted. Then deleting zero rows removes A and D, leaving C.
    QTest::mouseClick(page->btnDeleteRow, Qt::LeftButton);
    QCOMPARE(Column(page->grdLocale, 1), (QStringList{"A", "C", "D"}));
    QTest::mouseClick(page->btnDeleteZero, Qt::LeftButton);
    QCOMPARE(Column(page->grdLocale, 1), QStringList{"C"});
    page->tabs->setCurrentIndex(0);
    // The set box is empty, so every copy count is set to 0.
    QTest::mouseClick(page->btnBuyerSet, Qt::LeftButton);  // empty field: every count 0
    QCOMPARE(Column(page->grdBuyer, 3), (QStringList{"0", "0"}));
    QVERIFY(watcher.seen().isEmpty());  // none of these asks or reports
  }

  void clearingAWholeTableAsksFirstWithNoAsTheDefault() {
    TestWindow w;
    TallyMaintenancePage* page = Open(w, {{"A", 1}, {"B", 1}, {"C", 3}});
    ModalWatcher watcher;
    // The scripted answers are used in order: No, then Yes for the tally, then Yes for the buyer
    // table.
    watcher.ScriptAnswers({false, true, true});
    QTest::mouseClick(page->btnLocaleClear, Qt::LeftButton);  // No: nothing lost
    QCOMPARE(page->localeModel->rowCount(), 3);
    QCOMPARE(watcher.seen().size(), 1);
    const SeenDialog question = watcher.seen()[0];
    QCOMPARE(question.text, QStringLiteral("确定要清空全部现采数据（共3条）吗？"));
    QCOMPARE(question.title, QStringLiteral("提示信息"));
    QCOMPARE(question.icon, int(QMessageBox::Question));
    QCOMPARE(question.defaultButton, QStringLiteral("否(&N)"));
    QVERIFY(question.buttons.contains(QStringLiteral("是(&Y)")));

    QTest::mouseClick(page->btnLocaleClear, Qt::LeftButton);  // Yes
    QCOMPARE(page->localeModel->rowCount(), 0);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("完成清空本次现采数据库!"));
    // The table is already empty, so no question is asked and no answer is used. The count stays
    // at 3.
    QTest::mouseClick(page->btnLocaleClear, Qt::LeftButton);  // already empty: no question, no box
    QCOMPARE(watcher.seen().size(), 3);

    page->tabs->setCurrentIndex(0);
    QTest::mouseClick(page->btnBuyerClear, Qt::LeftButton);
    // The fourth box is the buyer question for 2 rows. The remaining Yes answers it, and a
    // completion box follows.
    QCOMPARE(watcher.seen()[3].text, QStringLiteral("确定要清空全部采购方数据（共2条）吗？"));
    QCOMPARE(watcher.seen()[3].defaultButton, QStringLiteral("否(&N)"));
    QCOMPARE(watcher.Texts().last(), QStringLiteral("完成清空采购方数据库!"));
    QCOMPARE(page->buyerModel->rowCount(), 0);
  }

  void exportsTheTallyAsText() {
    TestWindow w;
    TallyMaintenancePage* page = Open(w, {{"7-5006-3772-1", 2}, {"7500637721", -1}});
    const QString target = QString::fromStdString(w.dir.File("tally.txt"));
    int asked = 0;
    // chooseTextFile stands in for the file dialog and counts how often it is asked for a path.
    page->chooseTextFile = [&] {
      ++asked;
      return target;
    };
    ModalWatcher watcher;
    QTest::mouseClick(page->btnExportText, Qt::LeftButton);
    // Each line is the ISBN as stored, two spaces, the count (a negative count is kept), and CRLF.
    QCOMPARE(ReadFile(w.dir.File("tally.txt")), std::string("7-5006-3772-1  2\r\n7500637721  -1\r\n"));
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("导出完成!")});
    // An empty tally: no file box, nothing at all.
    ClearAllRows(w.window->context(), MainTable::Locale, ClearQuestion::None);
    QTest::mouseClick(page->btnExportText, Qt::LeftButton);
    // With an empty tally, the path is never asked for and no box appears, so asked stays 1.
    QCOMPARE(asked, 1);
    QCOMPARE(watcher.seen().size(), 2);  // only the clearing box
  }

  // The third tab: the tally per title and clerk.
  void showsTheTallyPerClerk() {
    TestWindow w;
    Context& ctx = w.window->context();
    // Each AddToTally is recorded under the clerk set in the context just before it.
    ctx.clerk = "wang";
    MainData(ctx).AddToTally("7500637721", 2);
    ctx.clerk = "li";
    MainData(ctx).AddToTally("7500637721", 1);
    TallyMaintenancePage* page = Open(w, {});
    page->tabs->setCurrentWidget(page->grdClerks);
    QCOMPARE(page->tabs->tabText(2), QStringLiteral("按采购员浏览"));
    QCOMPARE(page->grdClerks->rowCount(), 2);
    QStringList seen;
    for (int r = 0; r < 2; ++r)
      seen << page->grdClerks->item(r, 1)->text() + "|" + page->grdClerks->item(r, 2)->text() + "|" +
                  page->grdClerks->item(r, 3)->text();
    // The rows come out li before wang. Columns 1 to 3 hold the ISBN, the clerk and the count, so
    // each clerk's purchase is kept apart.
    QCOMPARE(seen, (QStringList{"7500637721|li|1", "7500637721|wang|2"}));
  }
};

LUMARIN_GUI_TEST_MAIN(TestTallyMaintenancePage)
#include "test_tally_maintenance_page.moc"
