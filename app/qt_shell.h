// The shell of the desktop program: message boxes, the busy state, the
// status-bar progress bar and the record reader's error dialog.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

#include "core/job_stop.h"
#include "core/shell.h"

namespace lumarin {

class BusyInputFilter;

// The application title: the plain message style and the general error
// display carry it.
inline constexpr const char* kAppTitle = "Lumarin3.0";

// Names `control` as the stop control of its page's job: while the window
// is busy, user input reaches it (and the widgets inside it) and nothing
// else of the window. A page marks its stop button once, when it builds it;
// the control must stay enabled during the job for a click to reach it.
void MarkAsStopControl(QWidget* control);
// True for a control marked with MarkAsStopControl, or a widget inside one.
bool IsStopControl(const QWidget* widget);

class QtShell : public Shell {
 public:
  // `window` parents the dialogs; `progress` is the status bar's prgBar;
  // `stop`, when given, is the status bar's "停止": shown while a job runs,
  // a stop control (MarkAsStopControl), and a click on it asks the job to
  // stop (RequestStop).
  QtShell(QWidget* window, QProgressBar* progress, QAbstractButton* stop = nullptr);
  ~QtShell() override;

  void ShowMessage(MessageStyle style, const std::string& text, const std::string& caption) override;
  void ShowResult(MessageStyle style, const std::string& text, const std::string& caption) override;
  // Questions read 是/否, messages 确定.
  bool Ask(const std::string& text, const std::string& caption) override;
  bool AskDefaultNo(const std::string& text, const std::string& caption) override;
  // One push button a choice; the first is the default, the last answers Esc.
  size_t Choose(const std::string& text, const std::vector<std::string>& buttons, const std::string& caption) override;
  // The busy state: the hourglass cursor, and every user input event of
  // the application (keys, mouse buttons, wheel, shortcuts, drops) refused
  // except those for a stop control and for a modal dialog that the job
  // opened (its questions and its error dialog). So a second click on a
  // start button, a navigation click or a key typed into a page's field
  // never reaches the page while its job runs.
  void EnterBusy() override;
  void LeaveBusy() override;
  void SetProgressTotal(int64_t total) override;
  void SetProgressPosition(int64_t position) override { position_ = position; }
  void ShowProgress() override;
  void HideProgress() override;
  void ProcessEvents() override;
  bool AskContinueAfterRecordError(const std::string& fileName, int64_t recordNo,
                                   const std::string& recordText) override;

  // The general error display: the error's text (with the full-stop rule)
  // in a box titled "Lumarin3.0" with an error icon.
  void ShowGeneralError(const std::string& gbkMessage);

  // Asks the running job to stop (JobStop::Request, core/job_stop.h).
  // The request ends with the job's busy state.
  void RequestStop();
  bool StopRequested() override { return jobStop_.Requested(); }
  // The window's close (JobStop::MayClose): true while no job runs; during
  // one it asks, and on "是" stops the job and closes the window once the
  // job has ended.
  bool MayCloseWindow();
  // How a job that ended by EJobStopped is reported: its text in an
  // information box, or nothing when the window is closing.
  void ShowStopped(const std::string& gbkMessage);

  // True while no long operation runs.
  bool IsIdle() const { return busyDepth_ == 0; }

 private:
  void UpdateProgressBar();
  bool AskWithDefault(const std::string& text, const std::string& caption, bool defaultYes);
  void ShowStopTaken();
  QPointer<QWidget> window_;
  QPointer<QProgressBar> progress_;
  QPointer<QAbstractButton> stop_;
  JobStop jobStop_;
  int busyDepth_ = 0;
  BusyInputFilter* inputFilter_ = nullptr;
  int64_t total_ = 0, position_ = 0;
};

}  // namespace lumarin
