// The grid models under Qt's model checker: whatever a page does to them --
// cells edited and posted or cancelled, rows added to and removed from the
// table behind them, a new workbook or one changed in place -- every view
// sees a consistent model.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "app/pages/db_grid_model.h"
#include "app/pages/sheet_grid_model.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/text.h"
#include "data/main_data.h"
#include "features/tally_maintenance.h"
#include "gui_support.h"
#include "support/file_database.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// More rows than the model reads ahead at once, so that the edits and
// removals below cross its pages.
constexpr int kRows = 300;

std::string Isbn(int i) { return "97870000" + std::to_string(10000 + i); }

SheetGrid Grid(std::initializer_list<std::vector<std::string>> rows) {
  SheetGrid g;
  for (const auto& r : rows) g.AppendRow(r);
  return g;
}

}  // namespace

class TestGridModels : public QObject {
  Q_OBJECT

 private slots:
  void theTablesModelStaysConsistentThroughEditsRowsAndReloads_data() {
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("countColumn");
    QTest::addColumn<int>("textColumn");  // an editable text column, -1 when none
    QTest::newRow("采购方") << static_cast<int>(MainTable::Buyer) << 3 << -1;
    QTest::newRow("现采") << static_cast<int>(MainTable::Locale) << 2 << 1;
  }
  void theTablesModelStaysConsistentThroughEditsRowsAndReloads() {
    QFETCH(int, table);
    QFETCH(int, countColumn);
    QFETCH(int, textColumn);
    const MainTable which = static_cast<MainTable>(table);
    TempDir dir;
    RecordingShell shell;
    SystemClock clock;
    Context ctx{shell, clock, dir.File("ErrorLog.txt"), dir.File("lumdata.mdb")};
    DbGridModel model(which, ctx);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    model.Reload();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 4);

    // Rows added to the table appear with the next reload.
    TMainData& db = FileData(ctx);
    for (int i = 0; i < kRows; ++i) {
      if (which == MainTable::Buyer)
        db.AppendRecordRow(Gbk("书") + std::to_string(i), Isbn(i), 1, "r");
      else
        db.AddToTally(Isbn(i), 1);
    }
    model.Reload();
    QCOMPARE(model.rowCount(), kRows);
    for (int row : {0, kRows / 2, kRows - 1}) {
      QCOMPARE(static_cast<int64_t>(model.index(row, 0).data().toLongLong()), model.RecnoAt(row));
      QCOMPARE(model.CountAt(row), 1);
    }

    // Only the editable cells take an edit; it is shown at once, kept with
    // its row, and written when the next row is edited.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(!model.setData(model.index(5, 0), 9, Qt::EditRole));
    QVERIFY(!model.setData(model.index(5, countColumn), 9, Qt::DisplayRole));
    QVERIFY(model.setData(model.index(5, countColumn), 7, Qt::EditRole));
    QVERIFY(model.HasPendingEdit());
    QCOMPARE(model.index(5, countColumn).data().toInt(), 7);
    QVERIFY(model.setData(model.index(kRows - 2, countColumn), 4, Qt::EditRole));
    if (textColumn >= 0)
      QVERIFY(model.setData(model.index(kRows - 2, textColumn), QStringLiteral("9787000019999"), Qt::EditRole));
    QVERIFY(changed.count() >= 3);
    model.Post();
    QVERIFY(!model.HasPendingEdit());
    model.Reload();
    QCOMPARE(model.CountAt(5), 7);
    QCOMPARE(model.CountAt(kRows - 2), 4);
    if (textColumn >= 0)
      QCOMPARE(model.index(kRows - 2, textColumn).data().toString(), QStringLiteral("9787000019999"));

    // A cancelled edit shows the row as it is stored; a reload drops one.
    QVERIFY(model.setData(model.index(10, countColumn), 99, Qt::EditRole));
    model.Cancel();
    QCOMPARE(model.index(10, countColumn).data().toInt(), 1);
    QVERIFY(model.setData(model.index(11, countColumn), 99, Qt::EditRole));
    model.Reload();
    QVERIFY(!model.HasPendingEdit());
    QCOMPARE(model.CountAt(11), 1);

    // Rows removed from the table are gone with the next reload.
    if (which == MainTable::Locale) {
      const int64_t first = model.RecnoAt(0), last = model.RecnoAt(kRows - 1);
      QVERIFY(DeleteTallyRowByRecno(ctx, first));
      QVERIFY(DeleteTallyRowByRecno(ctx, last));
      model.Reload();
      QCOMPARE(model.rowCount(), kRows - 2);
      QVERIFY(model.RecnoAt(0) != first);
      QCOMPARE(model.RecnoAt(kRows), int64_t{0});
    }
    if (which == MainTable::Buyer)
      db.ClearBuyerTable();
    else
      db.ClearLocaleTable();
    model.Reload();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.RecnoAt(0), int64_t{0});
    QCOMPARE(model.CountAt(0), 0);
  }

  void theWorkbooksModelStaysConsistentThroughNewAndChangedGrids() {
    SheetGridModel model(nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);

    model.SetGrid(Grid({{Gbk("书名"), "ISBN"}, {Gbk("围城"), "7500637721"}, {Gbk("红楼梦"), "702000220X"}}));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("书名"));
    QCOMPARE(model.headerData(1, Qt::Vertical, Qt::DisplayRole).toInt(), 2);
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("红楼梦"));
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));

    // A job changes the grid in place (a row and a mark column added),
    // then tells the views.
    model.grid().AppendRow({Gbk("家"), "7020001234"});
    const int64_t mark = model.grid().AppendColumn();
    model.grid().at(0, mark) = Gbk("标记");
    model.grid().at(3, mark) = Gbk("重复");
    model.Refresh();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("标记"));
    QCOMPARE(model.index(2, 2).data().toString(), QStringLiteral("重复"));
    QCOMPARE(model.index(0, 2).data().toString(), QString());

    // Rows taken away in place: until the views are told, what they still
    // ask for beyond the grid is empty.
    const QModelIndex stale = model.index(2, 0);
    model.grid().Resize(2, 3);
    QVERIFY(!model.data(stale, Qt::DisplayRole).isValid());
    model.Refresh();
    QCOMPARE(model.rowCount(), 1);

    // A header row alone is a table without rows; an empty grid has neither.
    model.SetGrid(Grid({{"A", "B", "C"}}));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 3);
    model.SetGrid(SheetGrid());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
  }
};

LUMARIN_GUI_TEST_MAIN(TestGridModels)
#include "test_grid_models.moc"
