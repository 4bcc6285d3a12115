/*
 * Loads and saves the database choice under the "database/" keys of the program settings, turns a
 * server choice into a URI, and switches the context to the chosen database. UseDatabase sets the
 * clerk, opens the location through OpenLocalDatabase, asks for a password when the open throws
 * EDatabasePasswordNeeded, and on any failure puts back the context's previous path, password and
 * database. DatabaseDialog shows a choice for editing and hands the edited one back through
 * Choice, with the server fields enabled only while the server button is checked.
 */
#include "app/database_setting.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

#include "app/page_settings.h"
#include "app/qt_shell.h"
#include "app/qt_text.h"
#include "core/context.h"
#include "data/database.h"
#include "features/local_database.h"

namespace lumarin {

std::string ServerUri(const DatabaseChoice& c) {
  return ServerUri(ServerAddress{c.host.trimmed().toStdString(), c.port.trimmed().toStdString(),
                                 c.dbname.trimmed().toStdString(), c.user.trimmed().toStdString()});
}

// Missing keys give the defaults: the file rather than a server, port 5432, and empty strings for
// the rest.
DatabaseChoice LoadDatabaseChoice() {
  QSettings s = ProgramSettings();
  DatabaseChoice c;
  c.server = s.value(QStringLiteral("database/server"), false).toBool();
  c.host = s.value(QStringLiteral("database/host")).toString();
  c.port = s.value(QStringLiteral("database/port"), QStringLiteral("5432")).toString();
  c.dbname = s.value(QStringLiteral("database/dbname")).toString();
  c.user = s.value(QStringLiteral("database/user")).toString();
  c.clerk = s.value(QStringLiteral("database/clerk")).toString();
  return c;
}

// No password is written here; DatabaseChoice has no field for one.
void SaveDatabaseChoice(const DatabaseChoice& c) {
  QSettings s = ProgramSettings();
  s.setValue(QStringLiteral("database/server"), c.server);
  s.setValue(QStringLiteral("database/host"), c.host);
  s.setValue(QStringLiteral("database/port"), c.port);
  s.setValue(QStringLiteral("database/dbname"), c.dbname);
  s.setValue(QStringLiteral("database/user"), c.user);
  s.setValue(QStringLiteral("database/clerk"), c.clerk);
}

bool UseDatabase(Context& ctx, QtShell& shell, const DatabaseChoice& choice, const std::string& file, QWidget* parent) {
  ctx.clerk = FromQ(choice.clerk.trimmed());
  const std::string location = choice.server ? ServerUri(choice) : file;
  // Nothing to do when the same location is already open; the same location with no open database
  // is opened again.
  if (location == ctx.databasePath && ctx.data) return true;
  const std::string oldPath = ctx.databasePath, oldPassword = ctx.databasePassword;
  std::shared_ptr<Database> old = ctx.data;
  ctx.databasePath = location;
  ctx.data.reset();
  // A password belongs to its location: switching drops it, while reopening the same location
  // keeps it for the first try.
  if (location != oldPath) ctx.databasePassword.clear();
  // Each pass tries one open. A typed password loops back for another open; every other outcome
  // ends at the restore below.
  for (int attempt = 0;; ++attempt) {
    try {
      OpenLocalDatabase(ctx);
      return true;
    } catch (const EDatabasePasswordNeeded& e) {
      bool ok = false;
      // Only attempts 0 to 2 show the dialog, so after three prompts the empty answer falls
      // through to the error.
      const QString password =
          attempt < 3 ? QInputDialog::getText(parent, QStringLiteral("提示信息"),
                                              ToQ(DatabaseName(location)) + QStringLiteral("要求输入密码："),
                                              QLineEdit::Password, QString(), &ok)
                      : QString();
      // A cancelled dialog or an empty password shows the exception's message and gives up.
      if (ok && !password.isEmpty()) {
        ctx.databasePassword = FromQ(password);
        continue;
      }
      shell.ShowGeneralError(e.what());
    } catch (const std::exception& e) {
      shell.ShowGeneralError(e.what());
    }
    // Restores what the context had before, including the old shared database, so a failed switch
    // leaves the previous database in use.
    ctx.databasePath = oldPath;
    ctx.databasePassword = oldPassword;
    ctx.data = old;
    return false;
  }
}

DatabaseDialog::DatabaseDialog(const DatabaseChoice& c, const QString& file, QWidget* parent) : QDialog(parent) {
  setObjectName("dlgDatabase");
  setWindowTitle(QStringLiteral("数据库设置"));
  radFile = new QRadioButton(QStringLiteral("本机文件"), this);
  radServer = new QRadioButton(QStringLiteral("服务器"), this);
  auto* fileLabel = new QLabel(file, this);
  fileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  edtHost = new QLineEdit(c.host, this);
  edtPort = new QLineEdit(c.port, this);
  edtDbName = new QLineEdit(c.dbname, this);
  edtUser = new QLineEdit(c.user, this);
  edtClerk = new QLineEdit(c.clerk, this);
  // The placeholder shows the name that stands when the field is left empty.
  edtClerk->setPlaceholderText(ToQ(DefaultClerkName()));
  auto* server = new QFormLayout;
  server->addRow(QStringLiteral("主机："), edtHost);
  server->addRow(QStringLiteral("端口："), edtPort);
  server->addRow(QStringLiteral("数据库："), edtDbName);
  server->addRow(QStringLiteral("用户："), edtUser);
  auto* clerk = new QFormLayout;
  clerk->addRow(QStringLiteral("采购员："), edtClerk);
  auto* note = new QLabel(QStringLiteral("密码不保存：需要时会询问，只留在内存中；也可写在 ~/.pgpass 里。"), this);
  note->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(radFile);
  layout->addWidget(fileLabel);
  layout->addWidget(radServer);
  layout->addLayout(server);
  layout->addWidget(note);
  layout->addLayout(clerk);
  layout->addWidget(buttons);
  // Enables the four server fields only while the server button is checked. It runs on each toggle
  // and once after the initial check, so the fields match the choice from the start.
  auto follow = [this] {
    for (QLineEdit* e : {edtHost, edtPort, edtDbName, edtUser}) e->setEnabled(radServer->isChecked());
  };
  connect(radServer, &QRadioButton::toggled, this, follow);
  (c.server ? radServer : radFile)->setChecked(true);
  follow();
}

// The fields are returned as typed; trimming happens later in ServerUri and UseDatabase.
DatabaseChoice DatabaseDialog::Choice() const {
  DatabaseChoice c;
  c.server = radServer->isChecked();
  c.host = edtHost->text();
  c.port = edtPort->text();
  c.dbname = edtDbName->text();
  c.user = edtUser->text();
  c.clerk = edtClerk->text();
  return c;
}

}  // namespace lumarin
