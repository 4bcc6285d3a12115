// The page "现场采购" driven in the real window with key presses, as a
// barcode scanner types: each tab's fields, panels and texts, the red
// labels, the target spin box, the sound boxes and the export group.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "app/pages/onsite_scan_page.h"
#include "core/beeper.h"
#include "core/common.h"
#include "data/main_data.h"
#include "gui_support.h"
#include "support/damaged_database.h"
#include "support/file_database.h"

using namespace lumarin;

namespace {

// Stands in for the sound as a Beeper. It counts the Tone calls and keeps the last (hertz, ms)
// pair so that the tests can check which boxes make the page beep.
struct CountingBeeper : Beeper {
  void Tone(int hertz, int ms) override {
    ++count;
    last = {hertz, ms};
  }
  int count = 0;
  std::pair<int, int> last;
};

}  // namespace

// Every slot builds its own TestWindow, so the database behind Db(w) starts fresh for each test.
// Helpers seed that database directly, and the slots then drive the page by key presses.
class TestOnsiteScanPage : public QObject {
  Q_OBJECT

  OnsiteScanPage* Open(TestWindow& w) {
    w.window->Navigate(w.window->NavItem(QStringLiteral("现场采购")));
    auto* page = qobject_cast<OnsiteScanPage*>(w.window->Page(QStringLiteral("现场采购")));
    // The window is activated and the test waits until it is active, because the slots assert
    // hasFocus and send key clicks to the focused fields.
    w.window->activateWindow();
    QTest::qWaitForWindowActive(w.window.get());
    return page;
  }
  // This returns the TMainData held by the window's context; the slots use it to seed held titles
  // and to read what a scan stored.
  static TMainData& Db(TestWindow& w) { return FileData(w.window->context()); }

  // The window's database, closed, filled with a held title and a tally
  // row, then damaged on the disk: one key inside indexisbn altered, so
  // that a lookup by isbn reads the held book as not held.
  static void DamageIndexOf(TestWindow& w) {
    // The context's database is reset first. The local TMainData lives only inside the block
    // below, so it is closed before the index key is altered on the disk.
    w.window->context().data.reset();
    const std::string path = w.dir.File("lumdata.mdb");
    {
      TMainData db(path, w.window->context().clock);
      db.AppendRecordRow(Gbk("红楼梦"), "7-5006-3772-1", 1, "rec");
      db.AddToTally("7-5006-3772-1", 1);
    }
    // The index now maps 7-5006-3772-2 to the row that still holds 7-5006-3772-1, so a lookup of
    // the real ISBN misses the held book.
    lumarin::testing::AlterIndexKey(path, "indexisbn", "7-5006-3772-1", "7-5006-3772-2");
  }

  // A scan: the scanner types the code and ends it with Enter.
  static void Scan(QLineEdit* field, const QString& code) {
    // Selecting everything first makes the typed code replace whatever the field held.
    field->selectAll();
    QTest::keyClicks(field, code);
    QTest::keyClick(field, Qt::Key_Return);
  }

 private slots:
  void showsEveryCaptionWithItsDefaults() {
    TestWindow w;
    OnsiteScanPage* page = Open(w);
    QVERIFY(page);
    QCOMPARE(w.window->CurrentCaption(), QStringLiteral("现场采购"));
    QStringList groups;
    for (auto* g : page->findChildren<QGroupBox*>()) groups << g->title();
    QVERIFY(groups.contains(QStringLiteral("现采参数")));
    QVERIFY(groups.contains(QStringLiteral("将现采结果输出")));
    QCOMPARE(page->radConvert->button(0)->text(), QStringLiteral("转换为ISBN/ISSN带\"-\"符号格式查重"));
    QCOMPARE(page->radConvert->button(1)->text(), QStringLiteral("按ISBN（10位）/ISSN（8位）查重"));
    QCOMPARE(page->radConvert->button(2)->text(), QStringLiteral("不作任何转换进行查重"));
    QCOMPARE(page->radConvert->button(3)->text(), QStringLiteral("按ISBN号自动匹配（不论10位/13位、有无“-”）"));
    // The first convert mode, the hyphenated format, is checked by default, and the purchase
    // target starts at 1.
    QCOMPARE(page->radConvert->checkedId(), 0);
    QCOMPARE(page->spePnl2->value(), 1);
    QCOMPARE(page->chkRepeat->text(), QStringLiteral("重复时"));
    QCOMPARE(page->chkNotRepeat->text(), QStringLiteral("不重复时"));
    QVERIFY(!page->chkRepeat->isChecked() && !page->chkNotRepeat->isChecked());
    QStringList labels;
    for (auto* l : page->findChildren<QLabel*>()) labels << l->text();
    for (const char* text :
         {"已有数 + 采购 =", "是否发出声音提醒：", "采购ISBN/ISSN", "剔除ISBN/ISSN", "本。", "ISBN文件"})
      QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
    QCOMPARE(page->tabs->count(), 3);
    QCOMPARE(page->tabs->tabText(0), QStringLiteral("逐条确认模式"));
    QCOMPARE(page->tabs->tabText(1), QStringLiteral("连续扫描模式"));
    QCOMPARE(page->tabs->tabText(2), QStringLiteral("简单提醒模式"));
    QCOMPARE(page->tabs->currentIndex(), 0);
    // Each of the five scan fields has its own invalid label, and every one starts hidden.
    for (ScanField f : {ScanField::ConfirmPurchase, ScanField::ConfirmRemove, ScanField::ContinuousPurchase,
                        ScanField::ContinuousRemove, ScanField::Reminder}) {
      QCOMPARE(page->InvalidLabel(f)->text(), QStringLiteral("非法ISBN/ISSN"));
      QVERIFY(page->InvalidLabel(f)->isHidden());
    }
    QCOMPARE(page->pnlZT1->text(), QStringLiteral("已有几本，已采购几本，现采购："));
    QCOMPARE(page->pnlZT1->alignment() & Qt::AlignRight, Qt::AlignRight);
    for (QWidget* panel :
         {static_cast<QWidget*>(page->pnlZT1), page->pnlZT2, static_cast<QWidget*>(page->pnlEndingIsbn),
          static_cast<QWidget*>(page->pnlResult), static_cast<QWidget*>(page->pnlJD)})
      QVERIFY(panel->isHidden());
    QVERIFY(page->edtZTQR->font().bold());
    QCOMPARE(page->chkPnl23->text(), QStringLiteral("带复本输出"));
    QVERIFY(!page->chkPnl23->isChecked());
    QCOMPARE(page->btnExport->text(), QStringLiteral("导出"));
    QCOMPARE(page->btnSaveAs->text(), QStringLiteral("存为..."));
    QVERIFY(page->prgExport->isHidden() && page->lblExportCount->isHidden());
    // Focus starts in the confirm tab's purchase field.
    QVERIFY(page->edtZTCG->hasFocus());  // ready for the first scan
  }

  void theTargetChangesOnlyWithItsKeys() {
    TestWindow w;
    OnsiteScanPage* page = Open(w);
    QSpinBox* spin = page->spePnl2;
    struct Step {
      Qt::Key key;
      int value;
    };
    // Up and Down step by 1, and PageUp and PageDown step by 10. Traced: 1→2→12→2→1, then Down at
    // 1 stays at 1, so the minimum is 1. The digit 5, Backspace and Delete change nothing, and two
    // more PageUps give 11 and then 21.
    const Step steps[] = {{Qt::Key_Up, 2},      {Qt::Key_PageUp, 12}, {Qt::Key_PageDown, 2}, {Qt::Key_Down, 1},
                          {Qt::Key_Down, 1},    {Qt::Key_5, 1},       {Qt::Key_PageUp, 11},  {Qt::Key_Backspace, 11},
                          {Qt::Key_Delete, 11}, {Qt::Key_PageUp, 21}};
    for (const Step& s : steps) {
      QTest::keyClick(spin, s.key);
      QCOMPARE(spin->value(), s.value);
    }
    // Typed text is ignored as well.
    QTest::keyClicks(spin, "7x");
    QCOMPARE(spin->value(), 21);
    // Twelve PageUps from 21 would reach 141, but the value stops at 100, the maximum.
    for (int i = 0; i < 12; ++i) QTest::keyClick(spin, Qt::Key_PageUp);
    QCOMPARE(spin->value(), 100);
  }

  void confirmTabSuggestsAndStoresOnTheQuantitysEnter() {
    TestWindow w;
    OnsiteScanPage* page = Open(w);
    // One held copy is seeded, and the target is raised to 2.
    Db(w).AppendRecordRow(Gbk("红楼梦"), "7-5006-3772-1", 1, "rec");
    QTest::keyClick(page->spePnl2, Qt::Key_Up);  // target 2

    Scan(page->edtZTCG, "7500637721");
    // In the default mode the ten-digit scan is rewritten in its hyphenated form.
    QCOMPARE(page->edtZTCG->text(), QStringLiteral("7-5006-3772-1"));
    QVERIFY(page->pnlZT1->isVisible() && page->pnlZT2->isVisible());
    QCOMPARE(page->pnlZT1->text(), QStringLiteral("已有[ 1 ]本，已采购[ 0 ]本，现采购："));
    // The suggested quantity is the target minus held minus bought: 2 − 1 − 0 = 1. It is selected
    // so that typing replaces it.
    QCOMPARE(page->edtZTQR->text(), QStringLiteral("1"));
    QVERIFY(page->edtZTQR->hasFocus());
    QCOMPARE(page->edtZTQR->selectedText(), QStringLiteral("1"));

    // The letters and the minus are refused and only 3 gets in, replacing the selected 1. Nothing
    // is stored until Return is pressed in the quantity.
    QTest::keyClicks(page->edtZTQR, "a-3x");  // only the digit gets in, over the selection
    QCOMPARE(page->edtZTQR->text(), QStringLiteral("3"));
    QCOMPARE(Db(w).RowCount(MainTable::Locale), 0);
    QTest::keyClick(page->edtZTQR, Qt::Key_Return);
    QCOMPARE(page->pnlZT1->text(), QStringLiteral("7-5006-3772-1  确认采购[ 3 ]本。"));
    QVERIFY(page->pnlZT2->isHidden());
    QCOMPARE(Db(w).GetBoughtCopies("7-5006-3772-1"), 3);
    QVERIFY(page->edtZTCG->hasFocus());
    // Focus returns to the purchase field with its key selected, ready for the next scan.
    QCOMPARE(page->edtZTCG->selectedText(), QStringLiteral("7-5006-3772-1"));

    // The next scan replaces the selected key; a cleared quantity buys nothing.
    QTest::keyClicks(page->edtZTCG, "7500637721");
    QTest::keyClick(page->edtZTCG, Qt::Key_Return);
    QCOMPARE(page->pnlZT1->text(), QStringLiteral("已有[ 1 ]本，已采购[ 3 ]本，现采购："));
    // The suggestion is now 2 − 1 − 3 = −2, which shows it can go negative.
    QCOMPARE(page->edtZTQR->text(), QStringLiteral("-2"));
    // Backspace clears the selected suggestion; an empty quantity on Return is read as not buying,
    // and the 3 already bought stay.
    QTest::keyClick(page->edtZTQR, Qt::Key_Backspace);
    QTest::keyClick(page->edtZTQR, Qt::Key_Return);
    QCOMPARE(page->pnlZT1->text(), QStringLiteral("7-5006-3772-1  确认不采购"));
    QCOMPARE(Db(w).GetBoughtCopies("7-5006-3772-1"), 3);

    // Scanning into the removal field deletes this ISBN's purchase data, so bought drops from 3 to
    // 0 and the quantity panel is hidden.
    Scan(page->edtZTTC, "7500637721");
    QCOMPARE(page->pnlZT1->text(), QStringLiteral("剔除 ISBN[ 7-5006-3772-1 ] 的采购数据成功"));
    QVERIFY(page->pnlZT1->isVisible() && page->pnlZT2->isHidden());
    QVERIFY(page->edtZTTC->hasFocus());
    QCOMPARE(page->edtZTTC->selectedText(), page->edtZTTC->text());
    QCOMPARE(Db(w).GetBoughtCopies("7-5006-3772-1"), 0);
  }

  void aRefusedScanIsReplacedByTheNextAndItsLabelStaysUntilAValidOne() {
    TestWindow w;
    OnsiteScanPage* page = Open(w);
    Scan(page->edtZTCG, "7500637721");
    QVERIFY(page->pnlZT1->isVisible());
    // A refused scan keeps its unconverted text selected and hides both panels of the earlier
    // answer.
    Scan(page->edtZTCG, "7500637722");  // wrong check character
    QVERIFY(page->InvalidLabel(ScanField::ConfirmPurchase)->isVisible());
    QCOMPARE(page->edtZTCG->text(), QStringLiteral("7500637722"));
    QCOMPARE(page->edtZTCG->selectedText(), QStringLiteral("7500637722"));
    QVERIFY(page->pnlZT1->isHidden() && page->pnlZT2->isHidden());
    // The scanner types the next code straight in (no selecting by hand): it
    // replaces the refused one; a second refusal keeps the label.
    QTest::keyClicks(page->edtZTCG, "7500637723");
    // Typing over the selection does not hide the label; only a valid scan does.
    QVERIFY(page->InvalidLabel(ScanField::ConfirmPurchase)->isVisible());
    QTest::keyClick(page->edtZTCG, Qt::Key_Return);
    QCOMPARE(page->edtZTCG->text(), QStringLiteral("7500637723"));
    QVERIFY(page->InvalidLabel(ScanField::ConfirmPurchase)->isVisible());
    QTest::keyClicks(page->edtZTCG, "7500637721");
    QTest::keyClick(page->edtZTCG, Qt::Key_Return);
    QCOMPARE(page->edtZTCG->text(), QStringLiteral("7-5006-3772-1"));
    QVERIFY(page->InvalidLabel(ScanField::ConfirmPurchase)->isHidden());
    // Nothing was seeded in this test, so both counts are 0.
    QCOMPARE(page->pnlZT1->text(), QStringLiteral("已有[ 0 ]本，已采购[ 0 ]本，现采购："));

    // Enter in a blank field does nothing at all.
    page->edtZTTC->setText("   ");
    QTest::keyClick(page->edtZTTC, Qt::Key_Return);
    QVERIFY(page->InvalidLabel(ScanField::ConfirmRemove)->isHidden());
    QCOMPARE(page->pnlZT1->text(), QStringLiteral("已有[ 0 ]本，已采购[ 0 ]本，现采购："));

    // With the plain form the panels keep their answer.
    page->radConvert->button(1)->setChecked(true);
    page->tabs->setCurrentIndex(1);
    Scan(page->edtLXCG, "7500637721");
    QCOMPARE(page->pnlEndingIsbn->text(), QStringLiteral("7500637721"));
    Scan(page->edtLXCG, "75006A7721");
    QVERIFY(page->InvalidLabel(ScanField::ContinuousPurchase)->isVisible());
    // Unlike the confirm tab, a refusal here leaves the previous answer's panels showing.
    QVERIFY(page->pnlEndingIsbn->isVisible() && page->pnlResult->isVisible());
  }

  void aBarcodeScannedIntoTheQuantityIsTheNextBook() {
    TestWindow w;
    OnsiteScanPage* page = Open(w);
    // The title held here is the one scanned second, 7-02-000220-X.
    Db(w).AppendRecordRow(Gbk("红楼梦"), "7-02-000220-X", 1, "rec");
    Scan(page->edtZTCG, "7500637721");
    QVERIFY(page->edtZTQR->hasFocus());
    QApplication::processEvents();
    // The geometry is recorded before the panel grows to two lines, for the checks below.
    const QRect below = page->tabs->geometry();
    const int panelTop = page->pnlZT1->geometry().top();
    // The clerk forgets the Enter and scans the next book into the quantity.
    QTest::keyClicks(page->edtZTQR, "9787020002207");
    QTest::keyClick(page->edtZTQR, Qt::Key_Return);
    QCOMPARE(page->pnlZT1->text(), QStringLiteral("7-5006-3772-1  确认不采购\n已有[ 1 ]本，已采购[ 0 ]本，现采购："));
    QCOMPARE(page->edtZTCG->text(), QStringLiteral("7-02-000220-X"));
    QVERIFY(page->pnlZT2->isVisible());
    QCOMPARE(page->edtZTQR->text(), QStringLiteral("0"));
    QVERIFY(page->edtZTQR->hasFocus());
    QCOMPARE(page->edtZTQR->selectedText(), QStringLiteral("0"));
    QCOMPARE(Db(w).RowCount(MainTable::Locale), 0);
    // The two lines of the panel fit without moving anything.
    QApplication::processEvents();
    QCOMPARE(page->pnlZT1->geometry().top(), panelTop);
    QCOMPARE(page->tabs->geometry(), below);
    QVERIFY(page->pnlZT1->height() >= 2 * QFontMetrics(page->pnlZT1->font()).lineSpacing());
    // A ten-character ISBN with its X, scanned the same way.
    QTest::keyClicks(page->edtZTQR, "750063772");
    QTest::keyClicks(page->edtZTQR, "1");
    QTest::keyClick(page->edtZTQR, Qt::Key_Return);
    QCOMPARE(page->edtZTCG->text(), QStringLiteral("7-5006-3772-1"));
    // A trailing X is accepted in a ten-character code entered into the quantity.
    QTest::keyClicks(page->edtZTQR, "702000220X");
    QTest::keyClick(page->edtZTQR, Qt::Key_Return);
    QCOMPARE(page->edtZTCG->text(), QStringLiteral("7-02-000220-X"));
    QTest::keyClicks(page->edtZTQR, "2");
    QTest::keyClick(page->edtZTQR, Qt::Key_Return);
    QCOMPARE(page->pnlZT1->text(), QStringLiteral("7-02-000220-X  确认采购[ 2 ]本。"));
    QCOMPARE(Db(w).GetBoughtCopies("7-02-000220-X"), 2);
    // Only the final quantity stored anything: the 7-5006-3772-1 passed over in between added no
    // row.
    QCOMPARE(Db(w).RowCount(MainTable::Locale), 1);
  }

  void continuousTabBuysAtOnceAndRemoves() {
    TestWindow w;
    OnsiteScanPage* page = Open(w);
    Db(w).AppendRecordRow("x", "7-5006-3772-1", 1, "rec");
    // Switching to the continuous tab moves focus to its purchase field.
    page->tabs->setCurrentIndex(1);
    QVERIFY(page->edtLXCG->hasFocus());
    QTest::keyClick(page->spePnl2, Qt::Key_Up);
    Scan(page->edtLXCG, "7500637721");
    QCOMPARE(page->pnlEndingIsbn->text(), QStringLiteral("7-5006-3772-1"));
    // The continuous tab buys the suggestion at once, with no confirmation step: target 2 − 1 held
    // − 0 bought = 1.
    QCOMPARE(page->pnlResult->text(), QStringLiteral("现有[1]本，已采购[0]本，继续采购[1]本"));
    QVERIFY(page->edtLXCG->hasFocus());
    QCOMPARE(page->edtLXCG->selectedText(), QStringLiteral("7-5006-3772-1"));
    Scan(page->edtLXCG, "7500637721");
    // The second scan gives 2 − 1 − 1 = 0, so nothing more is bought and the count stays at 1.
    QCOMPARE(page->pnlResult->text(), QStringLiteral("现有[1]本，已采购[1]本，不做采购"));
    QCOMPARE(Db(w).GetBoughtCopies("7-5006-3772-1"), 1);
    Scan(page->edtLXTC, "7500637721");
    QCOMPARE(page->pnlEndingIsbn->text(), QStringLiteral("7-5006-3772-1"));
    QCOMPARE(page->pnlResult->text(), QStringLiteral("剔除ISBN[7-5006-3772-1]的采购数据成功"));
    QCOMPARE(Db(w).GetBoughtCopies("7-5006-3772-1"), 0);
    // The confirm tab kept its own state.
    QVERIFY(page->pnlZT1->isHidden());
  }

  void reminderTabAndTheSoundBoxes() {
    TestWindow w;
    OnsiteScanPage* page = Open(w);
    CountingBeeper beeper;
    // The counting beeper replaces the sound for this page, so the number of tones can be checked.
    page->SetBeeper(&beeper);
    Db(w).AppendRecordRow(Gbk("红楼梦"), "7-5006-3772-1", 1, "rec");
    page->tabs->setCurrentIndex(2);
    Scan(page->edtJD, "7500637721");
    QCOMPARE(page->pnlJD->text(), QStringLiteral("红楼梦, 已有"));
    // With neither box checked, a held book makes no tone.
    QCOMPARE(beeper.count, 0);
    page->chkRepeat->setChecked(true);
    Scan(page->edtJD, "7500637721");
    QCOMPARE(beeper.count, 1);
    // With 重复时 checked, a held book gives an 800 Hz tone lasting 50 ms.
    QCOMPARE(beeper.last, (std::pair<int, int>{800, 50}));
    Scan(page->edtJD, "702000220X");
    QCOMPARE(page->pnlJD->text(), QStringLiteral("7-02-000220-X  没找到！"));
    // A book that is not held makes no tone while only 重复时 is checked; checking 不重复时 adds one.
    QCOMPARE(beeper.count, 1);
    page->chkNotRepeat->setChecked(true);
    Scan(page->edtJD, "702000220X");
    QCOMPARE(beeper.count, 2);
    // The reminder tab only reports; it never stores a purchase.
    QCOMPARE(Db(w).RowCount(MainTable::Locale), 0);
    // The beeper is detached before the local CountingBeeper goes out of scope.
    page->SetBeeper(nullptr);
  }

  void exportGroupWritesTheTally() {
    TestWindow w;
    OnsiteScanPage* page = Open(w);
    ModalWatcher watcher;
    QTest::mouseClick(page->btnExport, Qt::LeftButton);
    // Exporting with no file name is refused, under the title Lumarin3.0.
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("请指定你要输出的ISBN文件的文件名和路径！")});
    QCOMPARE(watcher.seen()[0].title, QStringLiteral("Lumarin3.0"));

    Scan(page->edtZTCG, "7500637721");
    // With target 1 and nothing held, the suggestion is 1 and is selected, so the key 2 replaces
    // it and 2 copies are bought.
    QTest::keyClick(page->edtZTQR, Qt::Key_2);
    QTest::keyClick(page->edtZTQR, Qt::Key_Return);
    const std::string out = w.dir.File("bought.txt");
    page->edtFileName_Pn2_ISBN->setText(QString::fromStdString(out));
    page->chkPnl23->setChecked(true);
    QTest::mouseClick(page->btnExport, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("导出完成!"));
    QCOMPARE(watcher.seen().last().title, QStringLiteral("提示信息"));
    // With the copies box checked, each line is the ISBN, a space and the count, ended by CR LF.
    QCOMPARE(ReadFile(out), std::string("7-5006-3772-1 2\r\n"));
    QVERIFY(page->prgExport->isHidden() && page->lblExportCount->isHidden());
    page->chkPnl23->setChecked(false);
    QTest::mouseClick(page->btnExport, Qt::LeftButton);
    // Unchecked, a second export writes the same file again with only the ISBN on each line.
    QCOMPARE(ReadFile(out), std::string("7-5006-3772-1\r\n"));
  }
  void anyFormFindsTwoFormsOfOneHeldBookAndTalliesThemInOneRow() {
    TestWindow w;
    OnsiteScanPage* page = Open(w);
    Db(w).AppendRecordRow(Gbk("围城"), "7-5006-3772-1", 1, "rec");
    // The fourth item sits below the three specified ones.
    QApplication::processEvents();
    // The fourth radio button lines up under the third, at the same x and a greater y.
    QCOMPARE(page->radConvert->button(3)->x(), page->radConvert->button(2)->x());
    QVERIFY(page->radConvert->button(3)->y() > page->radConvert->button(2)->y());
    page->radConvert->button(3)->click();
    page->spePnl2->setValue(3);
    page->edtZTCG->setFocus();

    Scan(page->edtZTCG, "7500637721");
    QCOMPARE(page->pnlZT1->text(), QStringLiteral("已有[ 1 ]本，已采购[ 0 ]本，现采购："));
    // In the fourth mode the field shows the 13-digit form without hyphens, and the suggestion is
    // 3 − 1 − 0 = 2.
    QCOMPARE(page->edtZTCG->text(), QStringLiteral("9787500637721"));
    QCOMPARE(page->edtZTQR->text(), QStringLiteral("2"));
    QTest::keyClicks(page->edtZTQR, "1");
    QTest::keyClick(page->edtZTQR, Qt::Key_Return);
    QCOMPARE(page->pnlZT1->text(), QStringLiteral("9787500637721  确认采购[ 1 ]本。"));

    Scan(page->edtZTCG, "978-7-5006-3772-1");
    // The hyphenated 13-digit form finds the same held book and the same tally row, so the
    // suggestion becomes 3 − 1 − 1 = 1.
    QCOMPARE(page->pnlZT1->text(), QStringLiteral("已有[ 1 ]本，已采购[ 1 ]本，现采购："));
    QVERIFY(page->InvalidLabel(ScanField::ConfirmPurchase)->isHidden());
    QTest::keyClick(page->edtZTQR, Qt::Key_Return);  // the suggestion, 1
    const std::vector<TallyRow> rows = Db(w).TallyRows();
    // Both purchases add up in one tally row, keyed by the unhyphenated 13-digit form: 1 + 1 = 2.
    QCOMPARE(rows.size(), size_t{1});
    QCOMPARE(rows[0].isbn, std::string("9787500637721"));
    QCOMPARE(rows[0].rsnumber, 2);

    // A code that is no ISBN: answered as not held, with the red label.
    Scan(page->edtZTCG, "X-99");
    QVERIFY(page->InvalidLabel(ScanField::ConfirmPurchase)->isVisible());
    // In this mode a code that is not an ISBN still gets an answer, counted as 0 held and 0
    // bought, instead of hiding the panels.
    QCOMPARE(page->pnlZT1->text(), QStringLiteral("已有[ 0 ]本，已采购[ 0 ]本，现采购："));

    // The help box says what the item does, with three forms that match.
    QString help;
    // The help texts of every plain text box on the page are joined, so the matches below do not
    // depend on which box holds them.
    for (auto* box : page->findChildren<QPlainTextEdit*>()) help += box->toPlainText();
    for (const char* text : {"按ISBN号自动匹配（不论10位/13位、有无“-”）", "\"7-5006-3772-1\"", "\"7500637721\"",
                             "\"978-7-5006-3772-1\"", "9787500637721"})
      QVERIFY2(help.contains(QString::fromUtf8(text)), text);
  }

  void aScanLongerThanTheIsbnColumnIsRefused() {
    TestWindow w;
    OnsiteScanPage* page = Open(w);
    // With no conversion, the entry is used as the key as it stands, so its length alone decides.
    page->radConvert->button(2)->setChecked(true);  // no conversion: the entry is the key
    page->tabs->setCurrentIndex(1);
    const QString longScan(21, QLatin1Char('7'));
    Scan(page->edtLXCG, longScan);
    // Twenty-one characters are refused with the label, the text stays in the field, and nothing
    // is stored.
    QVERIFY(page->InvalidLabel(ScanField::ContinuousPurchase)->isVisible());
    QCOMPARE(page->edtLXCG->text(), longScan);
    QCOMPARE(Db(w).RowCount(MainTable::Locale), int64_t{0});
    Scan(page->edtLXCG, longScan.left(20));
    QVERIFY(page->InvalidLabel(ScanField::ContinuousPurchase)->isHidden());
    // Twenty characters are accepted, and with target 1 and none held, one copy is bought.
    QCOMPARE(Db(w).GetBoughtCopies(std::string(20, '7')), 1);
  }

  // The page checks the file when it is shown; a scan made at once waits
  // for the check (or finds it done) and is never answered from the
  // damaged index. The warning gives the way to recover and offers the
  // rebuild, No being the default; with No every later scan is refused.
  void aDamagedDatabaseIsSaidWithTheWayToRecoverAndNoScanIsAnswered() {
    TestWindow w;
    DamageIndexOf(w);
    // The file's bytes are kept so that the end of the test can show that neither a purchase nor a
    // rebuild touched the disk.
    const std::string bytes = ReadFile(w.dir.File("lumdata.mdb"));
    ModalWatcher watcher;
    // The first question is answered No.
    watcher.ScriptAnswers({false});
    OnsiteScanPage* page = Open(w);
    page->tabs->setCurrentIndex(1);
    // The scan is made at once, while the check may still be running.
    Scan(page->edtLXCG, "7500637721");
    QTRY_VERIFY(!page->DatabaseCheckRunning());
    QTRY_VERIFY(watcher.seen().size() >= 2);
    const SeenDialog& warning = watcher.seen()[0];
    QCOMPARE(warning.icon, int(QMessageBox::Warning));
    for (const char* part :
         {"lumdata.mdb", "索引已损坏", "row 1 missing from index indexisbn", "恢复方法", "“导入采购方MARC数据”页面"})
      QVERIFY2(warning.text.contains(QString::fromUtf8(part)), qPrintable(warning.text));
    const SeenDialog& question = watcher.seen()[1];
    QVERIFY2(question.text.contains(QStringLiteral("重建")), qPrintable(question.text));
    // The rebuild question defaults to No.
    QCOMPARE(question.defaultButton, QStringLiteral("否(&N)"));
    QVERIFY(page->lblDbCheck->isVisible());
    QVERIFY(page->lblDbCheck->text().contains(QStringLiteral("已损坏")));
    // The scan made before the check got no answer.
    QVERIFY(page->pnlResult->text().isEmpty() || page->pnlResult->isHidden());

    const int seen = watcher.seen().size();
    Scan(page->edtLXCG, "7500637721");
    // Every later scan is refused with one more dialog that repeats the damage, and still gets no
    // answer.
    QTRY_COMPARE(watcher.seen().size(), seen + 1);
    QVERIFY(watcher.seen().last().text.contains(QStringLiteral("索引已损坏")));
    QVERIFY(page->pnlResult->text().isEmpty() || page->pnlResult->isHidden());
    QCOMPARE(ReadFile(w.dir.File("lumdata.mdb")), bytes);  // nothing bought, nothing rebuilt
  }

  // Yes to the rebuild: the indexes are made again, the file checked again,
  // and the held book is answered as held.
  void rebuildingTheIndexesOnYesLetsTheScansAnswer() {
    TestWindow w;
    DamageIndexOf(w);
    ModalWatcher watcher;
    // The first question is answered Yes, which starts the rebuild.
    watcher.ScriptAnswers({true});
    OnsiteScanPage* page = Open(w);
    QTRY_VERIFY(watcher.seen().size() >= 2);
    page->tabs->setCurrentIndex(1);
    Scan(page->edtLXCG, "7500637721");
    // After the rebuild the seeded held row and tally row are both found: target 1 − 1 held − 1
    // bought = 0, so nothing is bought.
    QCOMPARE(page->pnlResult->text(), QStringLiteral("现有[1]本，已采购[1]本，不做采购"));
    // The scan raised no further dialog, and the damage label is hidden once the check has
    // finished.
    QCOMPARE(watcher.seen().size(), 2);
    QVERIFY(page->lblDbCheck->isHidden());
    QVERIFY(!page->DatabaseCheckRunning());
  }
};

LUMARIN_GUI_TEST_MAIN(TestOnsiteScanPage)
#include "test_onsite_scan_page.moc"
