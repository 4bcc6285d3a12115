// The page "数据去重" driven in the real window.
#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "app/pages/dedup_page.h"
#include "app/pages/match_rule_box.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "gui_support.h"
#include "support/marc_builder.h"

using namespace lumarin;

// Each slot builds a fresh TestWindow with its own temporary directory, opens the dedup page,
// fills its fields, clicks a start button and then checks the messages that ModalWatcher caught
// and the files that were written.
class TestDedupPage : public QObject {
  Q_OBJECT

  DedupPage* Open(TestWindow& w) {
    // The window is activated and the test waits until it is active, so that later focus checks
    // such as edtFields->hasFocus() report real keyboard focus.
    w.window->activateWindow();
    QTest::qWaitForWindowActive(w.window.get());
    w.window->Navigate(w.window->NavItem(QStringLiteral("数据去重")));
    // qobject_cast gives null if the page under that caption is not a DedupPage, and the first
    // test checks for that with QVERIFY(page).
    return qobject_cast<DedupPage*>(w.window->Page(QStringLiteral("数据去重")));
  }
  // Turns the std::string paths from w.dir into the QString that the line edits take.
  static QString Q(const std::string& path) { return QString::fromStdString(path); }

 private slots:
  // Each click on start stops at the first bad input, in this order: a missing source file, then a
  // badly written field list, then a missing output file.
  void marcPartChecksInPageOrderAndShowsTheSpecBack() {
    TestWindow w;
    DedupPage* page = Open(w);
    QVERIFY(page);
    QVERIFY(page->memHelp->toPlainText().startsWith(
        QStringLiteral("\n　　数据去重，即把重复多余的数据记录去掉，以确保数据文件中所有记录都是\n不重复的。\n\n")));
    // The rule of our own is explained with three forms of one book.
    QVERIFY(page->memHelp->toPlainText().contains(QStringLiteral("7-5006-3772-1、7500637721、978-7-5006-3772-1")));
    // Mode 0 is the default, and it needs no field list, so the field edit is disabled. Choosing
    // mode 1 below enables it.
    QCOMPARE(page->rule->radMode->checkedId(), 0);
    QVERIFY(!page->rule->edtFields->isEnabled());
    ModalWatcher watcher;
    QTest::mouseClick(page->btnMarcStart, Qt::LeftButton);
    // Nothing has been entered yet, so the first check (the source MARC file) is the one that
    // refuses.
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定原始MARC文件。"));
    WriteFile(w.dir.File("in.iso"), MakeRecord({{"200", "1 " + Sf('a', "T")}}));
    page->edtMarcIn->setText(Q(w.dir.File("in.iso")));
    page->rule->radMode->button(1)->click();
    // A list that ends in two commas is refused as badly written.
    page->rule->edtFields->setText(QStringLiteral("200a,,"));
    QTest::mouseClick(page->btnMarcStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("重复字段书写错误!\n\n请参考例子或说明"));
    // After the refusal the page writes the list back into the field as "200a,", with the doubled
    // comma reduced to one.
    QCOMPARE(page->rule->edtFields->text(), QStringLiteral("200a,"));
    // The message box took activation from the window, so the window is activated again before
    // focus is checked.
    w.window->activateWindow();  // back from the message box
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    // The page puts focus back on the field list so the user can correct it.
    QVERIFY(page->rule->edtFields->hasFocus());
    page->rule->edtFields->setText(QStringLiteral("200a"));
    QTest::mouseClick(page->btnMarcStart, Qt::LeftButton);
    // Once "200a" passes, the next check is the output file.
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定去重后的MARC文件。"));
  }

  // Under mode 2, record a2 counts as a duplicate of a and is dropped. The output holds the first
  // record of each set, in input order, with the same CRLF separators as the input.
  void marcPartAppendsTheFirstOfEachSet() {
    TestWindow w;
    DedupPage* page = Open(w);
    const std::string a = MakeRecord({{"010", "  " + Sf('a', "978-7-5006-3772-1")}});
    const std::string a2 = MakeRecord({{"010", "  " + Sf('a', "978-7-5006-37XX")}});
    const std::string b = MakeRecord({{"010", "  " + Sf('a', "7-02-000220-7")}});
    WriteFile(w.dir.File("in.iso"), a + "\r\n" + a2 + "\r\n" + b + "\r\n");
    page->edtMarcIn->setText(Q(w.dir.File("in.iso")));
    page->edtMarcOut->setText(Q(w.dir.File("out.iso")));
    page->rule->radMode->button(2)->click();
    ModalWatcher watcher;
    QTest::mouseClick(page->btnMarcStart, Qt::LeftButton);
    QCOMPARE(ReadFile(w.dir.File("out.iso")), a + "\r\n" + b + "\r\n");
    // A successful run shows exactly one message, the completion report.
    QCOMPARE(watcher.seen().size(), 1);
    QVERIFY(watcher.seen()[0].text.startsWith(QStringLiteral("MARC文件去重完成!")));
    // The job has finished by the time the click returns, so the shell is idle again.
    QVERIFY(w.window->shell().IsIdle());
  }

  // a, a2 and a3 carry one book's ISBN in three forms (13 digits, 10 digits with hyphens, 10 bare
  // digits). Their 200 fields differ, yet only a is kept. a3 comes after b and is still matched to
  // a.
  void marcPartByIsbnInAnyFormKeepsOneRecordPerBook() {
    TestWindow w;
    DedupPage* page = Open(w);
    const std::string a = MakeRecord({{"010", "  " + Sf('a', "978-7-5006-3772-1")}});
    const std::string a2 = MakeRecord({{"010", "  " + Sf('a', "7-5006-3772-1")}, {"200", "1 " + Sf('a', "T")}});
    const std::string a3 = MakeRecord({{"010", "  " + Sf('a', "7500637721")}, {"200", "1 " + Sf('a', "U")}});
    const std::string b = MakeRecord({{"010", "  " + Sf('a', "7-02-000220-X")}});
    WriteFile(w.dir.File("in.iso"), a + "\r\n" + a2 + "\r\n" + b + "\r\n" + a3 + "\r\n");
    page->edtMarcIn->setText(Q(w.dir.File("in.iso")));
    page->edtMarcOut->setText(Q(w.dir.File("out.iso")));
    page->rule->radMode->button(3)->click();
    // Mode 3 compares ISBNs only, so the field list is disabled.
    QVERIFY(!page->rule->edtFields->isEnabled());
    ModalWatcher watcher;
    QTest::mouseClick(page->btnMarcStart, Qt::LeftButton);
    QCOMPARE(ReadFile(w.dir.File("out.iso")), a + "\r\n" + b + "\r\n");
    // The report traces the counts: 4 records read, 2 written (a and b), with no bad check digits
    // and no record lacking an ISBN.
    QCOMPARE(watcher.Texts(),
             QStringList{QStringLiteral("MARC文件去重完成!\n\n原始记录共4条，写入去重后MARC文件2条。\n\n"
                                        "按ISBN号比较：原始记录中校验位有误的0条（已按校正后的号码比较）、"
                                        "没有ISBN的0条（只与完全相同的记录重复）。")});
  }

  // For the ISBN list, a source path that does not exist is refused and the field is cleared.
  // Lines are then compared whole, keeping the first of each.
  void isbnPartClearsAMissingInputAndKeepsFirstLines() {
    TestWindow w;
    DedupPage* page = Open(w);
    QCOMPARE(page->edtIsbnIn->toolTip(), QStringLiteral("请指定原始ISBN文件"));
    ModalWatcher watcher;
    page->edtIsbnIn->setText(Q(w.dir.File("missing.txt")));
    QTest::mouseClick(page->btnIsbnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定原始ISBN文件。"));
    QVERIFY(page->edtIsbnIn->text().isEmpty());
    // The hint stands beside its field and covers no other field.
    QWidget* tip = nullptr;
    // Qt shows tooltips in a top-level window of class QTipLabel, so the visible one is looked up
    // by class name among the application's top-level widgets.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
    QVERIFY(tip);
    // Both field rectangles are mapped to global coordinates, the same frame as the tooltip's
    // geometry.
    const QRect in(page->edtIsbnIn->mapToGlobal(QPoint(0, 0)), page->edtIsbnIn->size());
    const QRect out(page->edtIsbnOut->mapToGlobal(QPoint(0, 0)), page->edtIsbnOut->size());
    QVERIFY(!tip->geometry().intersects(out));
    // A 2-pixel allowance above the input field's top still counts as being on that field's line.
    QVERIFY(tip->geometry().top() >= in.top() - 2);  // on the field's own line
    QVERIFY(tip->geometry().bottom() < out.top());
    // The first and third lines are identical. The second is the same ISBN with hyphens.
    WriteFile(w.dir.File("in.txt"), "7500637721\r\n7-5006-3772-1\r\n7500637721\r\n");
    page->edtIsbnIn->setText(Q(w.dir.File("in.txt")));
    QTest::mouseClick(page->btnIsbnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定去重后的ISBN文件。"));
    page->edtIsbnOut->setText(Q(w.dir.File("out.txt")));
    QTest::mouseClick(page->btnIsbnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("ISBN文件去重完成!"));
    // Only the exact repeat (the third line) is dropped. The hyphenated line differs as text, so
    // it stays.
    QCOMPARE(ReadFile(w.dir.File("out.txt")), std::string("7500637721\r\n7-5006-3772-1\r\n"));
  }
};

// The .moc include is needed because a Q_OBJECT class is declared in this .cpp, and moc writes
// that class's meta-object code into the included file.
LUMARIN_GUI_TEST_MAIN(TestDedupPage)
#include "test_dedup_page.moc"
