// "查看ISO文件", "CNMARC说明" and what the program does when its window is
// first shown, driven in the real window.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include "app/desktop_integration.h"
#include "app/marc_grid.h"
#include "app/marc_info_panel.h"
#include "app/pages/cnmarc_help_page.h"
#include "app/pages/iso_viewer_page.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "core/context.h"
#include "gui_support.h"
#include "support/marc_builder.h"

using namespace lumarin;

namespace {

// The caption serves both as the navigation item's name and as the key for finding the page.
const QString kViewer = QStringLiteral("查看ISO文件");

IsoViewerPage* ViewerOf(TestWindow& w) { return qobject_cast<IsoViewerPage*>(w.window->Page(kViewer)); }

// Each book record gets n as its 001 value, which the tests read back from grid row 1 to tell
// which record is shown; the ISBN, title stem and author stay fixed.
std::string Book(int n) {
  return MakeBookRecord(std::to_string(n), "7-5006-3772-1", "书名" + std::to_string(n), "著者");
}

// Reads the data cell of the grid's first row; the tests compare it with the first 24 bytes of a
// record, its leader.
QString Title(IsoViewerPage* page) { return page->grdMarc->Cell(TMarcGrid::kData, 0); }

}  // namespace

class TestIsoViewerPage : public QObject {
  Q_OBJECT

 private slots:
  void captionsAndLayout() {
    TestWindow w;
    w.window->Navigate(w.window->NavItem(kViewer));
    IsoViewerPage* page = ViewerOf(w);
    QVERIFY(page);
    QCOMPARE(w.window->CurrentCaption(), kViewer);
    QCOMPARE(page->btnBrowse->text(), QStringLiteral("浏览..."));
    QCOMPARE(page->btnFirst->text(), QStringLiteral("|<< 首条"));
    QCOMPARE(page->btnPrevious->text(), QStringLiteral(" << 前条"));
    QCOMPARE(page->btnNext->text(), QStringLiteral("后条 >> "));
    QCOMPARE(page->btnLast->text(), QStringLiteral("最后 >>| "));
    QCOMPARE(page->lblPosition->text(), QString());
    // The grid must keep at least this size, and each button must be at least as wide as its
    // caption drawn in its own font, so no caption is cut off.
    QVERIFY(page->grdMarc->width() >= 483);
    QVERIFY(page->grdMarc->height() >= 424);
    for (QPushButton* b : {page->btnBrowse, page->btnFirst, page->btnPrevious, page->btnNext, page->btnLast})
      QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()), qPrintable(b->text()));
  }

  void opensAFileAndStepsThroughItStoppingAtBothEnds() {
    TestWindow w;
    w.window->Navigate(w.window->NavItem(kViewer));
    IsoViewerPage* page = ViewerOf(w);
    const std::string file = w.dir.File("books.iso");
    WriteFile(file, Book(1) + "\r\n" + Book(2) + "\r\n" + Book(3) + "\r\n");
    ModalWatcher watcher;
    // OpenFile is called directly, bypassing the browse dialog, and must fill the path box and
    // show record 1 at once.
    page->OpenFile(QString::fromStdString(file));
    QCOMPARE(page->edtIsoFile->text(), QString::fromStdString(file));
    QCOMPARE(page->lblPosition->text(), QStringLiteral("记录：1/3"));
    QCOMPARE(Title(page), QString::fromStdString(Book(1).substr(0, 24)));
    QCOMPARE(page->grdMarc->Cell(TMarcGrid::kData, 1), QStringLiteral("1"));  // 001

    // Each step clicks a button and gives the position and 001 value it must leave: 前条 on record 1
    // and 后条 on record 3 stay put, so the viewer stops at both ends instead of wrapping.
    struct {
      QPushButton* button;
      const char* position;
      const char* id;
    } steps[] = {{page->btnPrevious, "记录：1/3", "1"},
                 {page->btnNext, "记录：2/3", "2"},
                 {page->btnLast, "记录：3/3", "3"},
                 {page->btnNext, "记录：3/3", "3"},
                 {page->btnFirst, "记录：1/3", "1"}};
    for (const auto& s : steps) {
      QTest::mouseClick(s.button, Qt::LeftButton);
      QCOMPARE(page->lblPosition->text(), QString::fromUtf8(s.position));
      QCOMPARE(page->grdMarc->Cell(TMarcGrid::kData, 1), QString::fromUtf8(s.id));
    }
    // Stepping against either end raises no box.
    QVERIFY(watcher.seen().isEmpty());
    QVERIFY(w.window->shell().IsIdle());
    QVERIFY(!w.window->prgBar->isVisible());
  }

  // The window's "记录编码：" reads every file as chosen, as lumarin-cli's
  // --encoding does: a UTF-8 file read as GBK shows the mojibake `show
  // --encoding gbk` prints ("半田" as "鍗婄敯"), and the choice is kept.
  void theWindowsEncodingSettingOverridesTheGuessAndIsKept() {
    TestWindow w;
    const std::string file = w.dir.File("utf8.iso");
    WriteFile(file, Utf8Twin(MakeBookRecord("1", "7-5006-3772-1", "半田", "Anon")) + "\r\n");
    QComboBox* choice = w.window->cboEncoding;
    QCOMPARE(choice->currentText(), QStringLiteral("自动"));
    // Opens the page again and rereads the file on each call, then looks for the row tagged 200
    // instead of trusting a fixed row number.
    auto titleShown = [&] {
      IsoViewerPage* page = OpenPage<IsoViewerPage>(w, kViewer);
      page->OpenFile(QString::fromStdString(file));
      for (int row = 0; row < page->grdMarc->rowCount(); ++row)
        if (page->grdMarc->Cell(TMarcGrid::kTag, row) == QStringLiteral("200"))
          return page->grdMarc->Cell(TMarcGrid::kData, row);
      return QString();
    };
    const struct {
      const char* item;
      EncodingChoice choice;
      const char* title;
    } cases[] = {{"GBK", EncodingChoice::Gbk, "■a鍗婄敯■fAnon"},
                 {"UTF-8", EncodingChoice::Utf8, "■a半田■fAnon"},
                 {"自动", EncodingChoice::Auto, "■a半田■fAnon"}};
    // The window's context takes the new choice as soon as the combo changes, before any file is
    // opened; for this UTF-8 file, 自动 shows the same text as UTF-8.
    for (const auto& c : cases) {
      choice->setCurrentIndex(choice->findText(QString::fromUtf8(c.item)));
      QCOMPARE(w.window->context().encodingChoice, c.choice);
      QCOMPARE(titleShown(), QString::fromUtf8(c.title));
      // The next start finds the choice as it was left.
      w.Restart();
      choice = w.window->cboEncoding;
      QCOMPARE(choice->currentText(), QString::fromUtf8(c.item));
      QCOMPARE(w.window->context().encodingChoice, c.choice);
    }
  }

  // Changing "记录编码：" with a file open reads the record shown again in
  // the new choice, staying on it.
  void changingTheEncodingSettingRereadsTheRecordShown() {
    TestWindow w;
    const std::string file = w.dir.File("utf8.iso");
    WriteFile(file, Utf8Twin(MakeBookRecord("1", "7-5006-3772-1", "红楼梦", "Anon")) + "\r\n" +
                        Utf8Twin(MakeBookRecord("2", "7-5006-3772-1", "半田", "Anon")) + "\r\n");
    IsoViewerPage* page = OpenPage<IsoViewerPage>(w, kViewer);
    page->OpenFile(QString::fromStdString(file));
    // Moving to record 2 first shows that a change of encoding rereads the current record instead
    // of going back to record 1.
    QTest::mouseClick(page->btnNext, Qt::LeftButton);
    auto titleShown = [&] {
      for (int row = 0; row < page->grdMarc->rowCount(); ++row)
        if (page->grdMarc->Cell(TMarcGrid::kTag, row) == QStringLiteral("200"))
          return page->grdMarc->Cell(TMarcGrid::kData, row);
      return QString();
    };
    QCOMPARE(titleShown(), QStringLiteral("■a半田■fAnon"));
    const struct {
      const char* item;
      const char* title;
    } cases[] = {{"GBK", "■a鍗婄敯■fAnon"}, {"UTF-8", "■a半田■fAnon"}, {"自动", "■a半田■fAnon"}};
    for (const auto& c : cases) {
      // Only the combo changes here: the page is neither reopened nor stepped, yet the title is
      // reread in the new encoding and the position stays 2/2.
      w.window->cboEncoding->setCurrentIndex(w.window->cboEncoding->findText(QString::fromUtf8(c.item)));
      QCOMPARE(page->lblPosition->text(), QStringLiteral("记录：2/2"));
      QCOMPARE(titleShown(), QString::fromUtf8(c.title));
    }
    QVERIFY(w.window->shell().IsIdle());
  }

  void theHelpPanelGoesAwayWithThePage() {
    TestWindow w;
    w.window->Navigate(w.window->NavItem(kViewer));
    IsoViewerPage* page = ViewerOf(w);
    WriteFile(w.dir.File("one.iso"), Book(5));
    page->OpenFile(QString::fromStdString(w.dir.File("one.iso")));
    // Row 2 of this record is its 005 field, as the panel's title shows once help is toggled on.
    page->grdMarc->setCurrentCell(2, TMarcGrid::kData);
    page->grdMarc->ToggleHelp();
    TfraMMarcInfo* panel = page->grdMarc->HelpPanel();
    // The panel's parent is the main window, not the page, so leaving the page has to hide it and
    // coming back has to show it again; both are checked below.
    QCOMPARE(panel->parentWidget(), w.window.get());
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->lblTitle->text(), QStringLiteral("005字段说明及其子字段"));
    w.window->Navigate(w.window->NavItem(QStringLiteral("首页")));
    QVERIFY(!panel->isVisible());
    w.window->Navigate(w.window->NavItem(kViewer));
    QVERIFY(panel->isVisible());
  }

  void aFileWithoutRecordsShowsOneOfNoneAndKeepsTheGrid() {
    TestWindow w;
    // The page is fetched without navigating to it, so it exists before it is first shown.
    IsoViewerPage* page = ViewerOf(w);
    WriteFile(w.dir.File("one.iso"), Book(5));
    page->OpenFile(QString::fromStdString(w.dir.File("one.iso")));
    WriteFile(w.dir.File("none.iso"), "\r\nthis is no record file\r\n");
    ModalWatcher watcher;
    // A file with no records: one warning reports the damage, the label reads 1/0, the grid keeps
    // the record from the previous file, and 后条 changes nothing.
    page->OpenFile(QString::fromStdString(w.dir.File("none.iso")));
    QCOMPARE(watcher.seen().size(), 1);  // the file's damage, once the count is shown
    QCOMPARE(watcher.seen()[0].icon, int(QMessageBox::Warning));
    QVERIFY(watcher.seen()[0].text.startsWith(QStringLiteral("文件中有1处损坏")));
    QCOMPARE(page->lblPosition->text(), QStringLiteral("记录：1/0"));
    QCOMPARE(page->grdMarc->Cell(TMarcGrid::kData, 1), QStringLiteral("5"));  // the grid as it was
    QTest::mouseClick(page->btnNext, Qt::LeftButton);
    QCOMPARE(page->lblPosition->text(), QStringLiteral("记录：1/0"));
  }

  void aFileThatShrinksWhileOpenIsCountedAgain() {
    TestWindow w;
    IsoViewerPage* page = ViewerOf(w);
    const std::string file = w.dir.File("books.iso");
    WriteFile(file, Book(1) + Book(2) + Book(3));
    page->OpenFile(QString::fromStdString(file));
    QTest::mouseClick(page->btnLast, Qt::LeftButton);
    // After going to the last record the file is cut to one record; the next step notices the
    // change, gives the new count in one box and lands on record 1 of 1.
    WriteFile(file, Book(1));
    ModalWatcher watcher;
    QTest::mouseClick(page->btnPrevious, Qt::LeftButton);
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("文件打开后已被改动，已重新计数：共1条记录。")});
    QCOMPARE(page->lblPosition->text(), QStringLiteral("记录：1/1"));
    QCOMPARE(page->grdMarc->Cell(TMarcGrid::kData, 1), QStringLiteral("1"));
  }

  void aRecordTheGridCannotReadAsksAndShowsWhatItRead() {
    TestWindow w;
    IsoViewerPage* page = ViewerOf(w);
    std::string bad = MakeRecord({{"001", "2"}, {"200", "1 " + Sf('a', "T")}});
    // The 24-byte leader plus 12 bytes for the 001 directory entry plus 3 for the 200 tag gives
    // offset 39, where the 200 entry's four length characters become text that is not a number.
    bad.replace(24 + 12 + 3, 4, "0x12");  // the 200 entry's length
    const std::string file = w.dir.File("books.iso");
    WriteFile(file, Book(1) + bad + Book(3));
    page->OpenFile(QString::fromStdString(file));
    ModalWatcher watcher;
    // Answering yes to the one question shows what was read of the bad record, the leader and its
    // 001 row; the raw record is appended to ErrorLog.txt and the next step reaches record 3.
    watcher.ScriptAnswers({true});
    QTest::mouseClick(page->btnNext, Qt::LeftButton);
    QCOMPARE(watcher.seen().size(), 1);
    QCOMPARE(watcher.seen()[0].className, QStringLiteral("TfrmMessageBox"));
    QCOMPARE(watcher.seen()[0].text, QStringLiteral("2"));
    QVERIFY(ReadFile(w.dir.File("ErrorLog.txt")).find(bad) != std::string::npos);
    QCOMPARE(page->lblPosition->text(), QStringLiteral("记录：2/3"));
    QCOMPARE(page->grdMarc->rowCount(), 2);  // the leader and 001, read before the bad entry
    QCOMPARE(page->grdMarc->Cell(TMarcGrid::kData, 1), QStringLiteral("2"));
    QTest::mouseClick(page->btnNext, Qt::LeftButton);
    QCOMPARE(page->grdMarc->Cell(TMarcGrid::kData, 1), QStringLiteral("3"));
    QVERIFY(w.window->shell().IsIdle());
  }

  void aMissingFileIsNamed() {
    TestWindow w;
    IsoViewerPage* page = ViewerOf(w);
    ModalWatcher watcher;
    const QString missing = QString::fromStdString(w.dir.File("nothing.iso"));
    // A missing file gets one box naming its full path, and the label then reads 1/0.
    page->OpenFile(missing);
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("找不到ISO文件：") + missing});
    QCOMPARE(page->lblPosition->text(), QStringLiteral("记录：1/0"));
  }

  void commandLineArgumentsAreJoinedWithBlanksAndTrimmed() {
    // The arguments are joined with single blanks and the result trimmed: "  /x.iso " and "" join
    // to "  /x.iso  " and trim to "/x.iso", and no arguments give an empty path.
    struct {
      QStringList args;
      QString path;
    } cases[] = {
        {{}, ""},
        {{"/data/a.iso"}, "/data/a.iso"},
        {{"/data/my", "records/a", "b.iso"}, "/data/my records/a b.iso"},
        {{"  /x.iso ", ""}, "/x.iso"},
    };
    for (const auto& c : cases) QCOMPARE(CommandLinePath(c.args), c.path);
  }

  void theCommandLineFileOpensOnRecordOneAndTheWindowStaysUsable() {
    TestWindow w;
    QDir(QString::fromStdString(w.dir.path())).mkpath("my records");
    const std::string file = w.dir.File("my records/new books.iso");
    WriteFile(file, Book(1) + "\r\n" + Book(2) + "\r\n");
    // Splitting the path at its blanks gives three arguments, which OpenCommandLineFile must join
    // back into the real file name and open on the viewer page.
    QStringList args = QString::fromStdString(file).split(' ');
    QCOMPARE(args.size(), 3);
    OpenCommandLineFile(*w.window, args);
    IsoViewerPage* page = ViewerOf(w);
    QCOMPARE(w.window->CurrentCaption(), kViewer);
    QCOMPARE(page->edtIsoFile->text(), QString::fromStdString(file));
    QCOMPARE(page->lblPosition->text(), QStringLiteral("记录：1/2"));
    QVERIFY(w.window->shell().IsIdle());
    // After the command-line open the window is idle with no busy cursor left, and navigating away
    // still works.
    QVERIFY(!QApplication::overrideCursor());
    w.window->Navigate(w.window->NavItem(QStringLiteral("首页")));
    QCOMPARE(w.window->CurrentCaption(), QStringLiteral("首页"));

    // Without arguments the viewer only forgets its file.
    OpenCommandLineFile(*w.window, {});
    QCOMPARE(page->lblPosition->text(), QString());
    QCOMPARE(w.window->CurrentCaption(), QStringLiteral("首页"));
  }

  void theHelpPageLoadsItsDocumentAtEveryClick() {
    TestWindow w;
    auto* help = qobject_cast<CnmarcHelpPage*>(w.window->Page(QStringLiteral("CNMARC说明")));
    QVERIFY(help);
    // No load happens before the first navigation; each navigation loads the document again,
    // counted by loads(), and the text must hold the expected headings every time.
    QCOMPARE(help->loads(), 0);
    for (int click = 1; click <= 2; ++click) {
      w.window->Navigate(w.window->NavItem(QStringLiteral("CNMARC说明")));
      QCOMPARE(help->loads(), click);
      const QString text = help->webHelp->toPlainText();
      QVERIFY(text.contains(QStringLiteral("CNMARC书目格式简介")));
      QVERIFY(text.contains(QStringLiteral("记录头标")));
      QVERIFY(text.contains(QStringLiteral("200 题名与责任者")));
      QVERIFY(text.contains(QStringLiteral("-99 编目员")));
    }
    QCOMPARE(w.window->CurrentCaption(), QStringLiteral("CNMARC说明"));
  }

  void theDesktopFilesGoIntoTheUsersFolder() {
    TempDir home;
    const QString data = QString::fromStdString(home.path());
    // The executable path has blanks and quotes to test the Exec line's quoting: the path is
    // wrapped in quotes, each inner quote appears in the file as two backslashes and a quote, and
    // %f passes the opened file.
    const QString exe = QStringLiteral("/opt/my builds/lumarin \"3\"/build/bin/lumarin");
    QVERIFY(InstallUserDesktopFiles(data, exe));
    const std::string entry = ReadFile(home.File("applications/lumarin.desktop"));
    QVERIFY(entry.find("\nExec=\"/opt/my builds/lumarin \\\\\"3\\\\\"/build/bin/lumarin\" %f\n") != std::string::npos);
    // The icon is written into the given data folder and named by its absolute path.
    QVERIFY(entry.find("\nIcon=" + home.File("icons/hicolor/scalable/apps/lumarin.svg") + "\n") != std::string::npos);
    QVERIFY(entry.find("\nMimeType=application/marc;\n") != std::string::npos);
    QVERIFY(entry.find("Name[zh_CN]=") != std::string::npos);
    QVERIFY(entry.find("Categories=Office;") != std::string::npos);
    const std::string mime = ReadFile(home.File("mime/packages/lumarin-marc.xml"));
    QVERIFY(mime.find("type=\"application/marc\"") != std::string::npos);
    QVERIFY(mime.find("<glob pattern=\"*.mrc\"/>") != std::string::npos);
    // The MIME package matches *.mrc and *.iso by name, the latter with weight 10, and also has a
    // magic rule for content.
    QVERIFY(mime.find("<glob pattern=\"*.iso\" weight=\"10\"/>") != std::string::npos);
    QVERIFY(mime.find("<magic") != std::string::npos);
    QVERIFY(FileExists(home.File("icons/hicolor/scalable/apps/lumarin.svg")));
    // Nothing claims the default for *.iso.
    QVERIFY(!FileExists(home.File("applications/mimeapps.list")));
    QVERIFY(!FileExists(home.File("mimeapps.list")));

    // A folder that cannot take the files: the failure is only reported back.
    WriteFile(home.File("blocked"), "a file where a folder should be");
    QVERIFY(!InstallUserDesktopFiles(QString::fromStdString(home.File("blocked")), exe));

    // The test binary itself counts as running from a build folder; a system path does not.
    QVERIFY(RunsFromBuildFolder(QCoreApplication::applicationFilePath()));
    QVERIFY(!RunsFromBuildFolder(QStringLiteral("/usr/bin/lumarin")));
  }

  // With the MIME database built from the installed type, the desktop takes
  // a record file for MARC whatever its name, and a CD image stays a CD image.
  void theMimeTypeClaimsRecordFilesButNotCdImages() {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    // Both tools are needed: gio reports the type, and the lookup depends on a MIME database built
    // from the installed package.
    if (gio.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
      QSKIP("gio or update-mime-database is not installed");
    TempDir home;
    QVERIFY(InstallUserDesktopFiles(QString::fromStdString(home.path()), QStringLiteral("/x/build/bin/lumarin")));
    WriteFile(home.File("books.iso"), Book(1) + "\r\n");
    WriteFile(home.File("books.mrc"), Book(1) + "\r\n");
    // disc.iso holds only zeros and the CD001 mark at the offset used here, so only its content
    // can keep it from being taken as a record file despite its *.iso name.
    WriteFile(home.File("disc.iso"), std::string(32769, '\0') + "CD001" + std::string(4000, '\0'));
    struct {
      const char* name;
      const char* type;
    } cases[] = {
        {"books.iso", "application/marc"}, {"books.mrc", "application/marc"}, {"disc.iso", "application/x-cd-image"}};
    for (const auto& c : cases) {
      QProcess process;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      // XDG_DATA_HOME points gio at the temporary home so the type installed there is the one
      // consulted.
      env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home.path()));
      process.setProcessEnvironment(env);
      process.start(gio, {QStringLiteral("info"), QStringLiteral("-a"), QStringLiteral("standard::content-type"),
                          QString::fromStdString(home.File(c.name))});
      // Each lookup gets ten seconds, and a failed match names the file.
      QVERIFY(process.waitForFinished(10000));
      QVERIFY2(QString::fromUtf8(process.readAllStandardOutput()).contains(QLatin1String(c.type)), c.name);
    }
  }
};

LUMARIN_GUI_TEST_MAIN(TestIsoViewerPage)
#include "test_iso_viewer_page.moc"
