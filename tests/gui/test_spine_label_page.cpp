// The page "书标打印" driven in the real window, and the label report's PDF.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "app/pages/label_report_window.h"
#include "app/pages/spine_label_page.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "gui_support.h"
#include "report/label_report.h"
#include "support/marc_builder.h"

using namespace lumarin;

// Each slot builds its own TestWindow or TempDir, and the report tests construct LabelReportWindow
// directly with a job runner that runs each job at once on the calling thread.
class TestSpineLabelPage : public QObject {
  Q_OBJECT

  SpineLabelPage* Open(TestWindow& w) {
    // The main window is activated, and the test waits for it, before navigating to the page.
    w.window->activateWindow();
    QTest::qWaitForWindowActive(w.window.get());
    w.window->Navigate(w.window->NavItem(QStringLiteral("书标打印")));
    return qobject_cast<SpineLabelPage*>(w.window->Page(QStringLiteral("书标打印")));
  }
  static QString Q(const std::string& path) { return QString::fromStdString(path); }
  // Book builds one record: field 200 with $a "T" and $f author, and field 905 with $b "L0001-3"
  // and $f set to the given value. A CRLF follows, so records can be joined into a file.
  static std::string Book(const std::string& author, const std::string& f) {
    return MakeRecord({{"200", "1 " + Sf('a', "T") + Sf('f', author)},
                       {"905", "  " + Sf('b', "L0001-3") + Sf('d', "I247") + Sf('e', "Z") + Sf('f', f)}}) +
           "\r\n";
  }
  // Column reads one column's text, top to bottom, and expects every cell in that column to have
  // an item.
  static QStringList Column(QTableWidget* grid, int column) {
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r) out << grid->item(r, column)->text();
    return out;
  }

 private slots:
  void loadsOneRowPerCopyAndSplitsTheNumbers() {
    TestWindow w;
    SpineLabelPage* page = Open(w);
    QVERIFY(page);
    QCOMPARE(page->grdLabels->horizontalHeaderItem(0)->text(), QStringLiteral("图书名称"));
    QVERIFY(page->grdLabels->columnWidth(0) >= 105);
    QVERIFY(page->grdLabels->columnWidth(1) >= 73);
    // The split box is enabled only while the per-copy box is checked.
    QVERIFY(!page->chkSplit->isEnabled());
    page->chkPerCopy->click();
    QVERIFY(page->chkSplit->isEnabled());
    page->chkSplit->click();
    WriteFile(w.dir.File("in.iso"), Book("B", "3") + Book("A", "0"));
    ModalWatcher watcher;
    page->LoadFile(Q(w.dir.File("in.iso")));
    // The record with $f "3" splits L0001-3 into L0001, L0002 and L0003. The record with $f "0"
    // keeps the range unsplit as one row. That makes 2 source records and 4 rows.
    QCOMPARE(Column(page->grdLabels, 3), (QStringList{"L0001", "L0002", "L0003", "L0001-3"}));
    QCOMPARE(page->lblStatus->text(), QStringLiteral("源文件共 2 条记录，共导入 4 条"));
    QCOMPARE(watcher.seen().size(), 1);

    // The header's sectionClicked signal is emitted directly. The first click sorts ascending and
    // marks the caption with ▲, so author A comes first. The second click sorts descending with ▼,
    // so B comes first.
    page->grdLabels->horizontalHeader()->sectionClicked(1);
    QCOMPARE(page->grdLabels->horizontalHeaderItem(1)->text(), QStringLiteral("▲作者"));
    QCOMPARE(Column(page->grdLabels, 1).first(), QStringLiteral("A"));
    page->grdLabels->horizontalHeader()->sectionClicked(1);
    QCOMPARE(page->grdLabels->horizontalHeaderItem(1)->text(), QStringLiteral("▼作者"));
    QCOMPARE(Column(page->grdLabels, 1).first(), QStringLiteral("B"));

    // The report window is counted as a seen dialog by its title 书标打印, and the shell must be idle
    // again afterwards.
    QTest::mouseClick(page->btnPrint, Qt::LeftButton);  // the report window opens (and is closed by the watcher)
    QCOMPARE(watcher.seen().last().title, QStringLiteral("书标打印"));
    QVERIFY(w.window->shell().IsIdle());
  }

  void checkBoxesExcludeEachOtherAndClearTheTable() {
    TestWindow w;
    SpineLabelPage* page = Open(w);
    WriteFile(w.dir.File("in.iso"), Book("A", "1"));
    {
      ModalWatcher watcher;
      page->LoadFile(Q(w.dir.File("in.iso")));
    }
    QCOMPARE(page->grdLabels->rowCount(), 1);
    // Checking renumber empties both the file box and the table, and enables the start-number box.
    page->chkRenumber->click();
    QVERIFY(page->edtFile->text().isEmpty());
    QCOMPARE(page->grdLabels->rowCount(), 0);
    QVERIFY(page->edtStartNumber->isEnabled());
    page->chkPerCopy->click();
    // Split and renumber exclude each other: checking either one unchecks the other, and the
    // start-number box follows renumber.
    page->chkSplit->click();  // splitting turns renumbering off
    QVERIFY(!page->chkRenumber->isChecked());
    QVERIFY(!page->edtStartNumber->isEnabled());
    page->chkRenumber->click();  // and renumbering turns splitting off
    QVERIFY(!page->chkSplit->isChecked());

    ModalWatcher watcher;
    // With renumber on and the start-number box empty, loading is refused before the file is read.
    page->LoadFile(Q(w.dir.File("in.iso")));
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请输入起始登录号！"));
    WriteFile(w.dir.File("empty.iso"), "");
    // An empty file is refused with its own message and leaves the table empty.
    page->LoadFile(Q(w.dir.File("empty.iso")));
    QCOMPARE(watcher.Texts().last(), QStringLiteral("原始MARC文件为空！"));
    QCOMPARE(page->grdLabels->rowCount(), 0);
  }

  void aHundredThousandLabelsPreviewOnlyTheSheetsInView() {
    TestWindow w;
    // There are 100000 labels at 24 per sheet: 100000 / 24 is 4166.67, rounded up to 4167 sheets.
    std::vector<LabelRow> rows(100000);
    for (size_t i = 0; i < rows.size(); ++i) {
      rows[i].d905 = "I247.5";
      rows[i].e905 = "Z" + std::to_string(i);
    }
    // PagesDrawn keeps a running count of sheets painted and the index of the last one. Recording
    // the count first lets the test measure only this window's painting.
    auto& drawn = report_internal::PagesDrawn();
    const int64_t before = drawn.count;
    LabelReportWindow window(
        rows, w.dir.File("in.iso"), w.window->context(), [](const std::function<void()>& job) { job(); },
        w.window.get());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("书标打印"));
    QCOMPARE(window.size(), QSize(600, 400));
    QCOMPARE(window.lblPages->text(), QStringLiteral("共 4167 页"));  // 24 labels a sheet
    QTRY_VERIFY(drawn.count > before);
    QCOMPARE(drawn.last, 0);
    // Navigation: the page box, the buttons and the zoom bring up other sheets.
    window.spePage->setValue(100);
    // The page box counts from 1 and the preview counts from 0, so page box 100 means preview page
    // 99.
    QCOMPARE(window.preview->currentPage(), 99);
    QTRY_COMPARE(drawn.last, 99);
    QTest::mouseClick(window.btnNext, Qt::LeftButton);
    QCOMPARE(window.spePage->value(), 101);
    QTRY_COMPARE(drawn.last, 100);
    QTest::mouseClick(window.btnPrevious, Qt::LeftButton);
    QTest::mouseClick(window.btnPrevious, Qt::LeftButton);
    QCOMPARE(window.spePage->value(), 99);
    // Changing the zoom keeps the current sheet: page box 99 stays on preview page 98.
    window.cboZoom->setCurrentText(QStringLiteral("200%"));
    QCOMPARE(window.preview->currentPage(), 98);
    QTRY_COMPARE(drawn.last, 98);
    window.spePage->setValue(4167);
    QCOMPARE(window.preview->currentPage(), 4166);
    // On the last sheet, Next is disabled.
    QVERIFY(!window.btnNext->isEnabled());
    QTRY_COMPARE(drawn.last, 4166);
    QCoreApplication::processEvents();
    // Every paint drew a sheet or two, never the whole report.
    QVERIFY2(drawn.count - before < 40, QByteArray::number(drawn.count - before));
  }

  void theWindowSavesAPdfButNeverOverTheMarcFile() {
    TestWindow w;
    std::vector<LabelRow> rows(30);
    for (size_t i = 0; i < rows.size(); ++i) rows[i].d905 = "I" + std::to_string(i);
    const std::string marc = w.dir.File("in.iso");
    WriteFile(marc, Book("A", "1"));
    LabelReportWindow window(
        rows, marc, w.window->context(), [&](const std::function<void()>& job) { job(); }, w.window.get());
    ModalWatcher watcher;
    // Saving the PDF over the MARC file it came from is refused with a message, and the MARC bytes
    // stay unchanged.
    window.SavePdf(marc);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("PDF文件不能是书标的MARC文件，请另选一个文件。"));
    QCOMPARE(ReadFile(marc), Book("A", "1"));
    window.SavePdf(w.dir.File("labels.pdf"));
    const QString pdf = QString::fromLatin1(ReadFile(w.dir.File("labels.pdf")));
    // 30 labels at 24 per sheet make 2 sheets. The \b keeps "/Type /Pages" from matching, because
    // the s after Page is a word character.
    QCOMPARE(pdf.count(QRegularExpression(QStringLiteral("/Type\\s*/Page\\b"))), 2);
    QVERIFY(w.window->shell().IsIdle());
  }

  // Both typed names go through the real save dialog. Because it is modal, it is answered from a
  // zero-delay timer that runs inside the dialog's event loop.
  void aPdfNamedWithoutItsExtensionGetsIt() {
    TestWindow w;
    std::vector<LabelRow> rows(3);
    const std::string marc = w.dir.File("in.iso");
    WriteFile(marc, Book("A", "1"));
    LabelReportWindow window(
        rows, marc, w.window->context(), [&](const std::function<void()>& job) { job(); }, w.window.get());
    // The name typed into the save box, as a clerk types it.
    for (const char* typed : {"labels", "report.v2"}) {
      bool answered = false;
      QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->selectFile(QString::fromStdString(w.dir.File(typed)));
        static_cast<QDialog*>(dialog)->accept();  // as its save button does
        answered = true;
      });
      QTest::mouseClick(window.btnPdf, Qt::LeftButton);
      // answered shows that the timer found the save dialog as the active modal widget. If it had
      // not, the click would have blocked or been skipped.
      QVERIFY(answered);
    }
    QVERIFY(ReadFile(w.dir.File("labels.pdf")).rfind("%PDF", 0) == 0);
    // "labels" gets ".pdf" appended, and no file is left under the bare name.
    QVERIFY(!FileExists(w.dir.File("labels")));
    QVERIFY(ReadFile(w.dir.File("report.v2")).rfind("%PDF", 0) == 0);  // a name with its own extension stays
  }

  void twentyFiveLabelsMakeTwoPdfPages() {
    TempDir dir;
    std::vector<LabelRow> rows(25);
    for (size_t i = 0; i < rows.size(); ++i) {
      rows[i].d905 = "I247.5";
      rows[i].e905 = "Z" + std::to_string(i);
      rows[i].v905 = std::string(200, 'W');  // far wider than its box: clipped
    }
    // 25 labels are one more than a 24-label sheet, so the PDF has 2 pages.
    WriteLabelsPdf(dir.File("labels.pdf"), rows);
    const QString pdf = QString::fromLatin1(ReadFile(dir.File("labels.pdf")));
    QVERIFY(pdf.startsWith(QStringLiteral("%PDF")));
    QCOMPARE(pdf.count(QRegularExpression(QStringLiteral("/Type\\s*/Page\\b"))), 2);
    // 162 x 279 mm in whole points (459.2 x 790.9), within 0.1 mm.
    QVERIFY(pdf.contains(QRegularExpression(QStringLiteral("/MediaBox \\[0 0 459[.0]* 791[.0]*\\]"))));
    bool failed = false;
    try {
      // A path inside folders that do not exist makes WriteLabelsPdf throw EInOutError.
      WriteLabelsPdf(dir.File("no/such/folder/labels.pdf"), rows);
    } catch (const EInOutError&) {
      failed = true;
    }
    QVERIFY(failed);
  }
};

LUMARIN_GUI_TEST_MAIN(TestSpineLabelPage)
#include "test_spine_label_page.moc"
