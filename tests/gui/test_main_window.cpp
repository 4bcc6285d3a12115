// The main window: caption, size, navigation bar, busy state, error display.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include "app/pages/isbn_list_page.h"
#include "app/qt_shell.h"
#include "gui_support.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

// Every slot except the registry check builds its own TestWindow, so the window, its pages and its
// busy state start afresh. The registry check works on the global table behind RegisterPage and
// FindPage instead.
class TestMainWindow : public QObject {
  Q_OBJECT
 private slots:
  // The window title and the home page caption are different strings. The navigation bar must keep
  // its exact 249-px width, and the progress bar starts hidden.
  void captionSizeAndStartPage() {
    TestWindow w;
    QCOMPARE(w.window->windowTitle(), QStringLiteral("Lumarin V3.0"));
    QCOMPARE(w.window->CurrentCaption(), QStringLiteral("首页"));
    QCOMPARE(w.window->navigation()->width(), 249);
    QVERIFY(!w.window->prgBar->isVisible());
  }

  void theOuterSizeHoldsTheStatusBarAndTheWholeProgressBar() {
    TestWindow w;
    // Frame geometry includes the window manager's decorations only once the window is mapped, so
    // the outer size is compared after exposure.
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QCOMPARE(w.window->frameGeometry().size(), QSize(769, 598));
    // The bar appears only after a total is set and ShowProgress is called. processEvents lets the
    // status bar lay it out before any geometry is read.
    w.window->shell().SetProgressTotal(10);
    w.window->shell().ShowProgress();
    QApplication::processEvents();
    QProgressBar* bar = w.window->prgBar;
    QStatusBar* status = w.window->statusBar();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->size(), QSize(366, 22));
    QVERIFY(status->height() >= 23);
    // The status bar's bottom edge must meet the window's bottom row, so no strip of the window
    // lies below it.
    QCOMPARE(status->geometry().bottom(), w.window->rect().bottom());
    // The bar's origin is mapped into status-bar coordinates here and into window coordinates
    // below. That way one rectangle of the bar's size can be tested for containment in each.
    const QRect inStatus(bar->mapTo(status, QPoint(0, 0)), bar->size());
    QVERIFY2(status->rect().contains(inStatus), "the bar lies whole on the status bar");
    const QRect inWindow(bar->mapTo(w.window.get(), QPoint(0, 0)), bar->size());
    QVERIFY(w.window->rect().contains(inWindow));
    QCOMPARE(bar->visibleRegion(), QRegion(bar->rect()));  // nothing of it is covered or clipped
    QVERIFY(inWindow.right() > w.window->width() / 2);     // towards the right
  }

  // Checks that the groups end with 系统, what that group's first and last items are, and that every
  // other item opens a page whose caption matches it.
  void navigationGroupsInOrderWithBuiltPagesOnly() {
    TestWindow w;
    QTreeWidget* nav = w.window->navigation();
    QStringList groups;
    // Collects the top-level group captions in display order; only the last one is compared.
    for (int i = 0; i < nav->topLevelItemCount(); ++i) groups << nav->topLevelItem(i)->text(0);
    QCOMPARE(groups.last(), QStringLiteral("系统"));
    QTreeWidgetItem* system = nav->topLevelItem(nav->topLevelItemCount() - 1);
    QCOMPARE(system->child(0)->text(0), QStringLiteral("首页"));
    // Shown as a menu shows "E&xit": the ampersand marks the access key.
    QCOMPARE(system->child(system->childCount() - 1)->text(0), QStringLiteral("退出(Exit)"));
    // NavItem is looked up by the caption with its ampersand, yet it returns the item displayed
    // without it.
    QCOMPARE(w.window->NavItem(QStringLiteral("退出(E&xit)")), system->child(system->childCount() - 1));
    QVERIFY(system->child(system->childCount() - 1)->font(0).italic());
    QVERIFY(w.window->NavItem(QStringLiteral("从MARC数据中输出ISBN")) != nullptr);
    // Every item shown opens its page, whose caption is the item's caption.
    for (int g = 0; g < nav->topLevelItemCount(); ++g) {
      for (int i = 0; i < nav->topLevelItem(g)->childCount(); ++i) {
        QTreeWidgetItem* item = nav->topLevelItem(g)->child(i);
        // Navigating to the exit item closes the window when idle, as the exit test shows, so that
        // item is left out of this walk.
        if (item == w.window->NavItem(QStringLiteral("退出(E&xit)"))) continue;
        w.window->Navigate(item);
        QCOMPARE(w.window->CurrentCaption(), item->text(0));
      }
    }
  }

  // Arrow, Home and End keys change the page as they move and skip group captions. Other keys, and
  // the busy state, leave both page and highlight in place. Only Enter or Return takes the exit
  // item.
  void theKeysMoveThroughThePagesAndTheHighlightFollows() {
    TestWindow w;
    w.window->activateWindow();
    // Key clicks reach the focused widget only when the window is active, hence the wait before
    // focusing the bar.
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    QTreeWidget* nav = w.window->navigation();
    nav->setFocus();
    QList<QTreeWidgetItem*> stops;  // every item, group captions left out
    for (int g = 0; g < nav->topLevelItemCount(); ++g)
      for (int i = 0; i < nav->topLevelItem(g)->childCount(); ++i) stops << nav->topLevelItem(g)->child(i);
    QTreeWidgetItem* exit = w.window->NavItem(QStringLiteral("退出(E&xit)"));
    QCOMPARE(stops.last(), exit);
    auto highlightMarksThePageShown = [&] {
      // True when exactly one item is selected and it is the nav item of the page now shown.
      return nav->selectedItems() == QList<QTreeWidgetItem*>{w.window->NavItem(w.window->CurrentCaption())};
    };
    // Because stops holds only child items, stops[home - 1] is the last item of the group above
    // 系统. For home at index 12, one Up must show stops[11].
    const qsizetype home = stops.indexOf(w.window->NavItem(QStringLiteral("首页")));
    QTest::keyClick(nav, Qt::Key_Up);  // over the group caption "系统"
    QCOMPARE(w.window->CurrentCaption(), stops[home - 1]->text(0));
    QVERIFY(highlightMarksThePageShown());
    // From stops[home - 1], the first Down returns to 首页 and the second moves to the next item,
    // which must be CNMARC说明.
    QTest::keyClick(nav, Qt::Key_Down);
    QTest::keyClick(nav, Qt::Key_Down);
    QCOMPARE(w.window->CurrentCaption(), QStringLiteral("CNMARC说明"));
    QVERIFY(highlightMarksThePageShown());
    // Home jumps to the first item, passing over the first group's caption.
    QTest::keyClick(nav, Qt::Key_Home);
    QCOMPARE(w.window->CurrentCaption(), stops.first()->text(0));
    QVERIFY(highlightMarksThePageShown());
    // Keys of the bar's own that would move the highlight alone do nothing.
    for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_Left, Qt::Key_M, Qt::Key_Space}) QTest::keyClick(nav, key);
    QCOMPARE(w.window->CurrentCaption(), stops.first()->text(0));
    QVERIFY(highlightMarksThePageShown());
    // The exit item is reached but not taken; Enter takes it.
    QTest::keyClick(nav, Qt::Key_End);
    QCOMPARE(nav->currentItem(), exit);
    QCOMPARE(w.window->CurrentCaption(), stops.first()->text(0));
    QVERIFY(highlightMarksThePageShown());
    // Up from the exit item reaches CNMARC说明, the same item that follows 首页. So 首页, CNMARC说明 and
    // the exit item follow one another in stops.
    QTest::keyClick(nav, Qt::Key_Up);
    QCOMPARE(w.window->CurrentCaption(), QStringLiteral("CNMARC说明"));
    // While a job runs no key reaches the bar.
    w.window->shell().EnterBusy();
    QTest::keyClick(nav, Qt::Key_Up);
    QCOMPARE(w.window->CurrentCaption(), QStringLiteral("CNMARC说明"));
    // After LeaveBusy, Up moves from CNMARC说明 to 首页, so the Return below lands on the page already
    // shown.
    w.window->shell().LeaveBusy();
    QTest::keyClick(nav, Qt::Key_Up);
    QTest::keyClick(nav, Qt::Key_Return);  // Enter on the page shown keeps it
    QCOMPARE(w.window->CurrentCaption(), QStringLiteral("首页"));
    QVERIFY(w.window->isVisible());
    // End reaches the exit item without taking it; keypad Enter then takes it, and the idle window
    // hides.
    QTest::keyClick(nav, Qt::Key_End);
    QTest::keyClick(nav, Qt::Key_Enter);
    QVERIFY(!w.window->isVisible());
  }

  // Return and keypad Enter on a focused button click it, while Return in a line edit does
  // nothing.
  void enterPressesTheFocusedButton() {
    TestWindow w;
    w.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    w.window->Navigate(w.window->NavItem(QStringLiteral("从MARC数据中输出ISBN")));
    auto* page = qobject_cast<IsbnListPage*>(w.window->Page(QStringLiteral("从MARC数据中输出ISBN")));
    ModalWatcher watcher;
    page->edtMarcFile->setFocus();
    QTest::keyClick(page->edtMarcFile, Qt::Key_Return);  // a field is no button
    QVERIFY(watcher.seen().isEmpty());
    // With both fields still empty, each press of start stops at its first input check and raises
    // one box. Any extra box would therefore have come from the Return in the field.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      page->btnStart->setFocus();
      QTest::keyClick(page->btnStart, key);
    }
    QCOMPARE(watcher.seen().size(), 2);  // the first input check, once for each key
  }

  // Growing the window must pass the extra height to the table and the extra width to the path
  // field. Shrinking below the first size must be refused, and maximising must widen the window.
  void theWindowGrowsAndItsTablesAndPathsWithIt() {
    TestWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QVERIFY(w.window->windowFlags() & Qt::WindowMaximizeButtonHint);
    const QSize start = w.window->size();
    w.window->Navigate(w.window->NavItem(QStringLiteral("对ISBN列格式进行转换")));
    QWidget* page = w.window->pages()->currentWidget();
    // Both widgets are found by object name, so renaming grdXls or edtTxtSource in the page makes
    // these lookups return null.
    auto* table = page->findChild<QWidget*>(QStringLiteral("grdXls"));
    auto* path = page->findChild<QWidget*>(QStringLiteral("edtTxtSource"));
    QVERIFY(table && path);
    const QSize tableBefore = table->size(), pathBefore = path->size();
    // A window manager may apply a resize late, so the size is polled with QTRY_COMPARE before the
    // children are measured.
    w.window->resize(start + QSize(400, 300));
    QTRY_COMPARE(w.window->size(), start + QSize(400, 300));
    QApplication::processEvents();
    // Of the 300 extra pixels of height, the table must gain at least 200; of the 400 extra pixels
    // of width, the path field must gain at least 300. On failure the message prints the measured
    // size.
    QVERIFY2(table->height() >= tableBefore.height() + 200, qPrintable(QString::number(table->height())));
    QVERIFY2(path->width() >= pathBefore.width() + 300, qPrintable(QString::number(path->width())));
    QCOMPARE(w.window->statusBar()->geometry().bottom(), w.window->rect().bottom());
    // Never smaller than the first size, where every text shows whole.
    w.window->resize(start - QSize(200, 200));
    QApplication::processEvents();
    // Asking for 200 px less in each direction must leave the window no smaller than its start
    // size in both.
    QVERIFY(w.window->width() >= start.width() && w.window->height() >= start.height());
    w.window->showMaximized();
    // Maximising is asynchronous as well, hence both checks poll.
    QTRY_VERIFY(w.window->isMaximized());
    QTRY_VERIFY(w.window->width() > start.width());
  }

  // While busy, a click on another item or a call to Navigate keeps both the page and the
  // highlight on 首页; once idle, the same click gets through.
  void navigationWhileBusyKeepsThePageAndItsHighlight() {
    TestWindow w;
    w.window->shell().EnterBusy();
    QTreeWidgetItem* item = w.window->NavItem(QStringLiteral("从MARC数据中输出ISBN"));
    QTreeWidgetItem* home = w.window->NavItem(QStringLiteral("首页"));
    // Refused twice: as a click (the input never reaches the bar) and as
    // the bar's own handler.
    QTreeWidget* nav = w.window->navigation();
    QTest::mouseClick(nav->viewport(), Qt::LeftButton, {}, nav->visualItemRect(item).center());
    w.window->Navigate(item);
    // Home stays shown, the clicked item is not selected, and exactly one item, 首页, carries the
    // highlight.
    QCOMPARE(w.window->CurrentCaption(), QStringLiteral("首页"));
    QVERIFY(!item->isSelected());
    QVERIFY(home->isSelected());
    QCOMPARE(nav->selectedItems().size(), 1);
    w.window->shell().LeaveBusy();
    QTest::mouseClick(nav->viewport(), Qt::LeftButton, {}, nav->visualItemRect(item).center());
    QCOMPARE(w.window->CurrentCaption(), QStringLiteral("从MARC数据中输出ISBN"));
    QVERIFY(item->isSelected());
  }

  // While busy, only a control passed to MarkAsStopControl and the job's modal boxes receive
  // input. Ordinary buttons and fields are blocked, and the wait cursor is set.
  void whileBusyOnlyAStopControlAndTheJobsDialogsTakeInput() {
    TestWindow w;
    w.window->ShowPage(QStringLiteral("从MARC数据中输出ISBN"));
    QWidget* page = w.window->pages()->currentWidget();
    // Three throwaway controls on the shown page. Only the stop button is marked, so only its
    // clicks should get through while busy.
    auto* start = new QPushButton(QStringLiteral("开始"), page);
    auto* stop = new QPushButton(QStringLiteral("停止"), page);
    auto* field = new QLineEdit(page);
    MarkAsStopControl(stop);
    start->show();
    stop->show();
    field->show();
    int starts = 0, stops = 0;
    connect(start, &QPushButton::clicked, [&] { ++starts; });
    connect(stop, &QPushButton::clicked, [&] { ++stops; });

    w.window->shell().EnterBusy();
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QTest::mouseClick(start, Qt::LeftButton);
    QTest::mouseClick(stop, Qt::LeftButton);
    QTest::keyClicks(field, "abc");
    // Start counted no click, stop counted one, and the typed abc never reached the field.
    QCOMPARE(starts, 0);
    QCOMPARE(stops, 1);
    QCOMPARE(field->text(), QString());
    // A question the job asks takes its answer from the keyboard.
    bool answered = false;
    // Ask blocks in the box's own event loop, so this zero-delay timer fires once the box is up
    // and answers it with Return. If no modal box is active yet, answered stays false and the
    // check after Ask fails.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      QTest::keyClick(box, Qt::Key_Return);  // Yes is the default here
      answered = true;
    });
    // Ask returns true for the Yes answer given by Return.
    QVERIFY(w.window->shell().Ask("go on?", ""));
    QVERIFY(answered);
    w.window->shell().LeaveBusy();
    // LeaveBusy removes the wait cursor, leaving no override cursor at all.
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QTest::mouseClick(start, Qt::LeftButton);
    QTest::keyClicks(field, "abc");
    QCOMPARE(starts, 1);
    QCOMPARE(field->text(), QStringLiteral("abc"));
  }

  // A start click while the job runs must neither start a second job nor change the output path.
  // The output must hold every ISBN once, in order.
  void aSecondStartDuringALongJobIsRefusedAndTheOutputIsWhole() {
    TestWindow w;
    w.window->Navigate(w.window->NavItem(QStringLiteral("从MARC数据中输出ISBN")));
    auto* page = qobject_cast<IsbnListPage*>(w.window->Page(QStringLiteral("从MARC数据中输出ISBN")));
    QVERIFY(page);
    const int kRecords = 1000000;  // long enough for the window to let events run on a fast machine
    std::string input, expected;
    // About 64 bytes per record are reserved up front, so a million appends do not keep
    // reallocating.
    input.reserve(kRecords * 64);
    for (int i = 0; i < kRecords; ++i) {
      // ISBNs run from 7-1000000 for i = 0 to 7-1999999 for i = 999999. Each record, and each
      // expected line, ends in CRLF.
      const std::string isbn = "7-" + std::to_string(1000000 + i);
      input += MakeRecord({{"010", "  " + Sf('a', isbn)}}) + "\r\n";
      expected += isbn + "\r\n";
    }
    WriteFile(w.dir.File("big.iso"), input);
    const QString output = QString::fromStdString(w.dir.File("isbn.txt"));
    page->edtMarcFile->setText(QString::fromStdString(w.dir.File("big.iso")));
    page->edtIsbnFile->setText(output);

    ModalWatcher watcher;
    int clicksWhileBusy = 0;
    bool hourglass = true;
    QTimer clicker;
    clicker.setInterval(0);
    // With a zero interval this fires whenever the window lets events run during the job. It does
    // nothing once the shell is idle or after two rounds, so at most two starts and two typed x
    // are attempted.
    connect(&clicker, &QTimer::timeout, [&] {
      if (w.window->shell().IsIdle() || clicksWhileBusy == 2) return;
      // hourglass stays true only if the wait cursor was set at every round.
      hourglass =
          hourglass && QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      QTest::mouseClick(page->btnStart, Qt::LeftButton);
      QTest::keyClicks(page->edtIsbnFile, "x");
      ++clicksWhileBusy;
    });
    clicker.start();
    // The click returns only after the job is done, which the checks below depend on; the clicker
    // acts in between.
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    clicker.stop();

    QVERIFY2(clicksWhileBusy > 0, "the job ended before the window let events run");
    QVERIFY(hourglass);
    // One completion box means the starts made while busy opened no box and ran no second job. The
    // path field kept its text because the typed x never arrived.
    QCOMPARE(watcher.seen().size(), 1);  // one job, one completion box
    QCOMPARE(page->edtIsbnFile->text(), output);
    // The output equals the expected million lines byte for byte, so no second run wrote into it.
    QVERIFY(ReadFile(w.dir.File("isbn.txt")) == expected);
    QVERIFY(w.window->shell().IsIdle());
  }

  // RegisterPage must throw std::logic_error for each listed case: a caption the bar does not
  // list, one already registered, the home and exit items, and an empty caption.
  void aPageRegisteredUnderAnUnknownCaptionIsRefusedAtOnce() {
    const PageFactory factory = [](PageEnv&, QWidget*) -> LumarinPage* { return nullptr; };
    // A misspelt caption, a caption taken already, and the two items the
    // window serves itself.
    for (const char* caption : {"从MARC数据中输出ISBM", "从MARC数据中输出ISBN", "首页", "退出(E&xit)", ""})
      QVERIFY_THROWS_EXCEPTION(std::logic_error, RegisterPage(QString::fromUtf8(caption), factory));
    // The refused registration of the misspelt caption left no entry behind.
    QVERIFY(FindPage(QStringLiteral("从MARC数据中输出ISBM")) == nullptr);
  }

  // The save dialog must use Chinese button and column texts and show every detail column uncut
  // within its view.
  void fileDialogsSpeakChineseAndShowTheirColumnsWhole() {
    TestWindow w;
    // Two files in the test directory give the dialog entries to list.
    WriteFile(w.dir.File("a.iso"), "x");
    WriteFile(w.dir.File("records.txt"), "x");
    w.window->Navigate(w.window->NavItem(QStringLiteral("从MARC数据中输出ISBN")));
    auto* page = qobject_cast<IsbnListPage*>(w.window->Page(QStringLiteral("从MARC数据中输出ISBN")));
    page->edtIsbnFile->setText(QString::fromStdString(w.dir.File("out.txt")));
    ModalWatcher watcher;
    QStringList problems;
    bool inspected = false;
    // The inspector runs for each modal widget the watcher sees and ignores anything but a
    // QFileDialog. Failures are collected in problems and reported once the click returns.
    watcher.Inspect([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (!dialog) return;
      inspected = true;
      // Pending layout events run first, so the header sections have their final sizes.
      QApplication::processEvents();
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      if (!buttons || !buttons->button(QDialogButtonBox::Cancel) ||
          buttons->button(QDialogButtonBox::Cancel)->text() != QStringLiteral("取消"))
        problems << QStringLiteral("the cancel button is not 取消");
      // The detail view is looked up by the object name treeView. If it is missing or hidden, one
      // problem is recorded and the column checks are skipped.
      auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
      if (!tree || !tree->isVisible()) {
        problems << QStringLiteral("no detail view");
        return;
      }
      QHeaderView* header = tree->header();
      int sum = 0;
      // Each visible section must be at least as wide as its title's text, and its title must not
      // consist only of ASCII letters and spaces. A 30-px section under a 40-px title is reported
      // as cut.
      for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i)) continue;
        sum += header->sectionSize(i);
        const QString title = tree->model()->headerData(i, Qt::Horizontal).toString();
        if (header->sectionSize(i) < header->fontMetrics().horizontalAdvance(title))
          problems << QStringLiteral("column %1 is cut").arg(title);
        if (title.contains(QRegularExpression(QStringLiteral("^[A-Za-z ]+$"))))
          problems << QStringLiteral("column %1 is not in Chinese").arg(title);
      }
      // The visible sections together must fit the viewport width, so no horizontal scrolling is
      // needed.
      if (sum > tree->viewport()->width())
        problems << QStringLiteral("columns %1 px in a view of %2").arg(sum).arg(tree->viewport()->width());
    });
    QTest::mouseClick(page->btnSaveAs, Qt::LeftButton);
    // inspected proves a file dialog actually opened; an empty problems list alone would also pass
    // with no dialog at all.
    QVERIFY(inspected);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
  }

  // The error box is titled Lumarin3.0, not the window title Lumarin V3.0. A full stop is added,
  // so Disk full becomes Disk full., and the icon is Critical.
  void generalErrorDisplayIsTitledWithTheApplication() {
    TestWindow w;
    ModalWatcher watcher;
    w.window->shell().ShowGeneralError("Disk full");
    QCOMPARE(watcher.seen().size(), 1);
    QCOMPARE(watcher.seen()[0].title, QStringLiteral("Lumarin3.0"));
    QCOMPARE(watcher.seen()[0].text, QStringLiteral("Disk full."));
    QCOMPARE(watcher.seen()[0].icon, int(QMessageBox::Critical));
  }

  void messageStylesCarryTheirCaptions() {
    TestWindow w;
    ModalWatcher watcher;
    // Each box is wide enough for its title as a window manager draws it: a
    // larger bold font than the box's, and room for three title buttons.
    QStringList narrow;
    // A box's needed width is its title's advance in a bold font scaled by four thirds, plus 96 px
    // for three 32-px buttons. A 12-px font becomes 16 px, so a title 100 px wide at that size
    // needs 196 px.
    watcher.Inspect([&](QWidget* box) {
      QFont title = box->font();
      title.setBold(true);
      title.setPixelSize(title.pixelSize() * 4 / 3);
      const int need = QFontMetrics(title).horizontalAdvance(box->windowTitle()) + 3 * 32;
      if (box->width() < need)
        narrow << QStringLiteral("%1: %2 < %3").arg(box->windowTitle()).arg(box->width()).arg(need);
    });
    w.window->shell().ShowMessage(MessageStyle::Information, "a", "");
    w.window->shell().ShowMessage(MessageStyle::Plain, "b", "");
    // The scripted No makes Ask return false without a human answering.
    watcher.ScriptAnswers({false});
    QVERIFY(!w.window->shell().Ask("c", ""));
    QCOMPARE(watcher.seen().size(), 3);
    // Information boxes are titled 提示信息, plain ones carry the application title and no icon, and
    // questions get the Question icon.
    QCOMPARE(watcher.seen()[0].title, QStringLiteral("提示信息"));
    QCOMPARE(watcher.seen()[1].title, QStringLiteral("Lumarin3.0"));
    QCOMPARE(watcher.seen()[1].icon, int(QMessageBox::NoIcon));
    QCOMPARE(watcher.seen()[2].icon, int(QMessageBox::Question));
    // The error box also passes through the inspector before the narrow list is checked.
    w.window->shell().ShowGeneralError("x");
    QVERIFY2(narrow.isEmpty(), qPrintable(narrow.join(QLatin1Char('\n'))));
  }

  // While busy the window asks first (tests/gui/test_job_stop.cpp runs a
  // real job through both answers); "否" keeps it open.
  void exitClosesTheWindowButNotWhileBusy() {
    TestWindow w;
    ModalWatcher watcher;
    // Two No answers: one for the question raised by the exit item, one for the question raised by
    // close().
    watcher.ScriptAnswers({false, false});
    w.window->shell().EnterBusy();
    w.window->Navigate(w.window->NavItem(QStringLiteral("退出(E&xit)")));
    // While busy, close() reports refusal with false, and the window stays up.
    QVERIFY(w.window->close() == false);
    QVERIFY(w.window->isVisible());
    QCOMPARE(watcher.seen().size(), 2);
    // Answering No must not request a stop of the running job.
    QVERIFY(!w.window->shell().StopRequested());
    w.window->shell().LeaveBusy();
    w.window->Navigate(w.window->NavItem(QStringLiteral("退出(E&xit)")));
    QVERIFY(!w.window->isVisible());
    QCOMPARE(watcher.seen().size(), 2);  // idle: no question
  }
};

LUMARIN_GUI_TEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
