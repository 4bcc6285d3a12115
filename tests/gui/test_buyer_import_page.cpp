// The page "导入采购方MARC数据" driven in the real window.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/pages/buyer_import_page.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "data/main_data.h"
#include "gui_support.h"
#include "support/file_database.h"
#include "support/marc_builder.h"

using namespace lumarin;

class TestBuyerImportPage : public QObject {
  Q_OBJECT

  BuyerImportPage* Open(TestWindow& w) {
    // Unlike the batch edit page, no window activation is done, since no test here checks focus.
    w.window->Navigate(w.window->NavItem(QStringLiteral("导入采购方MARC数据")));
    return qobject_cast<BuyerImportPage*>(w.window->Page(QStringLiteral("导入采购方MARC数据")));
  }

  // Two records: the first has ISBN 7-5006-3772-1 and 905f = 3, the second has no 010 field. This
  // exercises the copies field and the ISBN export of a record with no ISBN.
  static std::string TwoRecords() {
    return MakeRecord({{"010", "  " + Sf('a', "7-5006-3772-1")},
                       {"200", "1 " + Sf('a', Gbk("围城"))},
                       {"905", "  " + Sf('f', "3")}}) +
           "\r\n" + MakeRecord({{"200", "1 " + Sf('a', Gbk("无号"))}}) + "\r\n";
  }

 private slots:
  // The two copy options exclude each other. Ticking one unticks the other, and each edit is
  // enabled only while its own box is ticked.
  void startsWithTheOptionsOffAndKeepsAtMostOneTicked() {
    TestWindow w;
    BuyerImportPage* page = Open(w);
    QVERIFY(page);
    QVERIFY(!page->lblStored->isVisible());
    QVERIFY(!page->prgExport->isVisible());
    QCOMPARE(page->btnImport->text(), QStringLiteral("导  入"));
    QCOMPARE(page->chkInitialCopies->text(), QStringLiteral("初始复本数："));
    QCOMPARE(page->edtCopiesField->text(), QStringLiteral("905f"));
    QVERIFY(!page->edtInitialCopies->isEnabled());
    QVERIFY(!page->edtCopiesField->isEnabled());
    page->chkCopiesField->setChecked(true);
    QVERIFY(page->edtCopiesField->isEnabled());
    page->chkInitialCopies->setChecked(true);
    QVERIFY(!page->chkCopiesField->isChecked());
    QVERIFY(!page->edtCopiesField->isEnabled());
    QVERIFY(page->edtInitialCopies->isEnabled());
    page->chkInitialCopies->setChecked(false);
    QVERIFY(!page->edtInitialCopies->isEnabled());
  }

  void fieldsDropKeysOutsideTheirRules() {
    TestWindow w;
    BuyerImportPage* page = Open(w);
    page->chkInitialCopies->setChecked(true);
    // The initial copies edit keeps digits and "-" only, so "1a-2 x" becomes "1-2".
    QTest::keyClicks(page->edtInitialCopies, "1a-2 x");
    QCOMPARE(page->edtInitialCopies->text(), QStringLiteral("1-2"));
    page->chkCopiesField->setChecked(true);
    page->edtCopiesField->selectAll();
    // selectAll makes the typed keys replace the default "905f". Keys that break the field-spec
    // pattern are dropped, leaving "905f" again.
    QTest::keyClicks(page->edtCopiesField, "9a05Ffz");
    QCOMPARE(page->edtCopiesField->text(), QStringLiteral("905f"));
    // Backspace still works in the filtered edit.
    QTest::keyClick(page->edtCopiesField, Qt::Key_Backspace);
    QCOMPARE(page->edtCopiesField->text(), QStringLiteral("905"));
  }

  void importsThenAsksBeforeAddingMore() {
    TestWindow w;
    BuyerImportPage* page = Open(w);
    WriteFile(w.dir.File("buyer.iso"), TwoRecords());
    page->edtFileName_Pn1_MARC->setText(QString::fromStdString(w.dir.File("buyer.iso")));
    page->chkCopiesField->setChecked(true);
    ModalWatcher watcher;
    QTest::mouseClick(page->btnImport, Qt::LeftButton);
    // The first import asks nothing because the table is empty; it only reports the count.
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("采购方MARC数据导入完成！\n\n共导入 2 条记录")});
    TMainData& db = FileData(w.window->context());
    QCOMPARE(db.RowCount(MainTable::Buyer), 2);
    // With the copies field option on, the first record's 905f value 3 becomes its rsnumber.
    QCOMPARE(db.BuyerRows()[0].rsnumber, 3);
    QVERIFY(w.window->shell().IsIdle());
    QVERIFY(!w.window->prgBar->isVisible());

    // Layout is settled before and after the label appears, so the geometry comparison sees the
    // final positions.
    QApplication::processEvents();
    const QRect importBefore = page->btnImport->geometry();
    page->ShowStoredRows();
    QCOMPARE(page->lblStored->text(), QStringLiteral("本系统数据库中已存 2 条记录"));
    QVERIFY(page->lblStored->isVisible());
    QApplication::processEvents();
    QCOMPARE(page->btnImport->geometry(), importBefore);  // the count's line was kept for it

    // The second import finds rows already stored and asks first. Answering No stops it, so no
    // further message follows and the row count stays 2.
    watcher.ScriptAnswers({false});
    QTest::mouseClick(page->btnImport, Qt::LeftButton);
    QCOMPARE(watcher.seen().size(), 2);  // the question and nothing after "No"
    QCOMPARE(watcher.seen()[1].title, QStringLiteral("提示信息"));
    QCOMPARE(watcher.seen()[1].text,
             QStringLiteral("已存在采购方MARC数据  2条\n\n本次将导入2条数据\n\n\n是否继续导入？"));
    QCOMPARE(db.RowCount(MainTable::Buyer), 2);

    // A blank file name hides the stored count again.
    page->edtFileName_Pn1_MARC->setText("  ");
    QVERIFY(!page->lblStored->isVisible());
  }

  void theStoredCountShownFollowsAnImport() {
    TestWindow w;
    BuyerImportPage* page = Open(w);
    WriteFile(w.dir.File("buyer.iso"), TwoRecords());
    page->edtFileName_Pn1_MARC->setText(QString::fromStdString(w.dir.File("buyer.iso")));
    // Browse opens a file dialog, which the watcher rejects. The stored count still updates to 0.
    ModalWatcher watcher;  // the file box is cancelled: the count shows all the same
    QTest::mouseClick(page->btnBrowse, Qt::LeftButton);
    QCOMPARE(page->lblStored->text(), QStringLiteral("本系统数据库中已存 0 条记录"));
    QTest::mouseClick(page->btnImport, Qt::LeftButton);
    QCOMPARE(page->lblStored->text(), QStringLiteral("本系统数据库中已存 2 条记录"));
    // The count rises by the two records on each import, 2 then 4, once the "continue?" question
    // is answered Yes.
    watcher.ScriptAnswers({true});
    QTest::mouseClick(page->btnImport, Qt::LeftButton);
    QCOMPARE(page->lblStored->text(), QStringLiteral("本系统数据库中已存 4 条记录"));
    QVERIFY(page->lblStored->isVisibleTo(page));
  }

  void aMissingFileIsAPlainBox() {
    TestWindow w;
    BuyerImportPage* page = Open(w);
    page->edtFileName_Pn1_MARC->setText(QString::fromStdString(w.dir.File("none.iso")));
    ModalWatcher watcher;
    QTest::mouseClick(page->btnImport, Qt::LeftButton);
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("指定的文件不存在！")});
    // The missing file box uses the program's title, not the "提示信息" title of the question box.
    QCOMPARE(watcher.seen()[0].title, QStringLiteral("Lumarin3.0"));
  }

  void exportsTheMarcFileWhileTheTableIsEmpty() {
    TestWindow w;
    BuyerImportPage* page = Open(w);
    WriteFile(w.dir.File("buyer.iso"), TwoRecords());
    page->edtFileName_Pn1_MARC->setText(QString::fromStdString(w.dir.File("buyer.iso")));
    ModalWatcher watcher;
    QTest::mouseClick(page->btnExport, Qt::LeftButton);
    // The first export click has no ISBN output path and stops with a message.
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("请指定你要输出的ISBN文件的文件名和路径！")});
    page->edtFileName_Pn1_ISBN->setText(QString::fromStdString(w.dir.File("isbn.txt")));
    QTest::mouseClick(page->btnExport, Qt::LeftButton);
    // Each record gives one line: the first its ISBN, the second, which has no 010 field, an empty
    // line.
    QCOMPARE(ReadFile(w.dir.File("isbn.txt")), std::string("7-5006-3772-1\r\n\r\n"));
    QCOMPARE(watcher.Texts().last(), QStringLiteral("将MARC文件中的ISBN导出完成!"));
    // The export progress bar and counter are hidden again once the export ends.
    QVERIFY(!page->prgExport->isVisible());
    QVERIFY(!page->lblExportCount->isVisible());
  }
};

// Supplies main(), which runs every private slot of this class under a QApplication with its own
// settings folder.
LUMARIN_GUI_TEST_MAIN(TestBuyerImportPage)
#include "test_buyer_import_page.moc"
