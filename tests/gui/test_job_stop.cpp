// Stopping a job from the window: the status bar's "停止" beside prgBar,
// shown only while a job runs, and the window's close during a job, which
// asks first.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "app/pages/dedup_page.h"
#include "app/pages/isbn_list_page.h"
#include "app/qt_shell.h"
#include "gui_support.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

const QString kStopped = QStringLiteral("已停止，本次处理没有完成。");

QString Q(const std::string& path) { return QString::fromStdString(path); }

// A record file long enough that the window lets its events run during any
// job over it, even on a fast machine.
void WriteLongRecordFile(const std::string& path) {
  std::string input;
  constexpr int kRecords = 1000000;
  input.reserve(kRecords * 64);
  for (int i = 0; i < kRecords; ++i)
    input += MakeRecord({{"010", "  " + Sf('a', "7-" + std::to_string(1000000 + i))}}) + "\r\n";
  WriteFile(path, input);
}

// Presses `start` and, the first time the window lets events run during the
// job (and `ready` says so, when given), calls `during` once. Returns
// whether it was called.
bool RunWithAction(TfrmMain& window, QAbstractButton* start, const std::function<void()>& during,
                   const std::function<bool()>& ready = {}) {
  bool done = false;
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (done || window.shell().IsIdle() || (ready && !ready())) return;
    done = true;
    during();
  });
  timer.start();
  QTest::mouseClick(start, Qt::LeftButton);
  timer.stop();
  return done;
}

}  // namespace

class TestJobStop : public QObject {
  Q_OBJECT

  IsbnListPage* OpenIsbnList(TestWindow& w) {
    auto* page = OpenPage<IsbnListPage>(w, QStringLiteral("从MARC数据中输出ISBN"));
    page->edtMarcFile->setText(Q(w.dir.File("big.iso")));
    page->edtIsbnFile->setText(Q(w.dir.File("isbn.txt")));
    return page;
  }

 private slots:
  // At rest the status bar is as it always was; during a job "停止" stands
  // beside the bar, whole on the status bar, and takes clicks.
  void theStopButtonIsShownOnlyWhileAJobRuns() {
    TestWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QToolButton* stop = w.window->btnStop;
    QVERIFY(!stop->isVisible());
    QCOMPARE(stop->text(), QStringLiteral("停止"));
    w.window->shell().EnterBusy();
    w.window->shell().ShowProgress();
    QApplication::processEvents();
    QVERIFY(stop->isVisible() && stop->isEnabled());
    QStatusBar* status = w.window->statusBar();
    const QRect inStatus(stop->mapTo(status, QPoint(0, 0)), stop->size());
    QVERIFY(status->rect().contains(inStatus));
    QCOMPARE(stop->visibleRegion(), QRegion(stop->rect()));
    QCOMPARE(w.window->prgBar->visibleRegion(), QRegion(w.window->prgBar->rect()));  // the bar still whole
    QVERIFY(!w.window->shell().StopRequested());
    QTest::mouseClick(stop, Qt::LeftButton);  // reaches it through the busy state
    QVERIFY(w.window->shell().StopRequested());
    w.window->shell().LeaveBusy();
    QVERIFY(!stop->isVisible());
    QVERIFY(!w.window->shell().StopRequested());  // the request ended with the job
    w.window->shell().RequestStop();              // no job: nothing to stop
    QVERIFY(!w.window->shell().StopRequested());
  }

  // A click on "停止" ends a long job at once: the notice says so, there is
  // no completion box, and the file it was writing stays as it was.
  void theStatusBarStopEndsAJobAndItsFilesAreClean() {
    TestWindow w;
    WriteLongRecordFile(w.dir.File("big.iso"));
    WriteFile(w.dir.File("isbn.txt"), "old\r\n");
    const std::vector<std::string> names = FolderNames(w.dir.path());
    IsbnListPage* page = OpenIsbnList(w);
    ModalWatcher watcher;
    bool stopShown = false;
    QVERIFY2(RunWithAction(*w.window, page->btnStart,
                           [&] {
                             stopShown = w.window->btnStop->isVisible();
                             QTest::mouseClick(w.window->btnStop, Qt::LeftButton);
                           }),
             "the job ended before the window let events run");
    QVERIFY(stopShown);
    QCOMPARE(watcher.Texts(), QStringList{kStopped});
    QCOMPARE(watcher.seen().first().icon, int(QMessageBox::Information));
    QVERIFY(ReadFile(w.dir.File("isbn.txt")) == "old\r\n");
    QVERIFY(FolderNames(w.dir.path()) == names);  // no temporary file left
    QVERIFY(w.window->shell().IsIdle());
    QVERIFY(!w.window->btnStop->isVisible());
    QVERIFY(!w.window->prgBar->isVisible());

    // The next run goes to its end.
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.seen().size(), 2);
    QVERIFY(watcher.Texts().last().startsWith(QStringLiteral("ISBN输出完成！")));
  }

  // A job that appends record by record, stopped once it has appended some
  // (the bar has moved on the working pass): its output holds what it held
  // and the first records, whole.
  void aStoppedAppendingJobLeavesWholeRecords() {
    TestWindow w;
    WriteLongRecordFile(w.dir.File("big.iso"));
    const std::string old = MakeRecord({{"010", "  " + Sf('a', "old")}}) + "\r\n";
    WriteFile(w.dir.File("out.iso"), old);
    auto* page = OpenPage<DedupPage>(w, QStringLiteral("数据去重"));
    page->edtMarcIn->setText(Q(w.dir.File("big.iso")));
    page->edtMarcOut->setText(Q(w.dir.File("out.iso")));
    ModalWatcher watcher;
    QVERIFY(RunWithAction(
        *w.window, page->btnMarcStart, [&] { w.window->shell().RequestStop(); },
        [&] { return ReadFile(w.dir.File("out.iso")).size() > old.size(); }));
    QCOMPARE(watcher.Texts(), QStringList{kStopped});
    const std::string out = ReadFile(w.dir.File("out.iso"));
    QVERIFY(out.compare(0, old.size(), old) == 0);
    QVERIFY(out.size() >= 3 && out.compare(out.size() - 3, 3, "\x1D\r\n") == 0);
    const std::string input = ReadFile(w.dir.File("big.iso"));
    QVERIFY(out.size() > old.size());
    QVERIFY(out.size() - old.size() < input.size());                           // it did stop
    QVERIFY(input.compare(0, out.size() - old.size(), out, old.size()) == 0);  // the first records, whole
    QVERIFY(w.window->shell().IsIdle());
  }

  // Closing the window during a job asks; "否" lets the job run to its end
  // with the window open, "是" stops it and closes the window after it.
  void closingDuringAJobAsksFirst() {
    TestWindow w;
    WriteLongRecordFile(w.dir.File("big.iso"));
    WriteFile(w.dir.File("isbn.txt"), "old\r\n");
    IsbnListPage* page = OpenIsbnList(w);
    {
      ModalWatcher watcher;
      watcher.ScriptAnswers({false});
      QVERIFY(RunWithAction(*w.window, page->btnStart, [&] { w.window->close(); }));
      QCOMPARE(watcher.seen().size(), 2);
      QCOMPARE(watcher.seen().first().text, QStringLiteral("有任务正在运行，要停止它并关闭窗口吗？"));
      QCOMPARE(watcher.seen().first().defaultButton, QStringLiteral("否(&N)"));
      QVERIFY(watcher.Texts().last().startsWith(QStringLiteral("ISBN输出完成！")));
      QVERIFY(ReadFile(w.dir.File("isbn.txt")).size() > 1000000);
      QApplication::processEvents();
      QVERIFY(w.window->isVisible());
    }
    WriteFile(w.dir.File("isbn.txt"), "old\r\n");
    const std::vector<std::string> names = FolderNames(w.dir.path());
    ModalWatcher watcher;
    watcher.ScriptAnswers({true});
    QVERIFY(RunWithAction(*w.window, page->btnStart, [&] { w.window->close(); }));
    QTRY_VERIFY(!w.window->isVisible());
    QCOMPARE(watcher.seen().size(), 1);  // the question; no notice on the way out
    QVERIFY(ReadFile(w.dir.File("isbn.txt")) == "old\r\n");
    QVERIFY(FolderNames(w.dir.path()) == names);
    QVERIFY(w.window->shell().IsIdle());
  }
};

LUMARIN_GUI_TEST_MAIN(TestJobStop)
#include "test_job_stop.moc"
