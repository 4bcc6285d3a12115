/*
 * Provides the page framework: a caption-keyed registry of page factories, the guarded runner for
 * a page's jobs, and helpers for file dialogs and common widget rows. Registration checks each
 * caption against the navigation table and rejects duplicates, so every page maps to exactly one
 * navigation item. RunGuarded turns a job's exceptions and any error-log warning into messages
 * through the shell.
 */
#include "app/page.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "app/navigation.h"
#include "app/qt_shell.h"
#include "app/qt_text.h"
#include "core/context.h"
#include "core/errors.h"
#include "core/output_rule.h"

namespace lumarin {

namespace {

// The registry is a function-local static, so it is constructed on first use, even when a page
// registers during static initialisation from another file.
QMap<QString, PageFactory>& Pages() {
  static QMap<QString, PageFactory> pages;
  return pages;
}

}  // namespace

void RegisterPage(const QString& caption, PageFactory factory) {
  // Home and exit are navigation captions, but the main window handles them itself, so no page may
  // claim them.
  if (!lumarin::IsNavigationCaption(caption) || caption == QString::fromUtf8(lumarin::kHomeCaption) ||
      caption == QString::fromUtf8(lumarin::kExitCaption))
    throw std::logic_error("page registered under \"" + caption.toStdString() +
                           "\", which is not the caption of a navigation item (app/navigation.cpp)");
  if (Pages().contains(caption)) throw std::logic_error("two pages registered under \"" + caption.toStdString() + "\"");
  Pages().insert(caption, std::move(factory));
}

// When no page is registered under the caption, an empty factory is returned.
PageFactory FindPage(const QString& caption) { return Pages().value(caption); }

QString ToQtFilter(const QString& filter) {
  // The filter is read as description|pattern pairs. For example, "Text|*.txt;*.log|All|*.*"
  // becomes "Text (*.txt *.log);;All (*.*)". A description that already contains "(" is kept as it
  // is.
  QStringList parts = filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString pattern = parts[i + 1];
    pattern.replace(';', ' ');
    out << (parts[i].contains('(') ? parts[i] : parts[i] + " (" + pattern + ")");
  }
  // When there is not even one pair, the filter text is passed through unchanged.
  if (out.isEmpty()) out << filter;
  return out.join(";;");
}

void LumarinPage::RunGuarded(const std::function<void()>& job) {
  // The error-log fault is cleared first, so the warning taken afterwards belongs to this job
  // only.
  env_.ctx.errorLogFault.clear();
  try {
    job();
  } catch (const EJobStopped& e) {
    // EJobStopped is caught before std::exception, so a stopped job gets its own message even if
    // it is also a std::exception.
    env_.shell.ShowStopped(e.what());
  } catch (const std::exception& e) {
    env_.shell.ShowGeneralError(e.what());
  }
  // The error-log warning is shown after the job, whether the job succeeded, stopped or failed.
  const std::string logWarning = lumarin::TakeErrorLogWarning(env_.ctx);
  if (!logWarning.empty()) env_.shell.ShowMessage(MessageStyle::Warning, logWarning, {});
}

void PrepareFileDialog(QFileDialog& dialog) {
  // Qt's own dialog on every desktop, so that it speaks the program's
  // Chinese and opens at a size we control.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setViewMode(QFileDialog::Detail);
  auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  // Without the dialog's tree view, only the detail view mode is applied.
  if (!tree) return;
  // Size, type and date take what their contents need; the name the rest.
  QHeaderView* header = tree->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int i = 1; i < header->count(); ++i) header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
  // Wide enough for a date column in full and a name column of about 40
  // characters beside the sidebar.
  const QFontMetrics fm(tree->font());
  const int columns = fm.horizontalAdvance(QStringLiteral("M")) * 40 +
                      fm.horizontalAdvance(QStringLiteral(" 9999.9 MiB ")) +
                      fm.horizontalAdvance(QStringLiteral(" txt File ")) * 2 +
                      fm.horizontalAdvance(QStringLiteral(" 2026/12/31 23:59 "));
  const int sidebar = 160;
  // The dialog's width covers the columns, a 160 px sidebar and 48 px of frame; neither width nor
  // height goes below the dialog's size hint, and the height is at least 420 px.
  dialog.resize(std::max(dialog.sizeHint().width(), columns + sidebar + 48), std::max(dialog.sizeHint().height(), 420));
}

void LumarinPage::PickOpenFile(QLineEdit* target, const QString& initialName, const QString& filter) {
  QFileDialog dialog(this);
  PrepareFileDialog(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(ToQtFilter(filter));
  // The dialog opens on the field's current text, or on the initial name when the field is empty.
  dialog.selectFile(target->text().isEmpty() ? initialName : target->text());
  // When the dialog is cancelled, the field keeps its text.
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    target->setText(dialog.selectedFiles().first());
}

void LumarinPage::PickSaveFile(QLineEdit* target, const QString& initialName, const QString& filter,
                               const QString& defaultExtension) {
  QFileDialog dialog(this);
  PrepareFileDialog(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The dialog does not ask before overwriting an existing file.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setNameFilter(ToQtFilter(filter));
  // The default suffix is added to a typed name that has no extension.
  if (!defaultExtension.isEmpty()) dialog.setDefaultSuffix(defaultExtension);
  dialog.selectFile(target->text().isEmpty() ? initialName : target->text());
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    target->setText(dialog.selectedFiles().first());
}

QGroupBox* FileRow(const QString& caption, const QString& button, QLineEdit** edit, QPushButton** btn,
                   QWidget* parent) {
  auto* group = new QGroupBox(caption, parent);
  *edit = new QLineEdit(group);
  *btn = new QPushButton(button, group);
  auto* row = new QHBoxLayout(group);
  // The line edit has stretch 1, so it takes all the spare width beside the button.
  row->addWidget(*edit, 1);
  row->addWidget(*btn);
  return group;
}

QGroupBox* HelpFrame(const QString& helpText, QWidget* parent, QPlainTextEdit** textBox) {
  auto* frame = new QGroupBox(QStringLiteral("功能说明："), parent);
  auto* text = new QPlainTextEdit(frame);
  text->setReadOnly(true);
  text->setPlainText(helpText);
  (new QVBoxLayout(frame))->addWidget(text);
  // The text box is handed back only when the caller asks for it.
  if (textBox) *textBox = text;
  return frame;
}

}  // namespace lumarin
