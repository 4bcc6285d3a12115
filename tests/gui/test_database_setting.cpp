// The window's database setting and the status bar that names the
// database in use.
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <map>

#include "app/database_setting.h"
#include "app/page_settings.h"
#include "app/qt_text.h"
#include "core/context.h"
#include "data/database.h"
#include "gui_support.h"

using namespace lumarin;

class TestDatabaseSetting : public QObject {
  Q_OBJECT

 private slots:
  void theStatusBarNamesTheFileInUse() {
    TestWindow w;
    const QString path = QString::fromStdString(w.window->context().databasePath);
    QCOMPARE(w.window->lblDatabase->text(), QStringLiteral("数据库：") + path);
    QVERIFY(w.window->lblDatabase->isVisible() || !w.window->isVisible());
    QCOMPARE(w.window->btnDatabase->text(), QStringLiteral("数据库..."));
  }

  // A server that cannot be reached (or a program built without a server's
  // client) is said, naming the server and never the password; the window
  // keeps its file, and nothing is kept in the settings.
  void aServerThatCannotBeUsedLeavesTheFileInUse() {
    TestWindow w;
    const std::string file = w.window->context().databasePath;
    DatabaseChoice server;
    server.server = true;
    server.host = QStringLiteral("127.0.0.1");
    server.port = QStringLiteral("1");
    server.dbname = QStringLiteral("fair");
    server.user = QStringLiteral("clerk");
    ModalWatcher watcher;
    QVERIFY(!w.window->ApplyDatabaseChoice(server));
    QCOMPARE(watcher.seen().size(), 1);
    QVERIFY2(watcher.seen()[0].text.contains(QStringLiteral("服务器“127.0.0.1:1/fair”")),
             qPrintable(watcher.seen()[0].text));
    QCOMPARE(w.window->context().databasePath, file);
    QVERIFY(w.window->lblDatabase->text().startsWith(QStringLiteral("数据库：")));
    QVERIFY(!LoadDatabaseChoice().server);
    // The file still answers.
    MainData(w.window->context()).AddToTally("A", 1);
    QCOMPARE(MainData(w.window->context()).GetBoughtCopies("A"), 1);
  }

  // The clerk of the setting goes with every change of the tally, and comes
  // back at the next start.
  void theClerkGoesWithEveryChangeAndIsKept() {
    TestWindow w;
    DatabaseChoice file;
    file.clerk = QStringLiteral("王芳");
    QVERIFY(w.window->ApplyDatabaseChoice(file));
    MainData(w.window->context()).AddToTally("A", 2);
    w.Restart();
    QCOMPARE(ToQ(w.window->context().clerk), QStringLiteral("王芳"));
    std::map<std::string, int> byClerk;
    MainData(w.window->context()).ForEachClerkTallyRow([&](const ClerkTallyRow& r) { byClerk[r.clerk] += r.rsnumber; });
    QCOMPARE(byClerk.size(), size_t(1));
    QCOMPARE(ToQ(byClerk.begin()->first), QStringLiteral("王芳"));
    QCOMPARE(byClerk.begin()->second, 2);
  }

  void theDialogShowsTheChoiceAndEnablesTheServerFieldsWithIt() {
    DatabaseChoice c;
    c.host = QStringLiteral("fair-server");
    DatabaseDialog dialog(c, QStringLiteral("/data/lumdata.mdb"), nullptr);
    QVERIFY(dialog.radFile->isChecked());
    QVERIFY(!dialog.edtHost->isEnabled());
    dialog.radServer->setChecked(true);
    QVERIFY(dialog.edtHost->isEnabled());
    dialog.edtUser->setText(QStringLiteral("lumarin"));
    dialog.edtDbName->setText(QStringLiteral("fair"));
    QCOMPARE(ServerUri(dialog.Choice()), std::string("postgresql://lumarin@fair-server:5432/fair"));
  }
};

LUMARIN_GUI_TEST_MAIN(TestDatabaseSetting)
#include "test_database_setting.moc"
