// The page "利用ISBN输出供应商MARC数据" driven in the real window.
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/pages/supplier_extract_page.h"
#include "core/common.h"
#include "gui_support.h"
#include "support/marc_builder.h"

using namespace lumarin;

// Each slot builds its own TestWindow and reaches the page by its caption.
class TestSupplierExtractPage : public QObject {
  Q_OBJECT

  SupplierExtractPage* Open(TestWindow& w) {
    const QString caption = QStringLiteral("利用ISBN输出供应商MARC数据");
    w.window->Navigate(w.window->NavItem(caption));
    return qobject_cast<SupplierExtractPage*>(w.window->Page(caption));
  }

 private slots:
  void inputsAreCheckedInPageOrder() {
    TestWindow w;
    SupplierExtractPage* page = Open(w);
    QVERIFY(page);
    // The first order option (id 0) is checked by default.
    QCOMPARE(page->radOrder->checkedId(), 0);
    ModalWatcher watcher;
    // Each click has one more input filled in. The refusals follow page order: supplier file, ISBN
    // list, output name.
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    WriteFile(w.dir.File("s.iso"), MakeRecord({{"010", "  " + Sf('a', "7-1")}}));
    page->edtFileName_Pn3_m1->setText(QString::fromStdString(w.dir.File("s.iso")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    WriteFile(w.dir.File("l.txt"), "7-1\r\n");
    page->edtFileName_Pn3_isbn->setText(QString::fromStdString(w.dir.File("l.txt")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts(),
             (QStringList{QStringLiteral("请指定供应商MARC数据文件"), QStringLiteral("请指定要采购的ISBN文件！"),
                          QStringLiteral("请指定你要输出的ISBN文件的文件名和路径！")}));
    QCOMPARE(watcher.seen()[0].title, QStringLiteral("提示信息"));
    // The second refusal is titled Lumarin3.0 and has no icon, while the first is titled 提示信息.
    QCOMPARE(watcher.seen()[1].title, QStringLiteral("Lumarin3.0"));
    QCOMPARE(watcher.seen()[1].icon, int(QMessageBox::NoIcon));
  }

  void extractsInListOrder() {
    TestWindow w;
    SupplierExtractPage* page = Open(w);
    std::string a = MakeRecord({{"010", "  " + Sf('a', "7-1")}}), b = MakeRecord({{"010", "  " + Sf('a', "7-2")}});
    WriteFile(w.dir.File("s.iso"), a + b);
    // The list names 7-2 twice. With order option 1, record b is written once per list line, each
    // followed by CRLF, and a is never written.
    WriteFile(w.dir.File("l.txt"), "7-2\r\n7-2\r\n");
    page->edtFileName_Pn3_m1->setText(QString::fromStdString(w.dir.File("s.iso")));
    page->edtFileName_Pn3_isbn->setText(QString::fromStdString(w.dir.File("l.txt")));
    page->edtFileName_Pn3_m2->setText(QString::fromStdString(w.dir.File("o.iso")));
    page->radOrder->button(1)->setChecked(true);
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(ReadFile(w.dir.File("o.iso")), b + "\r\n" + b + "\r\n");
    QCOMPARE(watcher.seen().size(), 1);
    QVERIFY(watcher.seen()[0].text.contains(QStringLiteral("共输出2条记录")));
  }

  void theAnyFormBoxMatchesAListInAnotherForm() {
    TestWindow w;
    SupplierExtractPage* page = Open(w);
    QCOMPARE(page->chkAnyForm->text(), QStringLiteral("按ISBN号自动匹配"));
    // The any-form box starts unchecked, and its tooltip shows the three ISBN forms it matches.
    QVERIFY(!page->chkAnyForm->isChecked());
    QVERIFY(page->chkAnyForm->toolTip().contains(QStringLiteral("7-5006-3772-1、7500637721、978-7-5006-3772-1")));
    std::string a = MakeRecord({{"010", "  " + Sf('a', "978-7-5006-3772-1")}});
    WriteFile(w.dir.File("s.iso"), a + "\r\n");
    // The supplier record holds the 13-digit hyphenated form. The list line holds the 10-digit
    // hyphenated form followed by " 3".
    WriteFile(w.dir.File("l.txt"), "7-5006-3772-1 3\r\n");
    page->edtFileName_Pn3_m1->setText(QString::fromStdString(w.dir.File("s.iso")));
    page->edtFileName_Pn3_isbn->setText(QString::fromStdString(w.dir.File("l.txt")));
    page->edtFileName_Pn3_m2->setText(QString::fromStdString(w.dir.File("o.iso")));
    // The click lands 6 pixels from the left edge, on the check indicator.
    QTest::mouseClick(page->chkAnyForm, Qt::LeftButton, {}, QPoint(6, page->chkAnyForm->height() / 2));
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    // With the box checked, the two forms match, and the record is written once.
    QCOMPARE(ReadFile(w.dir.File("o.iso")), a + "\r\n");
    QCOMPARE(watcher.seen().size(), 1);
    QVERIFY(watcher.seen()[0].text.startsWith(
        QStringLiteral("供应商MARC数据输出完成！\n\n共输出1条记录\n\n按ISBN号比较：")));
  }
};

LUMARIN_GUI_TEST_MAIN(TestSupplierExtractPage)
#include "test_supplier_extract_page.moc"
