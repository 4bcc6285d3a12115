// The window's database setting: the program's own file (本机文件) or a
// team's server (服务器: host, port, database, user), and the clerk whose
// changes of the tally these are. Kept in the settings file without any
// password: a password the server asks for is typed when needed and kept in
// memory only (or read from ~/.pgpass by the server's client library).
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QLineEdit;
class QRadioButton;

namespace lumarin {

struct Context;
class QtShell;

struct DatabaseChoice {
  bool server = false;
  QString host, port = QStringLiteral("5432"), dbname, user;
  QString clerk;  // empty: the login name and host
};

// The chosen server's URI (ServerUri, data/database.h), its fields trimmed.
std::string ServerUri(const DatabaseChoice& choice);
// The choice kept in the settings file (the file by default).
DatabaseChoice LoadDatabaseChoice();
void SaveDatabaseChoice(const DatabaseChoice& choice);

// Opens the chosen database as the context's (`file` is the program's own
// file). A server that asks for a password gets it from the user (kept in
// ctx.databasePassword, never written anywhere). On failure the message is
// shown, the context keeps the database it had, and the answer is false.
bool UseDatabase(Context& ctx, QtShell& shell, const DatabaseChoice& choice, const std::string& file, QWidget* parent);

class DatabaseDialog : public QDialog {
  Q_OBJECT
 public:
  DatabaseDialog(const DatabaseChoice& choice, const QString& file, QWidget* parent);
  DatabaseChoice Choice() const;

  QRadioButton* radFile = nullptr;    // "本机文件"
  QRadioButton* radServer = nullptr;  // "服务器"
  QLineEdit* edtHost = nullptr;
  QLineEdit* edtPort = nullptr;
  QLineEdit* edtDbName = nullptr;
  QLineEdit* edtUser = nullptr;
  QLineEdit* edtClerk = nullptr;  // "采购员"
};

}  // namespace lumarin
