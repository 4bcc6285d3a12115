// The page "从MARC数据中输出ISBN" driven in the real window.
#include <QButtonGroup>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/pages/isbn_list_page.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "gui_support.h"
#include "support/file_size_limit.h"
#include "support/marc_builder.h"

class TestIsbnListPage : public QObject {
  Q_OBJECT

  IsbnListPage* Open(TestWindow& w) {
    // Navigation comes first so the page is built and shown in the real window; the lookup then
    // finds it by the same caption, and qobject_cast yields null if that page is not an
    // IsbnListPage.
    w.window->Navigate(w.window->NavItem(QStringLiteral("从MARC数据中输出ISBN")));
    return qobject_cast<IsbnListPage*>(w.window->Page(QStringLiteral("从MARC数据中输出ISBN")));
  }

  // Three records joined by CRLF: the first and third carry an 010 $a number with hyphens, and the
  // middle one has only a 200 field with a GBK-encoded title, so it adds an empty line to the list
  // while still counting as a record.
  static std::string ThreeRecords() {
    return MakeRecord({{"010", "  " + Sf('a', "7-5006-3772-1")}}) + "\r\n" +
           MakeRecord({{"200", "1 " + Sf('a', Gbk("无号"))}}) + "\r\n" +
           MakeRecord({{"010", "  " + Sf('a', "7-02-000220-X")}}) + "\r\n";
  }

 private slots:
  void inputsAreCheckedInPageOrder() {
    TestWindow w;
    IsbnListPage* page = Open(w);
    QVERIFY(page);
    ModalWatcher watcher;
    // A MARC path naming no file and an empty ISBN box give only the MARC complaint, so the MARC
    // box is checked first and stops the run before the ISBN box is looked at.
    page->edtMarcFile->setText(QString::fromStdString(w.dir.File("missing.iso")));
    page->edtIsbnFile->setText("");
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("请指定MARC文件。")});
    QCOMPARE(watcher.seen()[0].title, QStringLiteral("提示信息"));
    QVERIFY(page->edtMarcFile->text().isEmpty());  // the box is cleared

    WriteFile(w.dir.File("in.iso"), ThreeRecords());
    page->edtMarcFile->setText(QString::fromStdString(w.dir.File("in.iso")));
    // Blanks alone count as no ISBN file, so the box is trimmed before the check; this complaint
    // leaves the MARC box filled, unlike the missing-file one.
    page->edtIsbnFile->setText("   ");
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定ISBN文件"));
    QVERIFY(!page->edtMarcFile->text().isEmpty());
  }

  void writesTheListAndReportsTheCount() {
    TestWindow w;
    IsbnListPage* page = Open(w);
    QCOMPARE(page->radIsbn->checkedId(), 0);
    QCOMPARE(page->btnStart->text(), QStringLiteral("开  始"));
    WriteFile(w.dir.File("in.iso"), ThreeRecords());
    // The old content proves the list replaces the file rather than appending to it.
    WriteFile(w.dir.File("out.txt"), "old content that must go\r\n");
    page->edtMarcFile->setText(QString::fromStdString(w.dir.File("in.iso")));
    page->edtIsbnFile->setText(QString::fromStdString(w.dir.File("out.txt")));
    // With button 1 chosen, the expected list has each number without hyphens, one CRLF line per
    // record, and an empty line for the record with no 010; the single completion box counts all
    // three records.
    page->radIsbn->button(1)->setChecked(true);
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(ReadFile(w.dir.File("out.txt")), std::string("7500637721\r\n\r\n702000220X\r\n"));
    QCOMPARE(watcher.seen().size(), 1);
    QVERIFY(watcher.seen()[0].text.endsWith(QStringLiteral("\n\n共3条")));
    QVERIFY(w.window->shell().IsIdle());
    QVERIFY(!w.window->prgBar->isVisible());
  }

  // The log cannot grow (the file-size limit stands in for a full disk):
  // the question is still asked, and a warning follows the completion
  // message once.
  void aLogThatCannotBeWrittenIsWarnedOfOnceAfterTheJob() {
    TestWindow w;
    IsbnListPage* page = Open(w);
    std::string bad = MakeRecord({{"010", "  " + Sf('a', "2")}});
    // Five leader characters from offset 12 are overwritten with text that is not a number, so the
    // record cannot be read and the page asks whether to go on.
    bad.replace(12, 5, "0x041");
    WriteFile(w.dir.File("in.iso"), bad + bad + MakeRecord({{"010", "  " + Sf('a', "3")}}));
    const std::string log(600, 'L');
    WriteFile(w.dir.File("ErrorLog.txt"), log);
    page->edtMarcFile->setText(QString::fromStdString(w.dir.File("in.iso")));
    page->edtIsbnFile->setText(QString::fromStdString(w.dir.File("out.txt")));
    ModalWatcher watcher;
    watcher.ScriptAnswers({true, true});  // "继续" twice
    {
      // The limit lasts only for the click, so the reads and checks below run without it.
      FileSizeLimit limit(log.size());
      QTest::mouseClick(page->btnStart, Qt::LeftButton);
    }
    // One question per bad record, then the completion box, then the log warning: the warning
    // follows the job instead of interrupting it, and the log keeps its 600 bytes.
    QCOMPARE(watcher.seen().size(), 4);
    QCOMPARE(watcher.seen()[0].className, QStringLiteral("TfrmMessageBox"));
    QCOMPARE(watcher.seen()[1].className, QStringLiteral("TfrmMessageBox"));
    QVERIFY(watcher.seen()[2].text.endsWith(QStringLiteral("共3条")));
    QCOMPARE(watcher.seen()[3].title, QStringLiteral("提示信息"));
    QCOMPARE(watcher.seen()[3].icon, int(QMessageBox::Warning));
    QVERIFY(watcher.seen()[3].text.startsWith(QStringLiteral("出错的记录未能写入错误日志：")));
    QVERIFY(watcher.seen()[3].text.endsWith(QStringLiteral("文件大小超出限制")));
    QCOMPARE(ReadFile(w.dir.File("ErrorLog.txt")), log);
    QCOMPARE(ReadFile(w.dir.File("out.txt")), std::string("3\r\n"));
  }

  void aBadRecordAsksAndCancelEndsTheRun() {
    TestWindow w;
    IsbnListPage* page = Open(w);
    std::string bad = MakeRecord({{"010", "  " + Sf('a', "2")}});
    bad.replace(12, 5, "0x041");
    WriteFile(w.dir.File("in.iso"),
              MakeRecord({{"010", "  " + Sf('a', "1")}}) + bad + MakeRecord({{"010", "  " + Sf('a', "3")}}));
    page->edtMarcFile->setText(QString::fromStdString(w.dir.File("in.iso")));
    page->edtIsbnFile->setText(QString::fromStdString(w.dir.File("out.txt")));
    ModalWatcher watcher;
    // The first record is written before the bad second one is met; cancelling stops there, so the
    // third number never reaches the list, yet the closing box still counts 3 and the bad record
    // reaches ErrorLog.txt.
    watcher.ScriptAnswers({false});  // "取消"
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.seen().size(), 2);
    QCOMPARE(watcher.seen()[0].className, QStringLiteral("TfrmMessageBox"));
    QCOMPARE(watcher.seen()[0].title, QStringLiteral("提示信息："));
    QCOMPARE(watcher.seen()[0].text, QStringLiteral("2"));  // edtReco
    QVERIFY(watcher.seen()[1].text.endsWith(QStringLiteral("共3条")));
    QCOMPARE(ReadFile(w.dir.File("out.txt")), std::string("1\r\n"));
    QVERIFY(FileExists(w.dir.File("ErrorLog.txt")));
  }

  void anOutputThatCannotBeCreatedIsRefusedInThePagesStyle() {
    TestWindow w;
    IsbnListPage* page = Open(w);
    WriteFile(w.dir.File("in.iso"), ThreeRecords());
    page->edtMarcFile->setText(QString::fromStdString(w.dir.File("in.iso")));
    // The output folder does not exist, so one box with the page's own title names the failure and
    // the system's reason, and the window is left idle with no progress bar.
    page->edtIsbnFile->setText(QString::fromStdString(w.dir.File("no/such/dir/out.txt")));
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.seen().size(), 1);
    QCOMPARE(watcher.seen()[0].title, QStringLiteral("提示信息"));
    QVERIFY(watcher.seen()[0].text.startsWith(QStringLiteral("无法创建文件")));
    QVERIFY(watcher.seen()[0].text.endsWith(QStringLiteral("系统找不到指定的路径")));
    QVERIFY(w.window->shell().IsIdle());
    QVERIFY(!w.window->prgBar->isVisible());
  }
};

LUMARIN_GUI_TEST_MAIN(TestIsbnListPage)
#include "test_isbn_list_page.moc"
