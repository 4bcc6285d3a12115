// The page "对ISBN列格式进行转换" (text panel) driven in the real window.
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidgetItem>

#include "app/pages/isbn_convert_page.h"
#include "app/pages/sheet_grid_model.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "gui_support.h"
#include "support/workbook_rows.h"

using namespace lumarin;

// Slots cover the ISBN format conversion page: its place in the navigation tree, the text panel's
// checks and three output forms, the workbook table's layout and column choice, and a failed
// output.
class TestIsbnConvertPage : public QObject {
  Q_OBJECT

  static QString Caption() { return QStringLiteral("对ISBN列格式进行转换"); }

  // Returns null when the page under Caption() is not an IsbnConvertPage. Callers that need the
  // page check for that first.
  IsbnConvertPage* Open(TestWindow& w) {
    w.window->Navigate(w.window->NavItem(Caption()));
    return qobject_cast<IsbnConvertPage*>(w.window->Page(Caption()));
  }

 private slots:
  // The item sits under the "常用数据处理" group, and opening it makes it the window's current caption.
  // The text panel is found by its object name "grpTxt".
  void appearsInTheNavigationBarWithItsTextPanel() {
    TestWindow w;
    QTreeWidgetItem* item = w.window->NavItem(Caption());
    QVERIFY(item);
    QCOMPARE(item->parent()->text(0), QStringLiteral("常用数据处理"));
    IsbnConvertPage* page = Open(w);
    QVERIFY(page);
    QCOMPARE(w.window->CurrentCaption(), Caption());
    auto* panel = page->findChild<QGroupBox*>("grpTxt");
    QVERIFY(panel);
    QCOMPARE(panel->title(), QStringLiteral("对ISBN文件进行格式转换："));
    // Form 0 (the hyphenated form) is chosen by default.
    QCOMPARE(page->radTxtForm->checkedId(), 0);
    QVERIFY(page->radTxtForm->button(0)->text().startsWith(QStringLiteral("转换为ISBN/ISSN带")));
    QCOMPARE(page->radTxtForm->button(1)->text(), QStringLiteral("转换为ISBN（10位）/ISSN（8位）"));
    QCOMPARE(page->radTxtForm->button(2)->text(), QStringLiteral("转换为13位EAN条形码"));
    QCOMPARE(page->btnTxtBrowse->text(), QStringLiteral("浏览..."));
    QCOMPARE(page->btnTxtSaveAs->text(), QStringLiteral("存为..."));
    QCOMPARE(page->btnTxtStart->text(), QStringLiteral("开  始"));
  }

  // The text panel checks, in order: the source file exists, the target is not blank, and the
  // target differs from the source. Each refusal is an Information box titled 提示信息, and only the
  // missing source clears its field.
  void inputsAreCheckedInPageOrder() {
    TestWindow w;
    IsbnConvertPage* page = Open(w);
    ModalWatcher watcher;
    page->edtTxtSource->setText(QString::fromStdString(w.dir.File("missing.txt")));
    QTest::mouseClick(page->btnTxtStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("请指定原始ISBN文件。")});
    QCOMPARE(watcher.seen()[0].title, QStringLiteral("提示信息"));
    QCOMPARE(watcher.seen()[0].icon, int(QMessageBox::Information));
    QVERIFY(page->edtTxtSource->text().isEmpty());  // the field is cleared

    WriteFile(w.dir.File("in.txt"), "7500637721\r\n");
    page->edtTxtSource->setText(QString::fromStdString(w.dir.File("in.txt")));
    page->edtTxtTarget->setText("  ");
    QTest::mouseClick(page->btnTxtStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定转换后的ISBN文件。"));
    QVERIFY(!page->edtTxtSource->text().isEmpty());

    page->edtTxtTarget->setText(page->edtTxtSource->text());
    QTest::mouseClick(page->btnTxtStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("转换后的ISBN文件不能与原始ISBN文件相同，请另选一个文件。"));
    // The refused run left the source file untouched.
    QCOMPARE(ReadFile(w.dir.File("in.txt")), std::string("7500637721\r\n"));
    QCOMPARE(watcher.seen().size(), 3);
  }

  // One input is converted under each form. For example, 7500637721 becomes 7-5006-3772-1 (form
  // 0), stays 10 digits (form 1) or becomes 9787500637721 (form 2). ISSN 1234-5679 stays, loses
  // its hyphen, or becomes 9771234567003. The title line and the empty line are copied unchanged,
  // and trailing text such as " book A" is kept.
  void convertsUnderTheChosenForm() {
    TestWindow w;
    IsbnConvertPage* page = Open(w);
    WriteFile(w.dir.File("in.txt"), "7500637721 book A\r\n1234-5679\r\n" + Gbk("书名") + "\r\n\r\n");
    page->edtTxtSource->setText(QString::fromStdString(w.dir.File("in.txt")));
    page->edtTxtTarget->setText(QString::fromStdString(w.dir.File("out.txt")));
    const std::string wants[] = {
        "7-5006-3772-1 book A\r\n1234-5679\r\n" + Gbk("书名") + "\r\n\r\n",
        "7500637721 book A\r\n12345679\r\n" + Gbk("书名") + "\r\n\r\n",
        "9787500637721 book A\r\n9771234567003\r\n" + Gbk("书名") + "\r\n\r\n",
    };
    for (int item = 0; item < 3; ++item) {
      page->radTxtForm->button(item)->setChecked(true);
      // A new watcher for each pass makes Texts() hold only that pass's message.
      ModalWatcher watcher;
      QTest::mouseClick(page->btnTxtStart, Qt::LeftButton);
      // out.txt is overwritten on each pass, so only that form's output is compared.
      QCOMPARE(ReadFile(w.dir.File("out.txt")), wants[item]);
      QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("转换完成!")});
      QCOMPARE(watcher.seen()[0].title, QStringLiteral("提示信息"));
      QVERIFY(w.window->shell().IsIdle());
      QVERIFY(!w.window->prgBar->isVisible());
    }
  }

  void theWorkbookTableShowsItsRowsAndATitleClickChoosesTheColumn() {
    TestWindow w;
    // The window must be exposed so that the viewport and row geometry measured below are real.
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    IsbnConvertPage* page = Open(w);
    std::vector<std::vector<std::string>> rows = {{"书名", "作者", "ISBN"}};
    for (int i = 0; i < 10; ++i) rows.push_back({"书" + std::to_string(i), "某", "7500637721"});
    WriteWorkbookRows(w.dir.File("in.xlsx"), rows);
    // The first workbook row becomes the column titles, so the model shows 10 rows.
    page->LoadWorkbook(QString::fromStdString(w.dir.File("in.xlsx")));
    QApplication::processEvents();
    // At the window's first size the table shows several rows whole, not
    // only its titles.
    QTableView* table = page->grdXls;
    // A row counts as whole only if both its top and its bottom lie inside the viewport. At least
    // 4 such rows are required.
    int whole = 0;
    for (int r = 0; r < page->xlsModel->rowCount(); ++r)
      if (table->rowViewportPosition(r) >= 0 &&
          table->rowViewportPosition(r) + table->rowHeight(r) <= table->viewport()->height())
        ++whole;
    QVERIFY2(whole >= 4, qPrintable(QString::number(whole)));

    QHeaderView* titles = table->horizontalHeader();
    // The centre of the third title (ISBN), in the header viewport's coordinates, is where the
    // click lands.
    const QPoint isbnTitle(titles->sectionViewportPosition(2) + titles->sectionSize(2) / 2, titles->height() / 2);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, isbnTitle);
    // Clicking a title makes that column current, and the conversion below reads the ISBNs from
    // it.
    QCOMPARE(table->currentIndex().column(), 2);
    page->edtXlsTarget->setText(QString::fromStdString(w.dir.File("out.xlsx")));
    ModalWatcher watcher;
    QTest::mouseClick(page->btnXlsStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("转换完成!")});
    // The conversion adds a fourth column with this title, and the last row (index 9) holds the
    // hyphenated form.
    QCOMPARE(page->xlsModel->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("转换后的ISBN"));
    QCOMPARE(page->xlsModel->data(page->xlsModel->index(9, 3), Qt::DisplayRole).toString(),
             QStringLiteral("7-5006-3772-1"));
  }

  // The target lies in a directory that does not exist, so the output file cannot be created.
  void anOutputThatCannotBeCreatedIsRefusedInThePagesStyle() {
    TestWindow w;
    IsbnConvertPage* page = Open(w);
    WriteFile(w.dir.File("in.txt"), "7500637721\r\n");
    page->edtTxtSource->setText(QString::fromStdString(w.dir.File("in.txt")));
    page->edtTxtTarget->setText(QString::fromStdString(w.dir.File("no/such/dir/out.txt")));
    ModalWatcher watcher;
    QTest::mouseClick(page->btnTxtStart, Qt::LeftButton);
    QCOMPARE(watcher.seen().size(), 1);
    QCOMPARE(watcher.seen()[0].title, QStringLiteral("提示信息"));
    QVERIFY(watcher.seen()[0].text.startsWith(QStringLiteral("无法创建文件")));
    // The message begins with the page's own wording and ends with the system's path-not-found
    // text.
    QVERIFY(watcher.seen()[0].text.endsWith(QStringLiteral("系统找不到指定的路径")));
    QVERIFY(w.window->shell().IsIdle());
    // After the failure, the shell is idle again and the progress bar is hidden.
    QVERIFY(!w.window->prgBar->isVisible());
  }
};

// The .moc include supplies the meta-object code for the Q_OBJECT class declared in this .cpp.
LUMARIN_GUI_TEST_MAIN(TestIsbnConvertPage)
#include "test_isbn_convert_page.moc"
