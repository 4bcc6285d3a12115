// The page "检查MARC文件" driven in the real window.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/pages/marc_verify_page.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "gui_support.h"
#include "support/marc_builder.h"

using namespace lumarin;

// Each slot opens a page in a fresh TestWindow and reads every modal dialog through ModalWatcher:
// its text, its title and its icon.
class TestMarcVerifyPage : public QObject {
  Q_OBJECT

  MarcVerifyPage* Open(TestWindow& w) {
    // qobject_cast yields null if the page under this caption is not a MarcVerifyPage; the first
    // test checks for that.
    w.window->Navigate(w.window->NavItem(QStringLiteral("检查MARC文件")));
    return qobject_cast<MarcVerifyPage*>(w.window->Page(QStringLiteral("检查MARC文件")));
  }

  // The record holds only a 001 field, "R" followed by n, so Good(1) and Good(2) are distinct
  // records.
  static std::string Good(int n) { return MakeRecord({{"001", "R" + std::to_string(n)}}); }

 private slots:
  void aMissingFileIsRefusedAndTheBoxCleared() {
    TestWindow w;
    MarcVerifyPage* page = Open(w);
    QVERIFY(page);
    ModalWatcher watcher;
    page->edtMarcFile->setText(QString::fromStdString(w.dir.File("missing.iso")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    // A missing file gives exactly one message, titled 提示信息; the box is cleared and the damage
    // table stays empty.
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("请指定MARC文件。")});
    QCOMPARE(watcher.seen()[0].title, QStringLiteral("提示信息"));
    QVERIFY(page->edtMarcFile->text().isEmpty());
    QCOMPARE(page->grdDamage->rowCount(), 0);
  }

  void listsEachDamagedPlaceAndSumsUp() {
    TestWindow w;
    MarcVerifyPage* page = Open(w);
    QCOMPARE(page->btnStart->text(), QStringLiteral("开  始"));
    const std::string r1 = Good(1), r2 = Good(2), garbage = "GARBAGE-GARBAGE!";
    const std::string file = w.dir.File("supplier.iso");
    // The file is laid out as r1, CR LF, 16 bytes of garbage, CR LF, r2, CR LF, and then the 3
    // bytes "xyz" with no record, which makes two damaged places.
    WriteFile(file, r1 + "\r\n" + garbage + "\r\n" + r2 + "\r\nxyz");
    page->edtMarcFile->setText(QString::fromStdString(file));
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);

    // The summary counts only the two real records. Since damage was found, the icon is Warning.
    // The encoding line says GBK because the file holds only ASCII.
    QCOMPARE(watcher.Texts(),
             QStringList{QStringLiteral(
                 "检查完成！\n\n共2条记录，发现2处损坏。\n\n编码：GBK（只有ASCII字符）\n格式：CNMARC/UNIMARC")});
    QCOMPARE(watcher.seen()[0].icon, int(QMessageBox::Warning));
    QCOMPARE(page->grdDamage->rowCount(), 2);
    QCOMPARE(page->grdDamage->horizontalHeaderItem(0)->text(), QStringLiteral("偏移"));
    QCOMPARE(page->grdDamage->horizontalHeaderItem(1)->text(), QStringLiteral("问题"));
    QCOMPARE(page->grdDamage->horizontalHeaderItem(2)->text(), QStringLiteral("处理"));
    // The first damage starts right after record 1 and its CR LF, at r1.size() + 2; if r1 were 40
    // bytes long, the offset would be 42.
    QCOMPARE(page->grdDamage->item(0, 0)->text(), QString::number(r1.size() + 2));
    QCOMPARE(page->grdDamage->item(0, 1)->text(), QStringLiteral("第1条记录之后有16字节不属于任何记录"));
    QVERIFY(page->grdDamage->item(0, 2)->text().startsWith(QStringLiteral("跳过这16字节")));
    // The tail "xyz" after r2 and its CR LF is reported as 3 bytes in which no record header is
    // found.
    QCOMPARE(page->grdDamage->item(1, 1)->text(), QStringLiteral("第2条记录之后到文件末尾的3字节中找不到记录头标"));
    QVERIFY(page->lblSummary->text().contains(QStringLiteral("发现2处损坏")));
    QVERIFY(w.window->shell().IsIdle());

    // A clean file empties the table again.
    WriteFile(file, r1 + "\r\n" + r2 + "\r\n");
    // The same path is checked again without being retyped; the clean result replaces the two
    // earlier rows with none.
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(
        watcher.Texts().last(),
        QStringLiteral("检查完成！\n\n共2条记录，没有发现损坏。\n\n编码：GBK（只有ASCII字符）\n格式：CNMARC/UNIMARC"));
    QCOMPARE(page->grdDamage->rowCount(), 0);
  }

  // Another page's job on a damaged file: its own message first, then the warning.
  void anotherJobWarnsAfterItsCompletionMessage() {
    TestWindow w;
    // The ISBN export page is driven through child widgets found by their object names, since its
    // class is not used here.
    w.window->Navigate(w.window->NavItem(QStringLiteral("从MARC数据中输出ISBN")));
    QWidget* isbnPage = w.window->Page(QStringLiteral("从MARC数据中输出ISBN"));
    QVERIFY(isbnPage);
    const std::string file = w.dir.File("in.iso");
    WriteFile(file, Good(1) + "\r\nGARBAGE-GARBAGE!\r\n" + Good(2) + "\r\n");
    isbnPage->findChild<QLineEdit*>("edtMarcFile")->setText(QString::fromStdString(file));
    isbnPage->findChild<QLineEdit*>("edtIsbnFile")->setText(QString::fromStdString(w.dir.File("out.txt")));
    ModalWatcher watcher;
    QTest::mouseClick(isbnPage->findChild<QPushButton*>("btnStart"), Qt::LeftButton);
    // Exactly two dialogs appear: the job's own completion message with 共2条, and then the damage
    // warning. Only the 16 garbage bytes count, because this file ends cleanly after r2, so the
    // warning says 1 place.
    QCOMPARE(watcher.seen().size(), 2);
    QVERIFY(watcher.seen()[0].text.endsWith(QStringLiteral("共2条")));
    QCOMPARE(watcher.seen()[1].icon, int(QMessageBox::Warning));
    QCOMPARE(watcher.seen()[1].title, QStringLiteral("提示信息"));
    QVERIFY(watcher.seen()[1].text.startsWith(QStringLiteral("文件中有1处损坏")));
  }
};

LUMARIN_GUI_TEST_MAIN(TestMarcVerifyPage)
#include "test_marc_verify_page.moc"
