// The page "利用双方MARC数据自动匹配查重" driven in the real window.
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "app/pages/marc_check_page.h"
#include "app/pages/match_rule_box.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "data/main_data.h"
#include "gui_support.h"
#include "support/file_database.h"
#include "support/marc_builder.h"

using namespace lumarin;

// Each slot reaches the check page through Open, which activates the window and navigates there as
// a user would. Book builds the test records.
class TestMarcCheckPage : public QObject {
  Q_OBJECT

  MarcCheckPage* Open(TestWindow& w) {
    // The window is activated first so that later focus checks can succeed, such as the spec box
    // regaining focus.
    w.window->activateWindow();
    QTest::qWaitForWindowActive(w.window.get());
    w.window->Navigate(w.window->NavItem(QStringLiteral("利用双方MARC数据自动匹配查重")));
    // qobject_cast yields nullptr if the registered page is of another class, which the first slot
    // checks.
    return qobject_cast<MarcCheckPage*>(w.window->Page(QStringLiteral("利用双方MARC数据自动匹配查重")));
  }
  static QString Q(const std::string& path) { return QString::fromStdString(path); }
  // Builds a record with the ISBN in 010 $a and the GBK-encoded title in 200 $a, with indicators
  // of two blanks and of 1 plus a blank.
  static std::string Book(const std::string& title, const std::string& isbn) {
    return MakeRecord({{"010", "  " + Sf('a', isbn)}, {"200", "1 " + Sf('a', Gbk(title))}});
  }

 private slots:
  // On open, no buyer source is chosen and its path controls are off. The rule starts in mode 0
  // with the spec controls disabled. Mode 1 turns them on, mode 2 turns them off again, and buyer
  // button 1 enables the buyer path.
  void startsWithThePagesDefaultsAndEnablesByChoice() {
    TestWindow w;
    MarcCheckPage* page = Open(w);
    QVERIFY(page);
    QCOMPARE(page->radBuyer->checkedId(), -1);  // no buyer source chosen
    QVERIFY(!page->edtBuyer->isEnabled() && !page->btnBuyerBrowse->isEnabled());
    QCOMPARE(page->rule->radMode->checkedId(), 0);
    QCOMPARE(page->rule->edtFields->text(), QStringLiteral("200a,010a,010d"));
    // The minimum-match spin box defaults to 3 within a range of 1 to 10.
    QCOMPARE(page->rule->speMin->value(), 3);
    QCOMPARE(page->rule->speMin->minimum(), 1);
    QCOMPARE(page->rule->speMin->maximum(), 10);
    QCOMPARE(page->radSide->checkedId(), 0);
    QCOMPARE(page->radSide->button(0)->text(), QStringLiteral("以采购方为准"));
    QCOMPARE(page->btnStart->text(), QStringLiteral("开  始"));
    QVERIFY(!page->rule->edtFields->isEnabled() && !page->rule->speMin->isEnabled());
    QVERIFY(!page->rule->lblComma->isEnabled() && !page->rule->lblMatch->isEnabled());
    page->rule->radMode->button(1)->click();
    QVERIFY(page->rule->edtFields->isEnabled() && page->rule->speMin->isEnabled() && page->rule->lblHave->isEnabled());
    page->rule->radMode->button(2)->click();
    QVERIFY(!page->rule->edtFields->isEnabled());
    page->radBuyer->button(1)->click();
    QVERIFY(page->edtBuyer->isEnabled() && page->btnBuyerBrowse->isEnabled());
  }

  // Typing filters characters. From 2A0;0a, 0-1d the upper-case A, the semicolon, the space and
  // the hyphen are dropped, leaving 200a,01d; Backspace then removes the trailing d.
  void theSpecBoxTakesOnlyDigitsLowerCaseLettersAndCommas() {
    TestWindow w;
    MarcCheckPage* page = Open(w);
    page->rule->radMode->button(1)->click();
    page->rule->edtFields->clear();
    QTest::keyClicks(page->rule->edtFields, "2A0;0a, 0-1d");
    QCOMPARE(page->rule->edtFields->text(), QStringLiteral("200a,01d"));
    QTest::keyClick(page->rule->edtFields, Qt::Key_Backspace);
    QCOMPARE(page->rule->edtFields->text(), QStringLiteral("200a,01"));
  }

  // Choosing the table source with an empty buyer table shows a hint and falls back to button 1,
  // the file source. Once a row exists, the same click sticks and disables the file path controls.
  void anEmptyBuyerTableSwitchesBackToTheFileSource() {
    TestWindow w;
    MarcCheckPage* page = Open(w);
    ModalWatcher watcher;
    page->radBuyer->button(0)->click();
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("“现场采购”模块中并没有导入采购方MARC数据。")});
    QCOMPARE(watcher.seen()[0].title, QStringLiteral("提示信息"));
    QCOMPARE(page->radBuyer->checkedId(), 1);
    QVERIFY(page->edtBuyer->isEnabled());

    // One appended row is enough to make the table source acceptable.
    FileData(w.window->context()).AppendRecordRow("", "", 1, Book("围城", "1"));
    page->radBuyer->button(0)->click();
    QCOMPARE(watcher.seen().size(), 1);  // no message this time
    QCOMPARE(page->radBuyer->checkedId(), 0);
    QVERIFY(!page->edtBuyer->isEnabled() && !page->btnBuyerBrowse->isEnabled());
  }

  // Each press of start stops at the first missing or bad input in page order: buyer source,
  // supplier source, spec, output file. That gives one box each, four in all.
  void inputsAreCheckedInPageOrderAndTheSpecIsShownBack() {
    TestWindow w;
    MarcCheckPage* page = Open(w);
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定采购方数据源。"));
    WriteFile(w.dir.File("b.iso"), Book("围城", "1"));
    page->radBuyer->button(1)->click();
    page->edtBuyer->setText(Q(w.dir.File("b.iso")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定供应商方数据源。"));
    page->edtSupplier->setText(Q(w.dir.File("b.iso")));
    page->rule->radMode->button(1)->click();
    // Blanks and leading or trailing commas are stripped and written back to the box even when the
    // spec is rejected, so the text shows as 200a,20a.
    page->rule->edtFields->setText(QStringLiteral(" ,200a,20a, "));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("查重字段书写错误!\n\n请参考例子或说明"));
    QCOMPARE(page->rule->edtFields->text(), QStringLiteral("200a,20a"));
    w.window->activateWindow();  // back from the message box
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    // After the error, focus goes back to the spec box.
    QVERIFY(page->rule->edtFields->hasFocus());
    page->rule->edtFields->setText(QStringLiteral(",200a,010a,"));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("最少需要指定一个输出文件。"));
    QCOMPARE(page->rule->edtFields->text(), QStringLiteral("200a,010a"));
    QCOMPARE(watcher.seen().size(), 4);
  }

  // Supplier s.iso holds a, b, c and buyer b.iso holds b2 then a, where b and b2 share an ISBN but
  // not a title. In mode 2 on the buyer side, common.iso gets a then b2 in supplier order, and
  // new.iso gets c. Switching to the supplier side gives a then b.
  void writesBothOutputsAndReports() {
    TestWindow w;
    MarcCheckPage* page = Open(w);
    const std::string a = Book("围城", "7-5006-3772-1"), b = Book("活着", "7-02-000220-7");
    const std::string b2 = Book("活着（新版）", "7-02-000220-7"), c = Book("边城", "9");
    WriteFile(w.dir.File("s.iso"), a + "\r\n" + b + "\r\n" + c + "\r\n");
    WriteFile(w.dir.File("b.iso"), b2 + "\r\n" + a + "\r\n");
    page->edtSupplier->setText(Q(w.dir.File("s.iso")));
    page->radBuyer->button(1)->click();
    page->edtBuyer->setText(Q(w.dir.File("b.iso")));
    page->rule->radMode->button(2)->click();
    page->edtNew->setText(Q(w.dir.File("new.iso")));
    page->edtCommon->setText(Q(w.dir.File("common.iso")));
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(ReadFile(w.dir.File("common.iso")), a + "\r\n" + b2 + "\r\n");
    QCOMPARE(ReadFile(w.dir.File("new.iso")), c + "\r\n");
    QCOMPARE(watcher.seen().size(), 1);
    QVERIFY(watcher.seen()[0].text.startsWith(QStringLiteral("利用双方MARC数据自动匹配查重完成!")));
    QVERIFY(w.window->shell().IsIdle());
    // After the run the shell is idle again and the progress bar is hidden.
    QVERIFY(!w.window->prgBar->isVisible());

    page->radSide->button(1)->click();  // 以供应方为准
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(ReadFile(w.dir.File("common.iso")), a + "\r\n" + b + "\r\n");
  }

  // The fourth rule item: the held book found in another form; the spec
  // box stays off, the item shows whole on the page with its hint, and the
  // completion message counts the corrected codes.
  void theRuleOfAnyFormFindsTheHeldBookInAnotherForm() {
    // Mode 3 is checked for its label, the example in its tooltip, the spec controls staying off,
    // and the button lying inside the page above start.
    TestWindow w;
    MarcCheckPage* page = Open(w);
    QAbstractButton* item = page->rule->radMode->button(3);
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("ISBN号相同（不论10位/13位、有无“-”）"));
    QVERIFY(item->toolTip().contains(QStringLiteral("7-5006-3772-1、7500637721、978-7-5006-3772-1")));
    item->click();
    QCOMPARE(page->rule->mode(), MatchMode::IsbnAny);
    QVERIFY(!page->rule->edtFields->isEnabled() && !page->rule->speMin->isEnabled());
    // The button's rectangle, mapped into page coordinates, must lie inside the page and end above
    // the start button's top.
    const QRect shown(item->mapTo(page, QPoint(0, 0)), item->size());
    QVERIFY(page->rect().contains(shown));
    QVERIFY(shown.bottom() < page->btnStart->mapTo(page, QPoint(0, 0)).y());

    // held carries the 13-digit hyphenated form and offered the bare 10-digit form of one ISBN, so
    // they must match; c has an empty ISBN.
    const std::string held = Book("围城", "978-7-5006-3772-1"), offered = Book("围城", "7500637721");
    const std::string wrong = Book("活着", "7-02-000220-7"), c = Book("边城", "");
    WriteFile(w.dir.File("s.iso"), offered + "\r\n" + wrong + "\r\n" + c + "\r\n");
    WriteFile(w.dir.File("b.iso"), held + "\r\n" + Book("活着", "978-7-02-000220-7") + "\r\n");
    page->edtSupplier->setText(Q(w.dir.File("s.iso")));
    page->radBuyer->button(1)->click();
    page->edtBuyer->setText(Q(w.dir.File("b.iso")));
    page->edtNew->setText(Q(w.dir.File("new.iso")));
    page->radSide->button(1)->click();  // 以供应方为准
    page->edtCommon->setText(Q(w.dir.File("common.iso")));
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    // With the supplier side chosen, common.iso holds the supplier's own two records, offered and
    // wrong, and only c goes to new.iso.
    QCOMPARE(ReadFile(w.dir.File("common.iso")), offered + "\r\n" + wrong + "\r\n");
    QCOMPARE(ReadFile(w.dir.File("new.iso")), c + "\r\n");
    // The report counts 3 supplier records, split into 1 new and 2 common. It then counts one
    // supplier ISBN with a bad check digit, compared after correction, and one with no ISBN, and
    // none of either kind on the buyer side.
    QCOMPARE(watcher.Texts(),
             QStringList{QStringLiteral(
                 "利用双方MARC数据自动匹配查重完成!\n\n供应商记录共3条：采购方没有的1条，双方都有的2条。\n\n"
                 "按ISBN号比较：供应商记录中校验位有误的1条（已按校正后的号码比较）、没有ISBN的1条"
                 "（只与完全相同的记录重复）；采购方记录中校验位有误的0条、没有ISBN的0条。")});
  }

  // A large table buyer: while the index over it is built, the window's
  // events run and the status bar's bar shows how far the rows are read.
  void theBuyerIndexShowsProgressAndLetsEventsRun() {
    // A 100,000-row buyer table makes the index build long enough for the sampler to see the
    // progress bar midway.
    TestWindow w;
    MarcCheckPage* page = Open(w);
    TMainData& db = FileData(w.window->context());
    constexpr int kRows = 100000;
    {
      // Rows are appended under one BulkAppend and committed before it goes out of scope.
      TMainData::BulkAppend bulk(db);
      for (int i = 0; i < kRows; ++i) {
        // ISBNs run from 7-5006-0-1 to 7-5006-99999-1; titles repeat every 97 rows, from 书0 to
        // 书96.
        const std::string isbn = "7-5006-" + std::to_string(i) + "-1";
        db.AppendRecordRow("", isbn, 1, Book("书" + std::to_string(i % 97), isbn));
      }
      bulk.Commit();
    }
    // The single supplier record shares the ISBN of row 5 while its title differs, like b and b2
    // above, so new.iso ends up empty.
    WriteFile(w.dir.File("s.iso"), Book("围城", "7-5006-5-1") + "\r\n");
    page->edtSupplier->setText(Q(w.dir.File("s.iso")));
    page->radBuyer->button(0)->click();
    page->rule->radMode->button(2)->click();
    page->edtNew->setText(Q(w.dir.File("new.iso")));
    QList<int> seen;  // the bar's value each time events ran while it was shown
    QTimer sampler;
    sampler.setInterval(0);
    // Whenever events run while the bar is visible, its current value is recorded.
    connect(&sampler, &QTimer::timeout, [&] {
      if (w.window->prgBar->isVisible()) seen.append(w.window->prgBar->value());
    });
    sampler.start();
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    sampler.stop();
    QCOMPARE(watcher.seen().size(), 1);
    QVERIFY(watcher.seen()[0].text.startsWith(QStringLiteral("利用双方MARC数据自动匹配查重完成!")));
    // At least one sampled value strictly between 0 and 100 shows that progress was reported
    // midway, not only at the ends.
    QVERIFY2(std::any_of(seen.begin(), seen.end(), [](int v) { return v > 0 && v < 100; }),
             qPrintable(QStringLiteral("bar values seen: %1").arg(seen.size())));
    QCOMPARE(ReadFile(w.dir.File("new.iso")), std::string());
  }
};

LUMARIN_GUI_TEST_MAIN(TestMarcCheckPage)
#include "test_marc_check_page.moc"
