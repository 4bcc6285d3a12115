// The pages "分割MARC文件" and "合并ISO文件" driven in the real window.
#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "app/pages/merge_page.h"
#include "app/pages/split_page.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "gui_support.h"
#include "support/marc_builder.h"

using namespace lumarin;

// Each slot builds its own TestWindow. The split tests drive SplitPage and the merge test drives
// MergePage.
class TestSplitMergePages : public QObject {
  Q_OBJECT

  template <typename T>
  T* Open(TestWindow& w, const QString& caption) {
    // The window is activated, and the test waits for it, before OpenPage, because the split test
    // later checks which box has keyboard focus.
    w.window->activateWindow();
    QTest::qWaitForWindowActive(w.window.get());
    return OpenPage<T>(w, caption);
  }
  static QString Q(const std::string& path) { return QString::fromStdString(path); }
  // Records makes one record per number, from `from` to `to` inclusive, with 001 set to that
  // number and a CRLF after each. For example, Records(1, 4) gives four records.
  static std::string Records(int from, int to) {
    std::string out;
    for (int n = from; n <= to; ++n) out += MakeRecord({{"001", std::to_string(n)}}) + "\r\n";
    return out;
  }

 private slots:
  void splitControlsEnableInTurn() {
    TestWindow w;
    auto* page = Open<SplitPage>(w, QStringLiteral("分割MARC文件"));
    QVERIFY(page);
    // At first no split mode is chosen (checkedId is -1), so every control that depends on a mode
    // is disabled.
    QCOMPARE(page->radSplit->checkedId(), -1);
    for (QWidget* off : std::initializer_list<QWidget*>{page->edtPerFile, page->edtFiles, page->edtOutput,
                                                        page->btnSaveAs, page->btnStart})
      QVERIFY(!off->isEnabled());
    WriteFile(w.dir.File("in.iso"), Records(1, 10));
    page->edtInput->setText(Q(w.dir.File("in.iso")));
    {
      // The watcher cancels the file dialog, and the page then counts the path already typed in
      // the box: 10 records.
      ModalWatcher watcher;  // the file dialog is cancelled: the box's file is counted
      QTest::mouseClick(page->btnBrowse, Qt::LeftButton);
    }
    QCOMPARE(page->edtCount->text(), QStringLiteral("10"));
    // Changing the path to a missing file empties the count.
    page->edtInput->setText(Q(w.dir.File("none.iso")));
    QVERIFY(page->edtCount->text().isEmpty());
    page->edtInput->setText(Q(w.dir.File("in.iso")));
    page->ShowRecordCount();

    w.window->activateWindow();
    QTest::qWaitForWindowActive(w.window.get());
    // Button 1 enables the file-count box, gives it focus and keeps the per-file box disabled.
    page->radSplit->button(1)->click();
    QVERIFY(page->edtFiles->isEnabled());
    QVERIFY(!page->edtPerFile->isEnabled());
    QVERIFY(page->edtFiles->hasFocus());
    // Only digits are accepted, so "3x" becomes "3".
    QTest::keyClicks(page->edtFiles, "3x");
    QCOMPARE(page->edtFiles->text(), QStringLiteral("3"));
    QVERIFY(page->edtOutput->isEnabled() && page->btnSaveAs->isEnabled());
    // A count of 0 disables the output controls again.
    page->edtFiles->setText("0");
    QVERIFY(!page->edtOutput->isEnabled());
    page->edtFiles->setText("3");
    page->edtOutput->setText(Q(w.dir.File("out.iso")));
    {
      ModalWatcher watcher;
      QTest::mouseClick(page->btnSaveAs, Qt::LeftButton);
    }
    QVERIFY(page->btnStart->isEnabled());
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.seen().size(), 1);
    QCOMPARE(watcher.seen()[0].title, QStringLiteral("提示信息"));
    // 10 records into 3 files gives 4, 3 and 3, so the first file takes the remainder. The part
    // number is placed before the extension: out0, out1, out2.
    QCOMPARE(ReadFile(w.dir.File("out0.iso")), Records(1, 4));
    QCOMPARE(ReadFile(w.dir.File("out1.iso")), Records(5, 7));
    QCOMPARE(ReadFile(w.dir.File("out2.iso")), Records(8, 10));
    QVERIFY(w.window->shell().IsIdle());
    // Only one box appears, titled 提示信息, and the progress bar is hidden again once the split ends.
    QVERIFY(!w.window->prgBar->isVisible());
  }

  void splitRefusesAWrongNumberAndFocusesItsBox() {
    TestWindow w;
    auto* page = Open<SplitPage>(w, QStringLiteral("分割MARC文件"));
    ModalWatcher watcher;
    // A click on the disabled button does nothing. Calling Start directly still runs its checks.
    QTest::mouseClick(page->btnStart, Qt::LeftButton);  // disabled: nothing happens
    QVERIFY(watcher.seen().isEmpty());
    page->Start();
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定需要分割的MARC文件"));
    WriteFile(w.dir.File("in.iso"), Records(1, 4));
    page->edtInput->setText(Q(w.dir.File("in.iso")));
    page->ShowRecordCount();
    page->radSplit->button(0)->click();
    page->edtPerFile->setText("4");
    page->edtFiles->setFocus();
    // With 4 records, 4 per file is refused. Focus then moves to the per-file box, even though the
    // file-count box had it before.
    page->Start();
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定正确的分割数！"));
    w.window->activateWindow();  // back from the message box
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    QVERIFY(page->edtPerFile->hasFocus());
    page->edtPerFile->setText("2");
    page->Start();
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定分割后的存放文件名"));
  }

  void aTypedPathIsCountedAndASecondSplitAsksFirst() {
    TestWindow w;
    auto* page = Open<SplitPage>(w, QStringLiteral("分割MARC文件"));
    WriteFile(w.dir.File("in.iso"), Records(1, 5));
    WriteFile(w.dir.File("other.iso"), Records(1, 3));
    // Typed, then Enter: counted as a picked file is.
    page->edtInput->setFocus();
    QTest::keyClicks(page->edtInput, Q(w.dir.File("in.iso")));
    // Pressing Return in the path box counts the file right away.
    QTest::keyClick(page->edtInput, Qt::Key_Return);
    QCOMPARE(page->edtCount->text(), QStringLiteral("5"));
    // Typed without leaving the field: counted once typing pauses.
    page->edtInput->setText(Q(w.dir.File("other.iso")));
    // Text set without leaving the box is counted after typing pauses, so QTRY waits for it.
    QTRY_COMPARE(page->edtCount->text(), QStringLiteral("3"));
    page->edtInput->setText(Q(w.dir.File("in.iso")));
    QTRY_COMPARE(page->edtCount->text(), QStringLiteral("5"));
    page->radSplit->button(0)->click();
    page->edtPerFile->setText("3");
    QVERIFY(!page->btnStart->isEnabled());
    page->edtOutput->setFocus();
    QTest::keyClicks(page->edtOutput, Q(w.dir.File("part.iso")));
    // Typing an output name enables Start just as picking one with the dialog does.
    QVERIFY(page->btnStart->isEnabled());  // a typed name as well as a picked one

    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.seen().size(), 1);  // no question: no part was there
    const std::string part0 = ReadFile(w.dir.File("part0.iso")), part1 = ReadFile(w.dir.File("part1.iso"));
    // 5 records at 3 per file: part0 holds records 1 to 3 and part1 holds 4 and 5.
    QCOMPARE(part0, Records(1, 3));
    // Again: the parts are there. Asked, No the default; No changes nothing.
    watcher.ScriptAnswers({false});
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.seen().size(), 2);
    const SeenDialog& question = watcher.seen()[1];
    QCOMPARE(question.text,
             QStringLiteral("分割后的文件“%1”等2个文件已经存在，分割出的记录将追加在它们的末尾。\n\n是否继续分割？")
                 .arg(Q(w.dir.File("part0.iso"))));
    // When parts already exist, the question names the first part and the total, and No is the
    // default button.
    QCOMPARE(question.defaultButton, QStringLiteral("否(&N)"));
    QCOMPARE(ReadFile(w.dir.File("part0.iso")), part0);
    QCOMPARE(ReadFile(w.dir.File("part1.iso")), part1);
    // Yes appends, as the parts are specified to be appended to.
    watcher.ScriptAnswers({true});
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.seen().size(), 4);  // the question and the completion message
    // Yes appends, so each part now holds its earlier content twice. The count rises by 2: the
    // question and the completion message.
    QCOMPARE(ReadFile(w.dir.File("part0.iso")), part0 + part0);
    QCOMPARE(ReadFile(w.dir.File("part1.iso")), part1 + part1);
    QVERIFY(w.window->shell().IsIdle());
  }

  void mergeListAndRun() {
    TestWindow w;
    auto* page = Open<MergePage>(w, QStringLiteral("合并ISO文件"));
    QVERIFY(page);
    // The header caption includes a trailing space.
    QCOMPARE(page->lstFiles->headerItem()->text(0), QStringLiteral("文件 "));
    WriteFile(w.dir.File("a.iso"), "a\n");
    WriteFile(w.dir.File("b.iso"), "b\r");
    page->AddFiles({Q(w.dir.File("b.iso")), Q(w.dir.File("a.iso")), Q(w.dir.File("x.iso"))});
    page->AddFiles({Q(w.dir.File("b.iso"))});
    // The list keeps a duplicate entry (b.iso twice) and also accepts x.iso, which does not exist.
    // That gives 4 items.
    QCOMPARE(page->lstFiles->topLevelItemCount(), 4);
    page->lstFiles->topLevelItem(2)->setSelected(true);  // x.iso
    QTest::mouseClick(page->btnRemove, Qt::LeftButton);
    QCOMPARE(page->lstFiles->topLevelItemCount(), 3);

    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请指定合并后的存放文件名"));
    page->edtOutput->setText(Q(w.dir.File("out.iso")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("合并完成！"));
    // Files are joined in list order b, a, b. Each file's lone LF or CR ending is written as CRLF.
    QCOMPARE(ReadFile(w.dir.File("out.iso")), std::string("b\r\na\r\nb\r\n"));

    page->edtOutput->setText(Q(w.dir.File("a.iso")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    // An output path that is also one of the inputs is refused, and a.iso stays unchanged.
    QVERIFY(watcher.Texts().last().startsWith(QStringLiteral("合并后的MARC文件不能是要合并的文件之一")));
    QCOMPARE(ReadFile(w.dir.File("a.iso")), std::string("a\n"));

    page->AddFiles({Q(w.dir.File("missing.iso"))});
    page->edtOutput->setText(Q(w.dir.File("out.iso")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    // A missing input shows an error titled Lumarin3.0 that names the file, and out.iso keeps its
    // earlier content.
    QCOMPARE(watcher.seen().last().title, QStringLiteral("Lumarin3.0"));
    QVERIFY(watcher.seen().last().text.contains(QStringLiteral("missing.iso")));
    QCOMPARE(ReadFile(w.dir.File("out.iso")), std::string("b\r\na\r\nb\r\n"));
    QVERIFY(w.window->shell().IsIdle());

    QTest::mouseClick(page->btnClear, Qt::LeftButton);
    QCOMPARE(page->lstFiles->topLevelItemCount(), 0);
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    // With an empty list, Start asks for files to merge.
    QCOMPARE(watcher.Texts().last(), QStringLiteral("请选择要合并的MARC文件"));
  }
};

LUMARIN_GUI_TEST_MAIN(TestSplitMergePages)
#include "test_split_merge_pages.moc"
