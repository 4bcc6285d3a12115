// The page "利用双方ISBN文件自动匹配查重" driven in the real window.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/pages/isbn_check_page.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "gui_support.h"

using namespace lumarin;

// Each slot opens the ISBN matching page in a fresh TestWindow, writes buyer and supplier lists
// into the test's directory, clicks start, and checks the messages and the two output lists.
class TestIsbnCheckPage : public QObject {
  Q_OBJECT

  IsbnCheckPage* Open(TestWindow& w) {
    w.window->Navigate(w.window->NavItem(QStringLiteral("利用双方ISBN文件自动匹配查重")));
    // Null if the page under that caption is not an IsbnCheckPage, and the first slot checks for
    // that.
    return qobject_cast<IsbnCheckPage*>(w.window->Page(QStringLiteral("利用双方ISBN文件自动匹配查重")));
  }
  static QString Q(const std::string& path) { return QString::fromStdString(path); }

 private slots:
  // Checks run in this order: the buyer file, then the supplier file, then at least one output. A
  // missing file clears only its own field.
  void inputsAreCheckedInPageOrderAndBadListsAreCleared() {
    TestWindow w;
    IsbnCheckPage* page = Open(w);
    QVERIFY(page);
    QVERIFY(page->memHelp->isReadOnly());
    QVERIFY(page->memHelp->toPlainText().contains(QStringLiteral("数据去重")));
    ModalWatcher watcher;
    page->edtBuyer->setText(Q(w.dir.File("missing.txt")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定采购方ISBN文件。"));
    QVERIFY(page->edtBuyer->text().isEmpty());
    // The content does not matter here; the file only has to exist to pass the buyer check.
    WriteFile(w.dir.File("b.txt"), "1\r\n");
    page->edtBuyer->setText(Q(w.dir.File("b.txt")));
    page->edtSupplier->setText(Q(w.dir.File("missing.txt")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定供应商方ISBN文件。"));
    QVERIFY(page->edtSupplier->text().isEmpty());
    QVERIFY(!page->edtBuyer->text().isEmpty());
    page->edtSupplier->setText(Q(w.dir.File("b.txt")));
    // The new-list field holds only blanks and the common-list field was never filled, so no
    // output is named.
    page->edtNew->setText(QStringLiteral("  "));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("最少需要指定一个输出文件。"));
    QCOMPARE(watcher.seen().size(), 3);
  }

  // With whole-line comparison, the buyer's 7500637721 matches both copies of it in the supplier
  // list, which go to common.txt with the repeat kept. The hyphenated line matches nothing, so it
  // goes to new.txt, replacing the file's earlier "old".
  void writesBothListsAndReports() {
    TestWindow w;
    IsbnCheckPage* page = Open(w);
    WriteFile(w.dir.File("b.txt"), "7500637721\r\n");
    WriteFile(w.dir.File("s.txt"), "7500637721\r\n7-5006-3772-1\r\n7500637721\r\n");
    WriteFile(w.dir.File("new.txt"), "old\r\n");
    page->edtBuyer->setText(Q(w.dir.File("b.txt")));
    page->edtSupplier->setText(Q(w.dir.File("s.txt")));
    page->edtNew->setText(Q(w.dir.File("new.txt")));
    page->edtCommon->setText(Q(w.dir.File("common.txt")));
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(ReadFile(w.dir.File("new.txt")), std::string("7-5006-3772-1\r\n"));
    QCOMPARE(ReadFile(w.dir.File("common.txt")), std::string("7500637721\r\n7500637721\r\n"));
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("利用双方ISBN文件自动匹配查重完成!")});
    QVERIFY(w.window->shell().IsIdle());
  }

  // With the box off, the buyer's 13-digit line equals no supplier line as text, so common.txt
  // comes out empty. With it on, lines are matched by ISBN key. The key is read even with trailing
  // text such as " 2". "abc" has no ISBN, so it goes to new.txt.
  void theAnyFormBoxComparesByIsbnKey() {
    TestWindow w;
    IsbnCheckPage* page = Open(w);
    QCOMPARE(page->chkAnyForm->text(), QStringLiteral("按ISBN号自动匹配"));
    QVERIFY(!page->chkAnyForm->isChecked());
    QVERIFY(page->chkAnyForm->toolTip().contains(QStringLiteral("7-5006-3772-1、7500637721、978-7-5006-3772-1")));
    QVERIFY(page->memHelp->toPlainText().contains(QStringLiteral("7-5006-3772-1、7500637721、978-7-5006-3772-1")));
    WriteFile(w.dir.File("b.txt"), "978-7-5006-3772-1\r\n");
    WriteFile(w.dir.File("s.txt"), "7500637721\r\n7-5006-3772-1 2\r\nabc\r\n");
    page->edtBuyer->setText(Q(w.dir.File("b.txt")));
    page->edtSupplier->setText(Q(w.dir.File("s.txt")));
    page->edtNew->setText(Q(w.dir.File("new.txt")));
    page->edtCommon->setText(Q(w.dir.File("common.txt")));
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);  // off: whole lines
    QCOMPARE(ReadFile(w.dir.File("common.txt")), std::string());
    QCOMPARE(watcher.Texts().last(), QStringLiteral("利用双方ISBN文件自动匹配查重完成!"));
    // The click is made 6 pixels in from the left edge, at mid height, rather than at the widget's
    // centre.
    QTest::mouseClick(page->chkAnyForm, Qt::LeftButton, {}, QPoint(6, page->chkAnyForm->height() / 2));
    QVERIFY(page->chkAnyForm->isChecked());
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(ReadFile(w.dir.File("common.txt")), std::string("7500637721\r\n7-5006-3772-1 2\r\n"));
    QCOMPARE(ReadFile(w.dir.File("new.txt")), std::string("abc\r\n"));
    // The report counts each list separately: supplier 0 bad check digits and 1 line without an
    // ISBN ("abc"), buyer 0 and 0.
    QCOMPARE(
        watcher.Texts().last(),
        QStringLiteral("利用双方ISBN文件自动匹配查重完成!\n\n按ISBN号比较：供应方ISBN文件中校验位有误的0行"
                       "（已按校正后的号码比较）、没有ISBN的1行（不与任何一行匹配）；采购方ISBN文件中校验位有误的0行、"
                       "没有ISBN的0行。"));
  }
};

// The .moc include supplies the meta-object code for the Q_OBJECT class declared in this .cpp.
LUMARIN_GUI_TEST_MAIN(TestIsbnCheckPage)
#include "test_isbn_check_page.moc"
