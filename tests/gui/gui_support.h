// Helpers for driving the real window in Qt Test: a main window with its
// own error log and database, and a watcher that answers modal dialogs.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "support/temp_dir.h"

class QTimer;

namespace lumarin {

// One answered modal dialog.
struct SeenDialog {
  QString title;
  QString text;
  QString className;
  int icon = 0;           // QMessageBox::Icon for message boxes
  QStringList buttons;    // the message box's button texts, in the box's order
  QString defaultButton;  // the text of the button Enter presses
};

// Answers every modal dialog that opens while it lives: message boxes get
// the button given by NextAnswer (OK / Yes by default), the record reader's
// dialog gets "继续" or "取消" from its script. Every dialog is recorded.
class ModalWatcher {
 public:
  ModalWatcher();
  ~ModalWatcher();
  // Answers for questions (true = Yes) and the error dialog (true = 继续), in order.
  void ScriptAnswers(std::initializer_list<bool> answers);
  // Called with every dialog before it is answered (to look inside it).
  void Inspect(std::function<void(QWidget*)> inspect) { inspect_ = std::move(inspect); }
  const QList<SeenDialog>& seen() const { return seen_; }
  QStringList Texts() const;

 private:
  void Poll();
  QTimer* timer_;
  QList<SeenDialog> seen_;
  QList<bool> answers_;
  std::function<void(QWidget*)> inspect_;
};

// A main window over a scratch folder (error log and database in it), with
// a settings file of its own: the pages start from their defaults.
struct TestWindow {
  TestWindow();
  // Closes the window and builds it again over the same folder and
  // settings file, as the next start of the program does.
  void Restart();
  TempDir dir;
  TempDir settingsDir;
  std::unique_ptr<TfrmMain> window;
};

// Opens the page listed under `caption` in the navigation bar, as a click
// on the item does, and returns it.
template <typename Page>
Page* OpenPage(TestWindow& w, const QString& caption) {
  w.window->Navigate(w.window->NavItem(caption));
  return qobject_cast<Page*>(w.window->Page(caption));
}

// A QApplication with the font of the program, for tests' main().
int RunGuiTests(int argc, char** argv, QObject* testObject);

#define LUMARIN_GUI_TEST_MAIN(TestClass) \
  int main(int argc, char** argv) {      \
    TestClass tc;                        \
    return RunGuiTests(argc, argv, &tc); \
  }

}  // namespace lumarin
