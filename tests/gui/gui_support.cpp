/*
 * Helpers for driving the real main window in tests. ModalWatcher polls every 5 ms for the active
 * modal widget, records it and answers it; its timer fires inside a dialog's own event loop, so it
 * closes dialogs that a blocking call opened. TestWindow builds a TfrmMain over scratch files and
 * its own settings folder. RunGuiTests sets up the application before Qt Test runs the slots.
 */
#include "gui_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "app/app_setup.h"
#include "app/record_error_dialog.h"

namespace lumarin {

ModalWatcher::ModalWatcher() : timer_(new QTimer) {
  timer_->setInterval(5);
  QObject::connect(timer_, &QTimer::timeout, [this] { Poll(); });
  timer_->start();
}

ModalWatcher::~ModalWatcher() { delete timer_; }

void ModalWatcher::ScriptAnswers(std::initializer_list<bool> answers) {
  for (bool a : answers) answers_.append(a);
}

QStringList ModalWatcher::Texts() const {
  QStringList out;
  for (const auto& d : seen_) out << d.text;
  return out;
}

void ModalWatcher::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) return;
  SeenDialog seen;
  seen.title = modal->windowTitle();
  seen.className = QString::fromLatin1(modal->metaObject()->className()).section("::", -1);
  // Scripted answers are used in order; once none are left, every answer is true.
  auto answer = [this] { return answers_.isEmpty() ? true : answers_.takeFirst(); };
  if (inspect_) inspect_(modal);
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    seen.text = box->text();
    seen.icon = box->icon();
    for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
    if (QPushButton* d = box->defaultButton()) seen.defaultButton = d->text();
    seen_.append(seen);
    QAbstractButton* button = box->button(QMessageBox::Ok);
    // A box with an OK button gets OK whatever the script says; only Yes/No boxes use up a
    // scripted answer.
    if (!button) button = box->button(answer() ? QMessageBox::Yes : QMessageBox::No);
    if (button) button->click();
    return;
  }
  if (auto* dialog = qobject_cast<TfrmMessageBox*>(modal)) {
    seen.text = dialog->edtReco->text();
    seen_.append(seen);
    (answer() ? dialog->btnContinue : dialog->btnCancel)->click();
    return;
  }
  // Any other modal is recorded with only its title and class name. If it is a dialog it is
  // rejected, which is how file pickers get cancelled.
  seen_.append(seen);
  if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
}

TestWindow::TestWindow() { Restart(); }

void TestWindow::Restart() {
  window.reset();
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(settingsDir.path()));
  window = std::make_unique<TfrmMain>(dir.File("ErrorLog.txt"), dir.File("lumdata.mdb"));
  window->show();
}

int RunGuiTests(int argc, char** argv, QObject* testObject) {
  QApplication app(argc, argv);
  // No test reads or writes the settings of the user who runs it.
  TempDir settings;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(settings.path()));
  SetUpApplication(app);
  return QTest::qExec(testObject, argc, argv);
}

}  // namespace lumarin
