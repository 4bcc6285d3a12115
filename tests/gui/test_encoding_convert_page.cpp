// The page "转换MARC文件编码" driven in the real window.
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/pages/encoding_convert_page.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "gui_support.h"
#include "support/marc_builder.h"

using namespace lumarin;

// Each slot opens the encoding conversion page in a fresh TestWindow, runs it on a MARC file
// written into the test's directory, and checks the messages and the converted bytes.
class TestEncodingConvertPage : public QObject {
  Q_OBJECT

  EncodingConvertPage* Open(TestWindow& w) {
    w.window->Navigate(w.window->NavItem(QStringLiteral("转换MARC文件编码")));
    // qobject_cast gives null if the page under that caption is not an EncodingConvertPage, and
    // inputsAreCheckedInPageOrder checks for that.
    return qobject_cast<EncodingConvertPage*>(w.window->Page(QStringLiteral("转换MARC文件编码")));
  }

  // Two records whose text is in GBK bytes, each followed by CRLF. It serves as input, and
  // afterwards as the expected unchanged content of that input.
  static std::string GbkFile() {
    return MakeRecord({{"200", "1 " + Sf('a', Gbk("红楼梦")) + Sf('f', Gbk("曹雪芹著"))}}) + "\r\n" +
           MakeRecord({{"200", "1 " + Sf('a', Gbk("围城"))}}) + "\r\n";
  }

 private slots:
  // Three clicks hit three refusals in page order: the input file is missing, the output is only
  // blanks, and the output names the input file. After these, the input file is unchanged and no
  // output has been created.
  void inputsAreCheckedInPageOrder() {
    TestWindow w;
    EncodingConvertPage* page = Open(w);
    QVERIFY(page);
    ModalWatcher watcher;
    page->edtInput->setText(QString::fromStdString(w.dir.File("missing.iso")));
    page->edtOutput->setText(QString::fromStdString(w.dir.File("out.iso")));
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    WriteFile(w.dir.File("in.iso"), GbkFile());
    page->edtInput->setText(QString::fromStdString(w.dir.File("in.iso")));
    // Two spaces count as no output file at all.
    page->edtOutput->setText("  ");
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    page->edtOutput->setText(page->edtInput->text());
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts(),
             (QStringList{QStringLiteral("请指定要转换的MARC文件。"), QStringLiteral("请指定转换后的MARC文件。"),
                          QStringLiteral("转换后的MARC文件不能是原始MARC文件，请另指定一个文件。")}));
    // Each refusal uses the same dialog title.
    for (const SeenDialog& d : watcher.seen()) QCOMPARE(d.title, QStringLiteral("提示信息"));
    QCOMPARE(ReadFile(w.dir.File("in.iso")), GbkFile());
    QVERIFY(!FileExists(w.dir.File("out.iso")));
  }

  // The defaults are target 0 (UTF-8) and no replacement. A GBK file goes to UTF-8 and back, and
  // then the choices survive a restart.
  void convertsToUtf8AndBackAndKeepsItsChoices() {
    TestWindow w;
    EncodingConvertPage* page = Open(w);
    QCOMPARE(page->radTarget->checkedId(), 0);  // UTF-8
    QVERIFY(!page->chkReplace->isChecked());
    QCOMPARE(page->btnStart->text(), QStringLiteral("开  始"));
    WriteFile(w.dir.File("in.iso"), GbkFile());
    page->edtInput->setText(QString::fromStdString(w.dir.File("in.iso")));
    page->edtOutput->setText(QString::fromStdString(w.dir.File("utf8.iso")));
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("MARC文件编码转换完成！\n\n共2条记录，已转换为UTF-8。")});
    // The plain literal is searched for in the UTF-8 output, while Gbk() gives the GBK bytes used
    // on the way back.
    QVERIFY(ReadFile(w.dir.File("utf8.iso")).find("曹雪芹著") != std::string::npos);
    QVERIFY(w.window->shell().IsIdle());
    // The progress bar is hidden again once the job ends.
    QVERIFY(!w.window->prgBar->isVisible());

    page->edtInput->setText(QString::fromStdString(w.dir.File("utf8.iso")));
    page->edtOutput->setText(QString::fromStdString(w.dir.File("gbk.iso")));
    page->radTarget->button(1)->setChecked(true);
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Texts().last(), QStringLiteral("MARC文件编码转换完成！\n\n共2条记录，已转换为GBK。"));
    QVERIFY(ReadFile(w.dir.File("gbk.iso")).find(Gbk("曹雪芹著")) != std::string::npos);

    // The replace box is set just before Restart, so the check below shows that this setting is
    // kept as well.
    page->chkReplace->setChecked(true);
    w.Restart();
    // The page is looked up again after Restart rather than through the pointer taken before it.
    page = Open(w);
    QCOMPARE(page->edtInput->text(), QString::fromStdString(w.dir.File("utf8.iso")));
    QCOMPARE(page->edtOutput->text(), QString::fromStdString(w.dir.File("gbk.iso")));
    QCOMPARE(page->radTarget->checkedId(), 1);
    QVERIFY(page->chkReplace->isChecked());
  }

  // The emoji has no GBK code. Without replacement, the run is refused with a Warning icon and no
  // file is written. With replacement, the character is written as 〓 and the report counts it: 1
  // character, record 1.
  void whatGbkLacksIsRefusedInAWarningUnlessReplaced() {
    TestWindow w;
    EncodingConvertPage* page = Open(w);
    WriteFile(w.dir.File("in.iso"), MakeRecord({{"200", "1 " + Sf('a', "红楼梦😀")}}) + "\r\n");
    page->edtInput->setText(QString::fromStdString(w.dir.File("in.iso")));
    page->edtOutput->setText(QString::fromStdString(w.dir.File("gbk.iso")));
    page->radTarget->button(1)->setChecked(true);
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QCOMPARE(watcher.seen().size(), 1);
    QCOMPARE(watcher.seen()[0].icon, int(QMessageBox::Warning));
    QVERIFY(watcher.seen()[0].text.startsWith(QStringLiteral("无法转换为GBK：1个字符GBK中没有（第1条记录）。")));
    QVERIFY(!FileExists(w.dir.File("gbk.iso")));

    page->chkReplace->setChecked(true);
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    // The second click adds a second message, so seen()[1] is this run's report.
    QCOMPARE(watcher.seen().size(), 2);
    QVERIFY(watcher.seen()[1].text.endsWith(QStringLiteral("1个字符GBK中没有（第1条记录），已写成替代符“〓”。")));
    QVERIFY(ReadFile(w.dir.File("gbk.iso")).find(Gbk("红楼梦〓")) != std::string::npos);
  }
};

// The .moc include supplies the meta-object code for the Q_OBJECT class declared in this .cpp.
LUMARIN_GUI_TEST_MAIN(TestEncodingConvertPage)
#include "test_encoding_convert_page.moc"
