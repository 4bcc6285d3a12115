// Each page's last settings come back at the next start: the window is
// built again over the same settings file (TestWindow::Restart).
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "app/pages/batch_edit_page.h"
#include "app/pages/buyer_import_page.h"
#include "app/pages/dedup_page.h"
#include "app/pages/isbn_convert_page.h"
#include "app/pages/marc_check_page.h"
#include "app/pages/marc_to_sheet_page.h"
#include "app/pages/match_rule_box.h"
#include "app/pages/merge_page.h"
#include "app/pages/onsite_scan_page.h"
#include "app/pages/sheet_check_page.h"
#include "app/pages/sheet_to_marc_page.h"
#include "app/pages/spine_label_page.h"
#include "app/pages/split_page.h"
#include "features/batch_edit.h"
#include "gui_support.h"

using namespace lumarin;

namespace {

// qobject_cast yields nullptr when the page found under the caption is not a T, and the callers
// use the result directly, so each caption must name a page of exactly that class.
template <typename T>
T* PageOf(TestWindow& w, const char* caption) {
  return qobject_cast<T*>(w.window->Page(QString::fromUtf8(caption)));
}

// A cell that never got an item reads as an empty QString instead of dereferencing a null item, so
// unset cells can be compared with QString().
QString Cell(QTableWidget* table, int row, int column) {
  QTableWidgetItem* item = table->item(row, column);
  return item ? item->text() : QString();
}

}  // namespace

// Two slots: one changes values across the pages and checks that each comes back after a restart,
// and the other checks that the defaults hold on a first start and on the start after it.
class TestPageSettings : public QObject {
  Q_OBJECT
 private slots:
  // Every page pointer is fetched again after Restart rather than reused, and each assertion
  // mirrors a value set before it, together with the enabled state that value implies.
  void pathsChoicesAndTablesComeBackAtTheNextStart() {
    TestWindow w;
    ModalWatcher watcher;  // nothing may ask or complain, then or at the restart

    auto* check = PageOf<MarcCheckPage>(w, "利用双方MARC数据自动匹配查重");
    check->edtSupplier->setText(QStringLiteral("/data/供应商.iso"));
    // After the restart, id 1 must come back along with edtBuyer and btnBuyerBrowse being enabled.
    // With no choice, as on a first start, edtBuyer stays disabled.
    check->radBuyer->button(1)->click();
    check->edtBuyer->setText(QStringLiteral("/data/buyer.iso"));
    // Mode 1 is what the restored page must show with edtFields and speMin enabled. The default
    // mode is 0.
    check->rule->radMode->button(1)->click();
    check->rule->edtFields->setText(QStringLiteral("200a,010a"));
    // 2 differs from the default of 3, so a spin box that was merely reset would fail the
    // comparison.
    check->rule->speMin->setValue(2);
    check->radSide->button(1)->click();
    check->edtNew->setText(QStringLiteral("/out/new.iso"));
    check->edtCommon->setText(QStringLiteral("/out/common.iso"));

    auto* dedup = PageOf<DedupPage>(w, "数据去重");
    // Only the mode is changed here. The fields of this rule box must not pick up the text typed
    // into the check page's rule box.
    dedup->rule->radMode->button(3)->click();
    dedup->edtIsbnOut->setText(QStringLiteral("/out/isbn.txt"));

    auto* scan = PageOf<OnsiteScanPage>(w, "现场采购");
    scan->spePnl2->setValue(7);
    scan->radConvert->button(1)->click();
    // Only chkRepeat is set. After the restart chkNotRepeat must still be unchecked.
    scan->chkRepeat->setChecked(true);
    scan->edtFileName_Pn2_ISBN->setText(QStringLiteral("/out/tally.txt"));

    auto* toSheet = PageOf<MarcToSheetPage>(w, "MARC转EXCEL");
    toSheet->edtSource->setText(QStringLiteral("/data/in.iso"));
    // The mapping table starts with 7 rows, so this click makes 8. Row 7 below is the added row,
    // and a row count of 8 after the restart shows it was kept.
    QTest::mouseClick(toSheet->btnAddRow, Qt::LeftButton);
    toSheet->grdMapping->setItem(0, 0, new QTableWidgetItem(QStringLiteral("200a")));
    toSheet->grdMapping->setItem(0, 1, new QTableWidgetItem(QStringLiteral("书名")));
    // Row 7 gets a first column only. Its second cell has no item and must come back empty.
    toSheet->grdMapping->setItem(7, 0, new QTableWidgetItem(QStringLiteral("010a")));
    // The item is edited after it was placed, so the value that comes back must be the latest
    // text, 正题名, not 书名.
    toSheet->grdMapping->item(0, 1)->setText(QStringLiteral("正题名"));

    auto* batch = PageOf<BatchEditPage>(w, "对MARC文件批量修改");
    batch->edtOutput->setText(QStringLiteral("/out/edited.iso"));
    batch->grdEdit->setItem(0, 0, new QTableWidgetItem(QStringLiteral("905")));
    batch->grdEdit->setItem(1, 0, new QTableWidgetItem(QStringLiteral("801")));
    batch->grdEdit->setItem(1, 1, new QTableWidgetItem(QStringLiteral("增加")));
    batch->grdEdit->setItem(1, 3, new QTableWidgetItem(QStringLiteral("■aCN")));
    // After this, 801 with 增加 and ■aCN is in row 0, and the 905 row is gone.
    batch->grdEdit->removeRow(0);  // the rows below move up
    // With chkRenumber on, edtStartNumber must come back enabled as well as holding L0001.
    batch->chkRenumber->setChecked(true);
    batch->edtStartNumber->setText(QStringLiteral("L0001"));
    // Taken after the removal, so it is one less than the row count a fresh page starts with. The
    // restored table must keep this smaller count rather than the start count.
    const int batchRows = batch->grdEdit->rowCount();

    auto* split = PageOf<SplitPage>(w, "分割MARC文件");
    // Button 1 must come back with edtFiles enabled, edtPerFile disabled, and edtOutput and
    // btnStart enabled. With no choice, btnStart is disabled.
    split->radSplit->button(1)->click();
    split->edtFiles->setText(QStringLiteral("3"));
    split->edtOutput->setText(QStringLiteral("/out/part.iso"));

    auto* merge = PageOf<MergePage>(w, "合并ISO文件");
    // Two files in this order. After the restart the list must hold both, with b.iso second.
    merge->AddFiles({QStringLiteral("/data/a.iso"), QStringLiteral("/data/b.iso")});

    auto* convert = PageOf<IsbnConvertPage>(w, "对ISBN列格式进行转换");
    convert->radTxtForm->button(2)->click();
    convert->radXlsForm->button(1)->click();
    convert->chkXlsMark->setChecked(true);
    convert->edtTxtSource->setText(QStringLiteral("/data/isbn.txt"));

    auto* labels = PageOf<SpineLabelPage>(w, "书标打印");
    // click() toggles, and both boxes must be checked after the restart, with chkSplit enabled.
    // The untouched chkRenumber must stay off, with edtStartNumber disabled.
    labels->chkPerCopy->click();
    labels->chkSplit->click();

    auto* toMarc = PageOf<SheetToMarcPage>(w, "EXCEL转MARC");
    // A cell away from the first row and column, so the whole grid is restored, not just its first
    // entries.
    toMarc->grdMapping->setItem(2, 2, new QTableWidgetItem(QStringLiteral("210d")));
    toMarc->chkFirstRow->setChecked(true);

    auto* sheets = PageOf<SheetCheckPage>(w, "利用双方EXCEL文件自动匹配查重");
    // After the restart rbAny must be checked and rbAll unchecked.
    sheets->rbAny->click();
    sheets->edtResult->setText(QStringLiteral("/out/result.xlsx"));

    // Ticking chkCopiesField must come back with edtCopiesField enabled, while the untouched
    // chkInitialCopies stays off.
    auto* import = PageOf<BuyerImportPage>(w, "导入采购方MARC数据");
    import->chkCopiesField->setChecked(true);
    import->edtCopiesField->setText(QStringLiteral("906f"));

    // Nothing set above is touched again. Every value read from here on comes from the pages built
    // by the restart.
    w.Restart();

    check = PageOf<MarcCheckPage>(w, "利用双方MARC数据自动匹配查重");
    QCOMPARE(check->edtSupplier->text(), QStringLiteral("/data/供应商.iso"));
    QCOMPARE(check->radBuyer->checkedId(), 1);
    QVERIFY(check->edtBuyer->isEnabled() && check->btnBuyerBrowse->isEnabled());
    QCOMPARE(check->edtBuyer->text(), QStringLiteral("/data/buyer.iso"));
    QCOMPARE(check->rule->radMode->checkedId(), 1);
    QVERIFY(check->rule->edtFields->isEnabled() && check->rule->speMin->isEnabled());
    QCOMPARE(check->rule->edtFields->text(), QStringLiteral("200a,010a"));
    QCOMPARE(check->rule->speMin->value(), 2);
    QCOMPARE(check->radSide->checkedId(), 1);
    QCOMPARE(check->edtNew->text(), QStringLiteral("/out/new.iso"));
    QCOMPARE(check->edtCommon->text(), QStringLiteral("/out/common.iso"));

    dedup = PageOf<DedupPage>(w, "数据去重");
    QCOMPARE(dedup->rule->radMode->checkedId(), 3);
    QCOMPARE(dedup->rule->edtFields->text(), QStringLiteral("200a,010a,010d"));  // each page its own
    QCOMPARE(dedup->edtIsbnOut->text(), QStringLiteral("/out/isbn.txt"));

    scan = PageOf<OnsiteScanPage>(w, "现场采购");
    QCOMPARE(scan->spePnl2->value(), 7);
    QCOMPARE(scan->radConvert->checkedId(), 1);
    QVERIFY(scan->chkRepeat->isChecked());
    QVERIFY(!scan->chkNotRepeat->isChecked());
    QCOMPARE(scan->edtFileName_Pn2_ISBN->text(), QStringLiteral("/out/tally.txt"));

    toSheet = PageOf<MarcToSheetPage>(w, "MARC转EXCEL");
    QCOMPARE(toSheet->edtSource->text(), QStringLiteral("/data/in.iso"));
    // 7 start rows plus the one added by btnAddRow.
    QCOMPARE(toSheet->grdMapping->rowCount(), 8);
    QCOMPARE(Cell(toSheet->grdMapping, 0, 0), QStringLiteral("200a"));
    QCOMPARE(Cell(toSheet->grdMapping, 0, 1), QStringLiteral("正题名"));
    QCOMPARE(Cell(toSheet->grdMapping, 7, 0), QStringLiteral("010a"));
    QCOMPARE(Cell(toSheet->grdMapping, 7, 1), QString());

    batch = PageOf<BatchEditPage>(w, "对MARC文件批量修改");
    QCOMPARE(batch->edtOutput->text(), QStringLiteral("/out/edited.iso"));
    // The restored grid keeps the count left by the removal.
    QCOMPARE(batch->grdEdit->rowCount(), batchRows);
    QCOMPARE(Cell(batch->grdEdit, 0, 0), QStringLiteral("801"));
    QCOMPARE(Cell(batch->grdEdit, 0, 1), QStringLiteral("增加"));
    QCOMPARE(Cell(batch->grdEdit, 0, 3), QStringLiteral("■aCN"));
    // The 905 row was removed before the restart, so row 1 neither brings it back nor repeats 801.
    QCOMPARE(Cell(batch->grdEdit, 1, 0), QString());
    QVERIFY(batch->chkRenumber->isChecked() && batch->edtStartNumber->isEnabled());
    QCOMPARE(batch->edtStartNumber->text(), QStringLiteral("L0001"));

    split = PageOf<SplitPage>(w, "分割MARC文件");
    QCOMPARE(split->radSplit->checkedId(), 1);
    QVERIFY(split->edtFiles->isEnabled() && !split->edtPerFile->isEnabled());
    QCOMPARE(split->edtFiles->text(), QStringLiteral("3"));
    QVERIFY(split->edtOutput->isEnabled() && split->btnStart->isEnabled());
    QCOMPARE(split->edtOutput->text(), QStringLiteral("/out/part.iso"));

    merge = PageOf<MergePage>(w, "合并ISO文件");
    QCOMPARE(merge->lstFiles->topLevelItemCount(), 2);
    QCOMPARE(merge->lstFiles->topLevelItem(1)->text(0), QStringLiteral("/data/b.iso"));

    convert = PageOf<IsbnConvertPage>(w, "对ISBN列格式进行转换");
    QCOMPARE(convert->radTxtForm->checkedId(), 2);
    QCOMPARE(convert->radXlsForm->checkedId(), 1);
    QVERIFY(convert->chkXlsMark->isChecked());
    QCOMPARE(convert->edtTxtSource->text(), QStringLiteral("/data/isbn.txt"));

    labels = PageOf<SpineLabelPage>(w, "书标打印");
    QVERIFY(labels->chkPerCopy->isChecked());
    QVERIFY(labels->chkSplit->isChecked() && labels->chkSplit->isEnabled());
    QVERIFY(!labels->chkRenumber->isChecked() && !labels->edtStartNumber->isEnabled());

    toMarc = PageOf<SheetToMarcPage>(w, "EXCEL转MARC");
    QCOMPARE(Cell(toMarc->grdMapping, 2, 2), QStringLiteral("210d"));
    QVERIFY(toMarc->chkFirstRow->isChecked());

    sheets = PageOf<SheetCheckPage>(w, "利用双方EXCEL文件自动匹配查重");
    QVERIFY(sheets->rbAny->isChecked() && !sheets->rbAll->isChecked());
    QCOMPARE(sheets->edtResult->text(), QStringLiteral("/out/result.xlsx"));

    import = PageOf<BuyerImportPage>(w, "导入采购方MARC数据");
    QVERIFY(import->chkCopiesField->isChecked() && import->edtCopiesField->isEnabled());
    QCOMPARE(import->edtCopiesField->text(), QStringLiteral("906f"));
    QVERIFY(!import->chkInitialCopies->isChecked());

    // If any dialog appeared, the failure message lists the watcher's texts, one per line.
    QVERIFY2(watcher.seen().isEmpty(), qPrintable(watcher.Texts().join(QLatin1Char('\n'))));
  }

  void aFirstStartAndTheStartAfterItShowTheDefaults() {
    TestWindow w;
    // Round 0 is a first start. Round 1 follows a restart in which nothing was changed, so the
    // same defaults must show again. The restart that ends round 1 is followed by no checks.
    for (int round = 0; round < 2; ++round) {
      auto* check = PageOf<MarcCheckPage>(w, "利用双方MARC数据自动匹配查重");
      // -1 is QButtonGroup's answer when no button in the group is checked.
      QCOMPARE(check->radBuyer->checkedId(), -1);
      QVERIFY(!check->edtBuyer->isEnabled());
      QCOMPARE(check->rule->radMode->checkedId(), 0);
      QCOMPARE(check->rule->speMin->value(), 3);
      QCOMPARE(check->edtSupplier->text(), QString());
      auto* batch = PageOf<BatchEditPage>(w, "对MARC文件批量修改");
      QCOMPARE(batch->grdEdit->rowCount(), kInstructionStartRows);
      auto* split = PageOf<SplitPage>(w, "分割MARC文件");
      QCOMPARE(split->radSplit->checkedId(), -1);
      QVERIFY(!split->btnStart->isEnabled());
      auto* toSheet = PageOf<MarcToSheetPage>(w, "MARC转EXCEL");
      // The same 7 rows that the other test adds one to.
      QCOMPARE(toSheet->grdMapping->rowCount(), 7);
      w.Restart();
    }
  }
};

// The test class is declared in this .cpp with Q_OBJECT, hence the moc include that follows.
LUMARIN_GUI_TEST_MAIN(TestPageSettings)
#include "test_page_settings.moc"
