// The record grid and its help panel, in a window of their own.
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/marc_grid.h"
#include "app/marc_info_panel.h"
#include "core/common.h"
#include "gui_support.h"
#include "support/marc_builder.h"

using namespace lumarin;

namespace {

// A window holding a grid below a caption, as a page holds it.
struct GridWindow {
  // The caption label puts the grid below the window's top edge, so positions mapped from grid to
  // window are not simply zero.
  GridWindow() {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("上方的一行")));
    grid = new TMarcGrid;
    layout->addWidget(grid);
    window.resize(640, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
  }
  QWidget window;
  TMarcGrid* grid = nullptr;
};

// Fields come out of tag order, with two 200 fields and a -01 tag the dictionary lacks. A literal
// ■ sits in the 300 data, and the 330 holds 60 x, Chinese text and 400 y to force wrapping. The
// short 001 has no indicators.
std::string Sample() {
  return MakeRecord({{"210", "  " + Sf('a', Gbk("北京")) + Sf('c', Gbk("人民文学出版社"))},
                     {"200", "1 " + Sf('a', Gbk("红楼梦")) + Sf('f', Gbk("曹雪芹著"))},
                     {"001", "012345"},
                     {"101", "0 " + Sf('a', "chi")},
                     {"200", "1 " + Sf('a', "Second")},
                     {"300", "  " + Sf('a', Gbk("价格■另议"))},
                     {"330", "  " + Sf('a', Gbk(std::string(60, 'x') + "提要很长很长") + std::string(400, 'y'))},
                     {"-01", "local"}});
}

// Cell takes the column first and the row second; this collects one column from top to bottom.
QStringList Column(TMarcGrid* grid, int column) {
  QStringList texts;
  for (int r = 0; r < grid->rowCount(); ++r) texts << grid->Cell(column, r);
  return texts;
}

}  // namespace

class TestMarcGrid : public QObject {
  Q_OBJECT

 private slots:
  // Row 0 holds the leader, with an empty tag and the first 24 bytes as data. The rest are sorted
  // by tag with -01 first, and the two 200 fields keep their input order.
  void rowsAreOrderedByTagWithNamesFromTheDictionary() {
    GridWindow w;
    std::string record = Sample();
    w.grid->LoadRecord(record);
    QCOMPARE(Column(w.grid, TMarcGrid::kTag),
             (QStringList{"", "-01", "001", "101", "200", "200", "210", "300", "330"}));
    QCOMPARE(w.grid->Cell(TMarcGrid::kData, 0), QString::fromStdString(record.substr(0, 24)));
    QCOMPARE(w.grid->Cell(TMarcGrid::kRemark, 0), QString());
    QCOMPARE(w.grid->Cell(TMarcGrid::kRemark, 1), QString());  // -01 is not in the dictionary
    QCOMPARE(w.grid->Cell(TMarcGrid::kRemark, 2), QStringLiteral("记录标识号"));
    QCOMPARE(w.grid->Cell(TMarcGrid::kIndicators, 2), QString());
    QCOMPARE(w.grid->Cell(TMarcGrid::kData, 2), QStringLiteral("012345"));
    // Subfield delimiters are shown as ■, so the literal ■ in the 300 field looks the same as a
    // delimiter.
    QCOMPARE(w.grid->Cell(TMarcGrid::kData, 4), QStringLiteral("■a红楼梦■f曹雪芹著"));
    QCOMPARE(w.grid->Cell(TMarcGrid::kData, 5), QStringLiteral("■aSecond"));
    QCOMPARE(w.grid->Cell(TMarcGrid::kIndicators, 5), QStringLiteral("1 "));
    QCOMPARE(w.grid->Cell(TMarcGrid::kData, 7), QStringLiteral("■a价格■另议"));
    QCOMPARE(w.grid->Setup().MarcFieldMarkColor(), QColor(Qt::red));
    QCOMPARE(w.grid->horizontalHeader()->isVisible(), true);
    QCOMPARE(w.grid->FixedCols(), 1);
    QCOMPARE(w.grid->FixedRows(), 1);

    // Every row is as high as its wrapped content, never below 24 px.
    for (int r = 0; r < w.grid->rowCount(); ++r) {
      QVERIFY(w.grid->rowHeight(r) >= TMarcGrid::kDefaultRowHeight);
      int dataHeight = TMarcGrid::WrappedHeight(w.grid->Cell(TMarcGrid::kData, r), w.grid->Setup().EditFont(),
                                                w.grid->columnWidth(TMarcGrid::kData) - 2 * TMarcGrid::kMargin);
      QVERIFY2(w.grid->rowHeight(r) >= dataHeight + 2 * TMarcGrid::kMargin, qPrintable(QString::number(r)));
    }
    // The 330 row must exceed three default heights, while the short 001 row keeps exactly the
    // default.
    QVERIFY(w.grid->rowHeight(8) > 3 * TMarcGrid::kDefaultRowHeight);  // the long 330 wraps
    QCOMPARE(w.grid->rowHeight(2), TMarcGrid::kDefaultRowHeight);

    // An empty text leaves one empty row.
    w.grid->LoadRecord("");
    QCOMPARE(w.grid->rowCount(), 1);
    QCOMPARE(w.grid->Cell(TMarcGrid::kData, 0), QString());
  }

  void aDamagedEntryKeepsTheRowsReadBeforeIt() {
    GridWindow w;
    std::string record = MakeRecord({{"001", "1"}, {"200", "1 " + Sf('a', "T")}});
    // Offset 24 skips the leader and 12 bytes skip the first directory entry. Seven more skip the
    // second entry's tag and length, so its 5-digit start position becomes 0a001, which is not a
    // number.
    record.replace(24 + 12 + 7, 5, "0a001");
    QVERIFY_THROWS_EXCEPTION(EConvertError, w.grid->LoadRecord(record));
    // The leader row and 001 remain; the damaged 200 entry adds no row.
    QCOMPARE(Column(w.grid, TMarcGrid::kTag), (QStringList{"", "001"}));
  }

  // Captions must fit, and the first three columns keep their given minimum widths. The tag and
  // indicator columns must fit -99 and 00 with margins, and the data column fills what is left.
  void columnsFitTheirCaptionsAndContentWithTheGivenWidthsAsMinimum() {
    GridWindow w;
    w.grid->LoadRecord(Sample());
    const QStringList captions{"说明", "字段号", "指示符", "数据"};
    const int minimum[] = {108, 42, 35};
    QFontMetrics header(w.grid->horizontalHeader()->font()), cell(w.grid->font());
    for (int c = 0; c < 4; ++c) {
      QCOMPARE(w.grid->horizontalHeaderItem(c)->text(), captions[c]);
      QVERIFY2(w.grid->columnWidth(c) > header.horizontalAdvance(captions[c]), qPrintable(captions[c]));
      if (c < 3) QVERIFY(w.grid->columnWidth(c) >= minimum[c]);
    }
    QVERIFY(w.grid->columnWidth(TMarcGrid::kTag) >= cell.horizontalAdvance("-99") + 2 * TMarcGrid::kMargin);
    QVERIFY(w.grid->columnWidth(TMarcGrid::kIndicators) >= cell.horizontalAdvance("00") + 2 * TMarcGrid::kMargin);
    // The data column takes the rest of the client width.
    int sum = 0;
    for (int c = 0; c < 4; ++c) sum += w.grid->columnWidth(c);
    // All four widths sum to the viewport width less 3 px, both at the start and after the window
    // is widened to 800.
    QCOMPARE(sum, w.grid->viewport()->width() - 3);
    w.window.resize(800, 480);
    QApplication::processEvents();
    sum = 0;
    for (int c = 0; c < 4; ++c) sum += w.grid->columnWidth(c);
    QCOMPARE(sum, w.grid->viewport()->width() - 3);
  }

  // F2 hides the remark column and adds its width to the data column, so the 330 row can only get
  // lower. F2 again restores both widths and the row height exactly.
  void f2HidesAndRestoresTheRemarkColumn() {
    GridWindow w;
    w.grid->LoadRecord(Sample());
    const int remark = w.grid->columnWidth(TMarcGrid::kRemark), data = w.grid->columnWidth(TMarcGrid::kData);
    const int tallBefore = w.grid->rowHeight(8);
    w.grid->setFocus();
    QTest::keyClick(w.grid, Qt::Key_F2);
    QVERIFY(w.grid->isColumnHidden(TMarcGrid::kRemark));
    QCOMPARE(w.grid->columnWidth(TMarcGrid::kData), data + remark);
    QVERIFY(w.grid->rowHeight(8) <= tallBefore);
    QTest::keyClick(w.grid, Qt::Key_F2);
    QVERIFY(!w.grid->isColumnHidden(TMarcGrid::kRemark));
    QCOMPARE(w.grid->columnWidth(TMarcGrid::kRemark), remark);
    QCOMPARE(w.grid->columnWidth(TMarcGrid::kData), data);
    QCOMPARE(w.grid->rowHeight(8), tallBefore);
  }

  // The menu holds four commands and one separator, five actions in all, and only help is checked
  // as checkable.
  void contextMenuHoldsTheFourActionsWithTheirShortcuts() {
    GridWindow w;
    QList<QAction*> actions = w.grid->PopupMenu()->actions();
    QCOMPARE(actions.size(), 5);
    QCOMPARE(actions[0]->text(), QStringLiteral("帮助"));
    QVERIFY(actions[0]->isCheckable());
    QCOMPARE(actions[0]->shortcut(), QKeySequence(QStringLiteral("F1")));
    QCOMPARE(actions[1]->text(), QStringLiteral("隐藏显示说明栏"));
    QCOMPARE(actions[1]->shortcut(), QKeySequence(QStringLiteral("F2")));
    QVERIFY(actions[2]->isSeparator());
    QCOMPARE(actions[3]->text(), QStringLiteral("当前行下插入字段"));
    QCOMPARE(actions[3]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Ins")));
    QCOMPARE(actions[4]->text(), QStringLiteral("删除当前字段"));
    QCOMPARE(actions[4]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Del")));
  }

  void ctrlInsAndCtrlDelInsertAndDeleteRows() {
    GridWindow w;
    w.grid->LoadRecord(Sample());
    const QStringList tags = Column(w.grid, TMarcGrid::kTag);
    // setCurrentCell takes the row, then the column; row 3 is the 101 field.
    w.grid->setCurrentCell(3, TMarcGrid::kTag);  // 101
    w.grid->setFocus();
    // Ctrl+Ins adds an empty row below, at index 4, and moves the cursor there at default height.
    // The first 200 row shifts unchanged to index 5.
    QTest::keyClick(w.grid, Qt::Key_Insert, Qt::ControlModifier);
    QStringList inserted = tags;
    inserted.insert(4, QString());
    QCOMPARE(Column(w.grid, TMarcGrid::kTag), inserted);
    QCOMPARE(w.grid->currentRow(), 4);
    QCOMPARE(w.grid->rowHeight(4), TMarcGrid::kDefaultRowHeight);
    QCOMPARE(w.grid->Cell(TMarcGrid::kData, 5), QStringLiteral("■a红楼梦■f曹雪芹著"));  // moved down whole

    // Ctrl+Del on the new row 4 removes it and restores the original tag column.
    QTest::keyClick(w.grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(Column(w.grid, TMarcGrid::kTag), tags);
    // The leader row can go too; the help for the first row still names the leader.
    w.grid->setCurrentCell(0, TMarcGrid::kData);
    // Deleting row 0 drops the leader, so -01 moves to the top.
    QTest::keyClick(w.grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(w.grid->rowCount(), tags.size() - 1);
    QCOMPARE(w.grid->Cell(TMarcGrid::kTag, 0), QStringLiteral("-01"));
    w.grid->setCurrentCell(0, TMarcGrid::kData);
    QTest::keyClick(w.grid, Qt::Key_F1);
    QCOMPARE(w.grid->HelpPanel()->lblTitle->text(), QStringLiteral("字段说明"));
    QCOMPARE(w.grid->HelpPanel()->lblBody->text(), QStringLiteral("MARC记录头标"));
    // Deleting every row leaves the header alone, and the keys then do nothing.
    while (w.grid->rowCount() > 0) w.grid->DeleteRow(0);
    // InsertRowBelow on an empty grid adds nothing, so the count stays 0.
    w.grid->InsertRowBelow(w.grid->currentRow());
    QCOMPARE(w.grid->rowCount(), 0);
  }

  // The panel belongs to the window, starts hidden and is 180 px wide. It sits 20 px from the
  // right edge at the grid's top, so in the 640-px window its x is 440.
  void f1ShowsTheHelpPanelSizedToItsBody() {
    GridWindow w;
    w.grid->LoadRecord(Sample());
    TfraMMarcInfo* panel = w.grid->HelpPanel();
    QVERIFY(panel);
    QCOMPARE(panel->parentWidget(), &w.window);
    QVERIFY(!panel->isVisible());
    QCOMPARE(panel->width(), 180);
    QCOMPARE(panel->x(), w.window.width() - 180 - 20);
    QCOMPARE(panel->y(), w.grid->mapTo(&w.window, QPoint(0, 0)).y());
    QCOMPARE(panel->lblTitle->height(), 20);
    QCOMPARE(panel->lblTitle->palette().color(QPalette::Window), QColor(49, 106, 197));
    QCOMPARE(panel->btnClose->toolTip(), QStringLiteral("关闭"));
    QCOMPARE(panel->btnClose->size(), QSize(20, 20));

    // Row 4 is the first 200 field, whose dictionary entry supplies the name and the subfields.
    w.grid->setCurrentCell(4, TMarcGrid::kData);  // 200
    w.grid->setFocus();
    QTest::keyClick(w.grid, Qt::Key_F1);
    QVERIFY(panel->isVisible());
    QVERIFY(w.grid->actHelp->isChecked());
    QCOMPARE(panel->lblTitle->text(), QStringLiteral("200字段说明及其子字段"));
    QVERIFY(panel->lblBody->text().startsWith(QStringLiteral("题名与责任者\na：正题名\nA：正题名汉语拼音\n")));
    const int lineHeight = QFontMetrics(panel->lblBody->font()).lineSpacing();
    // The panel height is the number of body lines times the line spacing, plus 30 px. With 17-px
    // lines and 16 lines that is 302 px.
    QVERIFY(panel->height() >= 16 * lineHeight + 30);  // the name and 15 subfields, some wrapped
    QCOMPARE((panel->height() - 30) % lineHeight, 0);
    QVERIFY(panel->lblBody->geometry().bottom() < panel->height());

    // The panel does not follow the cursor; F1 again hides it.
    w.grid->setCurrentCell(1, TMarcGrid::kData);
    QCOMPARE(panel->lblTitle->text(), QStringLiteral("200字段说明及其子字段"));
    QTest::keyClick(w.grid, Qt::Key_F1);
    QVERIFY(!panel->isVisible());
    QVERIFY(!w.grid->actHelp->isChecked());

    // A tag the dictionary does not hold: the title, an empty body, one line + 30 px.
    QTest::keyClick(w.grid, Qt::Key_F1);
    QCOMPARE(panel->lblTitle->text(), QStringLiteral("-01字段说明及其子字段"));
    QCOMPARE(panel->lblBody->text(), QString());
    QCOMPARE(panel->height(), lineHeight + 30);

    // The close button switches the help off like F1.
    QTest::mouseClick(panel->btnClose, Qt::LeftButton);
    QVERIFY(!panel->isVisible());
    QVERIFY(!w.grid->actHelp->isChecked());
  }

  // Pressing at (30,10) on the title bar and moving to (10,40) shifts the panel by (-20,30).
  void theHelpPanelIsDraggedByItsTitleBar() {
    GridWindow w;
    w.grid->LoadRecord(Sample());
    w.grid->ToggleHelp();
    TfraMMarcInfo* panel = w.grid->HelpPanel();
    const QPoint start = panel->pos();
    QTest::mousePress(panel->lblTitle, Qt::LeftButton, {}, QPoint(30, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 40), panel->lblTitle->mapToGlobal(QPointF(10, 40)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel->lblTitle, &move);
    QTest::mouseRelease(panel->lblTitle, Qt::LeftButton, {}, QPoint(10, 40));
    QCOMPARE(panel->pos(), start + QPoint(-20, 30));
    // Dragged far away, the title bar stays inside the window.
    QTest::mousePress(panel->lblTitle, Qt::LeftButton, {}, QPoint(30, 10));
    // A move to (5000,5000) is clamped so that the panel's left edge lies 180 px from the window's
    // right and its top 20 px from the bottom. In a 640 by 480 window that is (460,460).
    QMouseEvent away(QEvent::MouseMove, QPointF(5000, 5000), panel->lblTitle->mapToGlobal(QPointF(5000, 5000)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel->lblTitle, &away);
    QTest::mouseRelease(panel->lblTitle, Qt::LeftButton);
    QCOMPARE(panel->pos(), QPoint(w.window.width() - 180, w.window.height() - 20));
  }

  // 2000 fields with tag 606 give 2001 rows counting the leader; the last row shows 主题1999.
  void largeAndOddRecordsLoadWhole() {
    GridWindow w;
    std::vector<TestField> many;
    for (int i = 0; i < 2000; ++i) many.push_back({"606", "0 " + Sf('a', Gbk("主题") + std::to_string(i))});
    w.grid->LoadRecord(MakeRecord(many));
    QCOMPARE(w.grid->rowCount(), 2001);
    QCOMPARE(w.grid->Cell(TMarcGrid::kData, 2000), QStringLiteral("■a主题1999"));

    std::vector<TestField> big;
    // Ten 330 fields each hold 9,000 copies of one letter, a to j, giving 11 rows. With no word
    // breaks, the text must still wrap.
    for (int i = 0; i < 10; ++i) big.push_back({"330", "  " + Sf('a', std::string(9000, 'a' + i))});
    w.grid->LoadRecord(MakeRecord(big));
    QCOMPARE(w.grid->rowCount(), 11);
    QVERIFY(w.grid->rowHeight(1) > 20 * TMarcGrid::kDefaultRowHeight);  // 9,000 bytes wrapped, no word breaks

    std::string controls;
    // Bytes 1 to 31 come before end. The shown cell keeps end and holds no character below 0x20,
    // and the leader row stays at default height.
    for (int c = 1; c < 0x20; ++c) controls += static_cast<char>(c);
    w.grid->LoadRecord(MakeRecord({{"300", "  " + Sf('a', controls + "end")}}));
    const QString shown = w.grid->Cell(TMarcGrid::kData, 1);
    QVERIFY(shown.endsWith(QStringLiteral("end")));
    for (QChar c : shown) QVERIFY(c.unicode() >= 0x20);
    QCOMPARE(w.grid->rowHeight(0), TMarcGrid::kDefaultRowHeight);
  }

  // SetFixedRows and Setup().SetShowTitle drive each other, as do SetFixedCols and SetShowRemark.
  void settingsSwitchTheHeaderAndTheRemarkColumn() {
    GridWindow w;
    w.grid->LoadRecord(Sample());
    w.grid->SetFixedRows(0);
    QVERIFY(!w.grid->Setup().ShowTitle());
    QVERIFY(!w.grid->horizontalHeader()->isVisible());
    w.grid->Setup().SetShowTitle(true);
    QCOMPARE(w.grid->FixedRows(), 1);
    w.grid->Setup().SetShowRemark(false);
    QCOMPARE(w.grid->FixedCols(), 0);
    QVERIFY(w.grid->isColumnHidden(TMarcGrid::kRemark));
    w.grid->SetFixedCols(1);
    QVERIFY(!w.grid->isColumnHidden(TMarcGrid::kRemark));
    QFont big = w.grid->font();
    big.setPixelSize(26);
    const int before = w.grid->rowHeight(4);
    // A 26-px edit font raises the first 200 row above its earlier height.
    w.grid->Setup().SetEditFont(big);
    QVERIFY(w.grid->rowHeight(4) > before);
  }
};

LUMARIN_GUI_TEST_MAIN(TestMarcGrid)
#include "test_marc_grid.moc"
