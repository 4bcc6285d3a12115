// The window's side of records keeping their encoding: the merge asks
// before it puts records of two encodings into one file, and EXCEL转MARC
// writes the encoding chosen on its page.
#include <QButtonGroup>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/pages/merge_page.h"
#include "app/pages/sheet_to_marc_page.h"
#include "app/qt_shell.h"
#include "core/common.h"
#include "gui_support.h"
#include "support/marc_builder.h"
#include "support/workbook_rows.h"

using namespace lumarin;

// One slot merges a GBK file and a UTF-8 file and answers the mixed-encoding question once by
// cancelling and once by converting. The other writes records in the encoding picked on the
// EXCEL转MARC page and checks that the pick survives a restart.
class TestRecordEncodingPages : public QObject {
  Q_OBJECT

  static QString Q(const std::string& path) { return QString::fromStdString(path); }

 private slots:
  void mergeAsksAboutTwoEncodingsAndConvertsAsAnswered() {
    TestWindow w;
    w.window->activateWindow();
    QTest::qWaitForWindowActive(w.window.get());
    auto* page = OpenPage<MergePage>(w, QStringLiteral("合并ISO文件"));
    QVERIFY(page);
    // g.iso holds a record built by MakeBookRecord. u.iso holds the Utf8Twin of a second one. Each
    // file is one record followed by \r\n.
    const std::string gbk = MakeBookRecord("1", "7500637721", "红楼梦", "曹雪芹");
    const std::string utf8 = Utf8Twin(MakeBookRecord("2", "7020002207", "西游记", "吴承恩"));
    WriteFile(w.dir.File("g.iso"), gbk + "\r\n");
    WriteFile(w.dir.File("u.iso"), utf8 + "\r\n");
    // g.iso comes first, and the question must name u.iso as the file in UTF-8.
    page->AddFiles({Q(w.dir.File("g.iso")), Q(w.dir.File("u.iso"))});
    page->edtOutput->setText(Q(w.dir.File("out.iso")));

    // Each answer by its button: 取消 (also Esc) writes nothing.
    for (const QString& press : {QStringLiteral("取消"), QStringLiteral("转换为UTF-8")}) {
      // A fresh watcher for each answer, so Texts().first() is this round's question and
      // Texts().last() is this round's final notice.
      ModalWatcher watcher;
      QStringList buttons;
      // Only a message box with four buttons is answered. Its button texts are collected in order,
      // and the one matching this round's answer is clicked.
      watcher.Inspect([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        if (!box || box->buttons().size() != 4) return;
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        for (QAbstractButton* b : box->buttons())
          if (b->text() == press) b->click();
      });
      // The question appears during this click and the callback answers it, so the run has ended
      // and the shell is idle by the checks below.
      QTest::mouseClick(page->btnStart, Qt::LeftButton);
      QCOMPARE(buttons, (QStringList{QStringLiteral("转换为GBK"), QStringLiteral("转换为UTF-8"),
                                     QStringLiteral("按原编码写出"), QStringLiteral("取消")}));
      QVERIFY(watcher.Texts().first().startsWith(QStringLiteral("要合并的文件编码不同：")));
      QVERIFY(watcher.Texts().first().contains(Q(w.dir.File("u.iso")) + QStringLiteral("”：UTF-8")));
      QVERIFY(w.window->shell().IsIdle());
      // Cancelling must leave no output file, and the content checks are skipped.
      if (press == QStringLiteral("取消")) {
        QVERIFY(!QFile::exists(Q(w.dir.File("out.iso"))));
        continue;
      }
      // Exactly one record is converted: the one from g.iso, since u.iso is already UTF-8.
      QCOMPARE(watcher.Texts().last(), QStringLiteral("合并完成！\n\n其中1条记录已转换为UTF-8。"));
      const std::string out = ReadFile(w.dir.File("out.iso"));
      QVERIFY(out.find("红楼梦") != std::string::npos);
      // The u.iso record must appear in the output byte for byte, while the g.iso record is
      // checked only by its title.
      QVERIFY(out.find(utf8) != std::string::npos);
    }
  }

  void sheetToMarcWritesTheEncodingChosenAndKeepsTheChoice() {
    TestWindow w;
    auto* page = OpenPage<SheetToMarcPage>(w, QStringLiteral("EXCEL转MARC"));
    QVERIFY(page);
    // A fresh page starts on button 0, labelled GBK. Button 1 is UTF-8.
    QCOMPARE(page->radEncoding->checkedId(), 0);  // GBK
    QCOMPARE(page->radEncoding->button(0)->text(), QStringLiteral("GBK"));
    QCOMPARE(page->radEncoding->button(1)->text(), QStringLiteral("UTF-8"));
    // A header row and one data row. The notice's 共1条记录 shows the header is not counted as a
    // record.
    lumarin::WriteWorkbookRows(w.dir.File("books.xlsx"), {{"ISBN", "书名"}, {"7500637721", "红楼梦"}});
    page->OpenSource(Q(w.dir.File("books.xlsx")));
    page->edtOutput->setText(Q(w.dir.File("out.iso")));
    // UTF-8 is picked with a real click before the run, and that pick must be what is written and
    // what comes back after the restart.
    QTest::mouseClick(page->radEncoding->button(1), Qt::LeftButton);
    ModalWatcher watcher;
    QTest::mouseClick(page->btnStart, Qt::LeftButton);
    QVERIFY(watcher.Texts().last().contains(QStringLiteral("共1条记录")));
    const std::string out = ReadFile(w.dir.File("out.iso"));
    QVERIFY(out.find("红楼梦") != std::string::npos);
    QVERIFY(out.find("ekmy0chiy50      ea") != std::string::npos);
    w.Restart();
    QCOMPARE(OpenPage<SheetToMarcPage>(w, QStringLiteral("EXCEL转MARC"))->radEncoding->checkedId(), 1);
  }
};

LUMARIN_GUI_TEST_MAIN(TestRecordEncodingPages)
#include "test_record_encoding_pages.moc"
