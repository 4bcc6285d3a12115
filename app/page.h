// A feature page of the main window, and the registry through which the
// pages make themselves known. A navigation item is shown only when a page
// with its caption is registered.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QFileDialog;

namespace lumarin {

struct Context;
class QtShell;

// What a page gets from the main window.
struct PageEnv {
  Context& ctx;
  QtShell& shell;
};

class LumarinPage : public QWidget {
  Q_OBJECT
 public:
  LumarinPage(PageEnv& env, QWidget* parent) : QWidget(parent), env_(env) {}
  // Called each time the navigation bar brings the page up.
  virtual void Activated() {}
  // The window's "记录编码：" changed: a page showing records reads them again.
  virtual void EncodingChoiceChanged() {}

 protected:
  // Runs a button's job; an error that escapes it goes to the general error
  // display (the engine has left the busy state on its way out), a job the
  // user stopped to the notice that says so (QtShell::ShowStopped).
  void RunGuarded(const std::function<void()>& job);

  // The shared file pickers. The filter is a list of "description|pattern"
  // pairs separated by '|'; the chosen path goes into `target`.
  void PickOpenFile(QLineEdit* target, const QString& initialName, const QString& filter);
  void PickSaveFile(QLineEdit* target, const QString& initialName, const QString& filter,
                    const QString& defaultExtension);

  PageEnv& env_;
};

// The record-file filter and the list filters the pages use.
inline const QString kMarcFilter = QStringLiteral("marc file(*.iso)|*.iso|text file(*.txt)|*.txt");
inline const QString kIsoOnlyFilter = QStringLiteral("marc file(*.iso)|*.iso");
inline const QString kTextFilter = QStringLiteral("text file(*.txt)|*.txt");
inline const QString kTextOrMarcFilter = QStringLiteral("text file(*.txt)|*.txt|marc file(*.iso)|*.iso");
// Workbooks: both formats open; Lumarin saves .xlsx.
inline const QString kSheetFilter = QStringLiteral("EXCEL file(*.xls *.xlsx)|*.xls;*.xlsx");
inline const QString kSheetSaveFilter = QStringLiteral("EXCEL file(*.xlsx)|*.xlsx");

// Sets a file dialog up as the pages show it: Qt's own dialog in the detail
// view, opening wide enough that its columns (name, size, type, date) show
// whole.
void PrepareFileDialog(QFileDialog& dialog);

// The frame "功能说明：" holding a page's read-only help text. Returns the
// frame; *textBox, when given, receives the text box inside it.
QGroupBox* HelpFrame(const QString& helpText, QWidget* parent, QPlainTextEdit** textBox = nullptr);

// A group box titled `caption` holding a file name field and its button
// ("浏览...", "另存..."); *edit and *btn receive the two.
QGroupBox* FileRow(const QString& caption, const QString& button, QLineEdit** edit, QPushButton** btn, QWidget* parent);

// Turns "desc|pattern|desc|pattern" into Qt's "desc (pattern);;desc (pattern)".
QString ToQtFilter(const QString& filter);

using PageFactory = std::function<LumarinPage*(PageEnv&, QWidget*)>;

// Registers the page opened by the navigation item with this caption.
// Throws std::logic_error when no navigation item has the caption (see
// app/navigation.h), or when a page is registered under it already; pages
// register during static initialisation, so a misspelt caption stops the
// program (and every window test) at start.
void RegisterPage(const QString& caption, PageFactory factory);
// The factory for a caption, or an empty function.
PageFactory FindPage(const QString& caption);

template <typename T>
struct PageRegistrar {
  explicit PageRegistrar(const char* utf8Caption) {
    RegisterPage(QString::fromUtf8(utf8Caption),
                 [](PageEnv& env, QWidget* parent) -> LumarinPage* { return new T(env, parent); });
  }
};
#define LUMARIN_REGISTER_PAGE(Class, utf8Caption) \
  static const ::lumarin::PageRegistrar<Class> pageRegistrar_##Class(utf8Caption);

}  // namespace lumarin
