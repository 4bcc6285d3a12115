// The workbook parts of two pages driven in the real window: the spreadsheet
// panel of "对ISBN列格式进行转换" and "导出EXCEL >>>" of "现场采购数据维护".
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include "app/pages/isbn_convert_page.h"
#include "app/pages/sheet_grid_model.h"
#include "app/pages/tally_maintenance_page.h"
#include "app/qt_shell.h"
#include "app/qt_text.h"
#include "core/common.h"
#include "data/main_data.h"
#include "gui_support.h"
#include "sheet/workbook_files.h"
#include "support/file_database.h"

using namespace lumarin;

// Each slot builds its own TestWindow, so every test starts from a fresh window and its own
// temporary folder; the slots share only the static helpers below.
class TestWorkbookExportsPage : public QObject {
  Q_OBJECT

  static IsbnConvertPage* OpenConvert(TestWindow& w) {
    // Navigating first makes the page exist; the cast below yields null if the page under that
    // caption is of another type.
    w.window->Navigate(w.window->NavItem(QStringLiteral("对ISBN列格式进行转换")));
    return qobject_cast<IsbnConvertPage*>(w.window->Page(QStringLiteral("对ISBN列格式进行转换")));
  }

  // A workbook with a title column and an ISBN column.
  static QString MakeBook(TestWindow& w, const std::string& name) {
    MemoryWorkbook book;
    // The first row is the header; the data rows hold an ISBN-10 with a valid check digit, an
    // ISSN, and the first ISBN with its last digit changed so its check fails.
    const char* rows[][2] = {{"书名", "ISBN"}, {"围城", "7500637721"}, {"期刊", "1234-5679"}, {"坏的", "7500637722"}};
    // Sheet 0, with rows and columns counted from 1, so the header lands in row 1, column 1; each
    // text is stored as GBK.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 2; ++c) book.SetCell(0, r + 1, c + 1, Gbk(rows[r][c]));
    FileWorkbookStore().SaveWorkbook(book, w.dir.File(name));
    return QString::fromStdString(w.dir.File(name));
  }

  // Reads one column of a saved workbook from row 1 to the last used row, header included, so a
  // four-row sheet yields four strings.
  static QStringList Column(const std::string& path, int sheet, int column) {
    auto book = FileWorkbookStore().OpenWorkbook(path);
    QStringList out;
    for (int64_t r = 1; r <= book->ReadUsedRange(sheet).lastRow; ++r) out << ToQ(book->ReadCell(sheet, r, column));
    return out;
  }

 private slots:
  void theSheetPanelHasItsCaptionsAndAnEmptyTable() {
    TestWindow w;
    IsbnConvertPage* page = OpenConvert(w);
    QCOMPARE(page->findChild<QGroupBox*>("grpXls")->title(), QStringLiteral("对EXCEL文件的ISBN列进行格式转换："));
    QCOMPARE(page->findChild<QGroupBox*>("grpXlsTable")->title(), QStringLiteral("请将表格焦点指向ISBN所在的列："));
    QCOMPARE(page->chkXlsMark->text(), QStringLiteral("在原文件上增加字段标记并保存"));
    QVERIFY(!page->chkXlsMark->isChecked());
    // The output form starts on the button with id 0.
    QCOMPARE(page->radXlsForm->checkedId(), 0);
    QCOMPARE(page->btnXlsStart->text(), QStringLiteral("开  始"));
    QCOMPARE(page->xlsModel->columnCount(), 5);
    QCOMPARE(page->xlsModel->rowCount() + 1, 5);  // with its header row
  }

  // The start button reports only the first missing or wrong input, so the test fills the page one
  // step at a time and checks each warning in turn.
  void inputsAreCheckedInPageOrder() {
    TestWindow w;
    IsbnConvertPage* page = OpenConvert(w);
    ModalWatcher watcher;
    QTest::mouseClick(page->btnXlsStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定带有ISBN列的EXCEL文件!"));
    QCOMPARE(watcher.seen().last().icon, int(QMessageBox::Warning));

    const QString missing = QString::fromStdString(w.dir.File("none.xls"));
    // A missing file is reported rather than loaded, in a box titled with the program's name.
    page->LoadWorkbook(missing);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("找不到'%1'文件，请确定该文件是否存在？！").arg(missing));
    QCOMPARE(watcher.seen().last().title, QStringLiteral("Lumarin3.0"));

    page->LoadWorkbook(MakeBook(w, "in.xlsx"));
    QCOMPARE(page->xlsModel->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("ISBN"));
    // The sheet's first row becomes the model's header, so the three data rows of the four-row
    // sheet are its rows.
    QCOMPARE(page->xlsModel->rowCount(), 3);
    QTest::mouseClick(page->btnXlsStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定转换后的结果\n\n是输出到文件，还是保存到原文件!"));
    QCOMPARE(page->xlsModel->columnCount(), 2);  // nothing was appended

    // A target equal to the source is refused even with a column chosen, and no conversion runs,
    // so the shell stays idle.
    page->edtXlsTarget->setText(page->edtXlsSource->text());
    page->grdXls->setCurrentIndex(page->xlsModel->index(0, 1));
    QTest::mouseClick(page->btnXlsStart, Qt::LeftButton);
    QCOMPARE(
        watcher.Texts().last(),
        QStringLiteral("转换后的EXCEL文件“%1”不能是原EXCEL文件，请另选一个文件。").arg(page->edtXlsSource->text()));
    QVERIFY(w.window->shell().IsIdle());
  }

  void convertsTheCurrentColumnAndSavesTheTable() {
    TestWindow w;
    IsbnConvertPage* page = OpenConvert(w);
    const QString source = MakeBook(w, "in.xlsx");
    page->LoadWorkbook(source);
    page->grdXls->setCurrentIndex(page->xlsModel->index(0, 1));
    page->edtXlsTarget->setText(QString::fromStdString(w.dir.File("out.xls")));
    page->chkXlsMark->setChecked(true);
    // With form button 2 the workbook is written as .xlsx, so the target "out.xls" ends up as
    // "out.xlsx", as the message below asserts.
    page->radXlsForm->button(2)->setChecked(true);
    ModalWatcher watcher;
    QTest::mouseClick(page->btnXlsStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("转换完成!\n工作簿已按.xlsx格式保存为“%1”")
                                              .arg(QString::fromStdString(w.dir.File("out.xlsx")))});
    // The converted column gets its own header; the ISBN-10 becomes its ISBN-13 form, the ISSN a
    // 13-digit form, and the value whose check digit fails is copied unchanged.
    const QStringList want{"转换后的ISBN", "9787500637721", "9771234567003", "7500637722"};
    QCOMPARE(Column(w.dir.File("out.xlsx"), 0, 3), want);
    // Because the mark box is checked, the source gains a second sheet holding the same converted
    // column as column 3.
    QCOMPARE(Column(PathFromQ(source), 1, 3), want);      // the sheet "转换后的表" of the source
    QCOMPARE(Column(PathFromQ(source), 0, 2).size(), 4);  // its own sheet kept
    QCOMPARE(page->xlsModel->columnCount(), 3);
    // The focus moves to the appended column, index 2 counted from 0.
    QCOMPARE(page->grdXls->currentIndex().column(), 2);
    QVERIFY(w.window->shell().IsIdle());
    QVERIFY(!w.window->prgBar->isVisible());

    // The .xlsx beside "out.xls" is there now: the user is asked, and "No"
    // leaves everything as it was.
    watcher.ScriptAnswers({false});
    QTest::mouseClick(page->btnXlsStart, Qt::LeftButton);
    QCOMPARE(watcher.seen().last().icon, int(QMessageBox::Question));
    QCOMPARE(page->xlsModel->columnCount(), 3);
  }

  // Two tally entries without a clerk are exported one row each, in the order they were added,
  // with the ISBN in column 2 and the quantity in column 3.
  void theTallyGoesIntoAWorkbook() {
    TestWindow w;
    TMainData& db = FileData(w.window->context());
    db.AddToTally("7500637721", 2);
    db.AddToTally("0201633612", 1);
    w.window->Navigate(w.window->NavItem(QStringLiteral("现场采购数据维护")));
    auto* page = qobject_cast<TallyMaintenancePage*>(w.window->Page(QStringLiteral("现场采购数据维护")));
    QCOMPARE(page->btnExportSheet->text(), QStringLiteral("导出EXCEL >>>"));
    const std::string path = w.dir.File("tally.xlsx");
    // Replacing the file chooser with a lambda keeps a file dialog from opening; path is captured
    // by reference and outlives the click.
    page->chooseSheetFile = [&] { return QString::fromStdString(path); };
    ModalWatcher watcher;
    QTest::mouseClick(page->btnExportSheet, Qt::LeftButton);
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("导出完成!")});
    QCOMPARE(Column(path, 0, 2), (QStringList{"ISBN", "7500637721", "0201633612"}));
    QCOMPARE(Column(path, 0, 3), (QStringList{"采购数量", "2", "1"}));
    QCOMPARE(Column(path, 0, 5), (QStringList{"", "", ""}));  // the clerk only where asked
    QVERIFY(w.window->shell().IsIdle());
    QVERIFY(!w.window->prgBar->isVisible());
  }

  // The same ISBN added under two clerks stays two rows, and column 5 names each clerk only when
  // exportByClerk is checked, which is off by default.
  void theTallyPerClerkGoesIntoAWorkbookWhenAsked() {
    TestWindow w;
    TMainData& db = FileData(w.window->context());
    db.SetClerk("stand-3");
    db.AddToTally("7500637721", 2);
    db.SetClerk("stand-5");
    db.AddToTally("7500637721", 1);
    w.window->Navigate(w.window->NavItem(QStringLiteral("现场采购数据维护")));
    auto* page = qobject_cast<TallyMaintenancePage*>(w.window->Page(QStringLiteral("现场采购数据维护")));
    QVERIFY(!page->exportByClerk->isChecked());
    page->exportByClerk->setChecked(true);
    const std::string path = w.dir.File("tally-by-clerk.xlsx");
    page->chooseSheetFile = [&] { return QString::fromStdString(path); };
    ModalWatcher watcher;
    QTest::mouseClick(page->btnExportSheet, Qt::LeftButton);
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("导出完成!")});
    QCOMPARE(Column(path, 0, 2), (QStringList{"ISBN", "7500637721", "7500637721"}));
    QCOMPARE(Column(path, 0, 3), (QStringList{"采购数量", "2", "1"}));
    QCOMPARE(Column(path, 0, 5), (QStringList{"采购员", "stand-3", "stand-5"}));
  }
};

LUMARIN_GUI_TEST_MAIN(TestWorkbookExportsPage)
#include "test_workbook_exports_page.moc"
