/*
 * Implements QtShell, the Qt side of the program's user-facing calls: message and question boxes,
 * progress bar updates, a stop button and a busy state during jobs. Each QMessageBox switches to
 * the arrow cursor over any wait cursor and restores it afterwards, and it is widened to fit its
 * title; boxes with standard buttons also get Chinese button labels. EnterBusy and LeaveBusy nest
 * by busyDepth_, and only the outermost pair sets the wait cursor, installs BusyInputFilter and
 * shows the stop button. Stop requests and window closing go through jobStop_, whose answer at
 * LeaveBusy decides whether the window closes once the job ends.
 */
#include "app/qt_shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "app/qt_text.h"
#include "app/record_error_dialog.h"
#include "core/errors.h"

namespace lumarin {

namespace {

// Plain gets no icon. The return after the switch covers values outside the named ones.
QMessageBox::Icon IconOf(MessageStyle style) {
  switch (style) {
    case MessageStyle::Information:
      return QMessageBox::Information;
    case MessageStyle::Warning:
      return QMessageBox::Warning;
    case MessageStyle::Error:
      return QMessageBox::Critical;
    case MessageStyle::Question:
      return QMessageBox::Question;
    case MessageStyle::Plain:
      return QMessageBox::NoIcon;
  }
  return QMessageBox::NoIcon;
}

QString CaptionOf(MessageStyle style, const std::string& caption) {
  if (!caption.empty()) return ToQ(caption);
  // With an empty caption, Plain uses the program title and every other style uses "提示信息".
  return style == MessageStyle::Plain ? QString::fromUtf8(kAppTitle) : QStringLiteral("提示信息");
}

// The property that marks a stop control; IsStopControl reads it up the parent chain.
constexpr const char* kStopControlProperty = "lumarinStopControl";

// These events count as input and are dropped by BusyInputFilter during a job. Paint, timer and
// other events pass, so the window keeps drawing.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// The buttons as a Chinese desktop labels them, whatever translation the
// running Qt found.
void LabelButtons(QMessageBox& box) {
  if (QAbstractButton* b = box.button(QMessageBox::Ok)) b->setText(QStringLiteral("确定"));
  if (QAbstractButton* b = box.button(QMessageBox::Yes)) b->setText(QStringLiteral("是(&Y)"));
  if (QAbstractButton* b = box.button(QMessageBox::No)) b->setText(QStringLiteral("否(&N)"));
  if (QAbstractButton* b = box.button(QMessageBox::Cancel)) b->setText(QStringLiteral("取消"));
}

// A window manager draws the title in its own font, often bold and larger
// than the program's, between the window's icon and its buttons; a box only
// as wide as a short text ("确定") would show "提示..." of its title. Room
// for the title at a third larger in bold, and for an icon and three
// buttons of 32 px each.
int TitleBarWidth(const QWidget& box) {
  QFont font = box.font();
  font.setBold(true);
  // A font set in points reports pixelSize -1, so the other branch scales the point size. For
  // example, a 12 px font becomes 16 px.
  if (font.pixelSize() > 0)
    font.setPixelSize(font.pixelSize() * 4 / 3);
  else
    font.setPointSizeF(font.pointSizeF() * 4 / 3);
  return QFontMetrics(font).horizontalAdvance(box.windowTitle()) + 4 * 32;
}

// Keeps the box at least as wide as its title needs: a message box sizes
// itself by its layout, so the width goes into the layout.
void WidenForTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  // The spacer goes in a new bottom row across all columns, with zero height, so it changes only
  // the minimum width.
  grid->addItem(new QSpacerItem(TitleBarWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                1, grid->columnCount());
}

}  // namespace

void MarkAsStopControl(QWidget* control) { control->setProperty(kStopControlProperty, true); }

bool IsStopControl(const QWidget* widget) {
  // Walks up from the widget to its window: a child of a marked control counts too, but the walk
  // stops at the window's edge.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (w->property(kStopControlProperty).toBool()) return true;
    if (w->isWindow()) break;
  }
  return false;
}

// Refuses user input while a job runs. Installed on the application, so it
// sees every event before its receiver; input for a stop control or for a
// modal dialog opened during the job passes.
class BusyInputFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false lets the event through. Non-input events and objects that are not widgets
    // always pass.
    if (!IsUserInput(event->type()) || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (IsStopControl(widget)) return false;
    QWidget* modal = QApplication::activeModalWidget();
    // Boxes opened during the job, such as questions and record-error dialogs, keep receiving
    // input.
    if (modal && (widget == modal || modal->isAncestorOf(widget))) return false;
    QWidget* popup = QApplication::activePopupWidget();
    if (popup && (widget == popup || popup->isAncestorOf(widget))) return false;
    // Any other input during a job is swallowed.
    return true;
  }
};

QtShell::QtShell(QWidget* window, QProgressBar* progress, QAbstractButton* stop)
    : window_(window), progress_(progress), stop_(stop) {
  // Without a stop button there is nothing to mark, hide or connect.
  if (!stop_) return;
  MarkAsStopControl(stop_);
  stop_->hide();
  // stop_ is the context object, so the connection goes away with the button.
  QObject::connect(stop_, &QAbstractButton::clicked, stop_, [this] { RequestStop(); });
}

QtShell::~QtShell() {
  // A filter still present means the shell is destroyed while busy, so the wait cursor from
  // EnterBusy is undone here.
  if (inputFilter_) {
    QApplication::restoreOverrideCursor();
    delete inputFilter_;
  }
}

void QtShell::ShowMessage(MessageStyle style, const std::string& text, const std::string& caption) {
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  QMessageBox box(IconOf(style), CaptionOf(style, caption), ToQ(text), QMessageBox::Ok, window_);
  LabelButtons(box);
  WidenForTitle(box);
  box.exec();
  QApplication::restoreOverrideCursor();
}

void QtShell::ShowResult(MessageStyle style, const std::string& text, const std::string& caption) {
  ShowMessage(style, text, caption);
}

bool QtShell::Ask(const std::string& text, const std::string& caption) { return AskWithDefault(text, caption, true); }

bool QtShell::AskDefaultNo(const std::string& text, const std::string& caption) {
  return AskWithDefault(text, caption, false);
}

bool QtShell::AskWithDefault(const std::string& text, const std::string& caption, bool defaultYes) {
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  QMessageBox box(QMessageBox::Question, CaptionOf(MessageStyle::Question, caption), ToQ(text),
                  QMessageBox::Yes | QMessageBox::No, window_);
  LabelButtons(box);
  WidenForTitle(box);
  box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
  // Escape and closing the box both count as No, so they return false.
  box.setEscapeButton(QMessageBox::No);
  bool yes = box.exec() == QMessageBox::Yes;
  QApplication::restoreOverrideCursor();
  return yes;
}

size_t QtShell::Choose(const std::string& text, const std::vector<std::string>& buttons, const std::string& caption) {
  // No buttons returns 0 without showing a box.
  if (buttons.empty()) return 0;
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  QMessageBox box(QMessageBox::Question, CaptionOf(MessageStyle::Question, caption), ToQ(text), QMessageBox::NoButton,
                  window_);
  std::vector<QPushButton*> pushed;
  for (const std::string& b : buttons) pushed.push_back(box.addButton(ToQ(b), QMessageBox::ActionRole));
  box.setDefaultButton(pushed.front());
  // Escape picks the last button.
  box.setEscapeButton(pushed.back());
  WidenForTitle(box);
  box.exec();
  QApplication::restoreOverrideCursor();
  const auto hit = std::find(pushed.begin(), pushed.end(), box.clickedButton());
  // A click outside the list returns the last index, the same as Escape. With three buttons and
  // the box closed, the result is 2.
  return hit == pushed.end() ? buttons.size() - 1 : static_cast<size_t>(hit - pushed.begin());
}

void QtShell::EnterBusy() {
  // Only the first entry starts the busy state; nested entries just raise the depth.
  if (busyDepth_++ != 0) return;
  jobStop_.JobBegins();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  inputFilter_ = new BusyInputFilter;
  qApp->installEventFilter(inputFilter_);
  if (stop_) {
    stop_->setEnabled(true);
    stop_->show();
  }
}

void QtShell::LeaveBusy() {
  // A LeaveBusy at depth 0 is ignored, so an unbalanced call cannot drive the depth below zero.
  if (busyDepth_ == 0) return;
  if (--busyDepth_ != 0) return;
  if (stop_) stop_->hide();
  // JobEnds reports whether the window should close now that the job is over.
  const bool close = jobStop_.JobEnds();
  delete inputFilter_;  // removes itself from the application
  inputFilter_ = nullptr;
  QApplication::restoreOverrideCursor();
  // Closed from the event loop, once the job's handler has returned.
  if (close && window_) QMetaObject::invokeMethod(window_, "close", Qt::QueuedConnection);
}

void QtShell::RequestStop() {
  // The busy flag tells jobStop_ whether a job is running when the request arrives.
  jobStop_.Request(busyDepth_ != 0);
  ShowStopTaken();
}

bool QtShell::MayCloseWindow() {
  // When closing is refused, the stop button shows as taken, as after a stop click.
  if (jobStop_.MayClose(*this, busyDepth_ != 0)) return true;
  ShowStopTaken();
  return false;
}

// The stop button is seen to be taken; the job ends at its next step.
void QtShell::ShowStopTaken() {
  if (stop_ && jobStop_.Requested()) stop_->setEnabled(false);
}

void QtShell::ShowStopped(const std::string& gbkMessage) {
  if (!jobStop_.SaysStopped()) return;
  ShowMessage(MessageStyle::Information, gbkMessage, {});
}

void QtShell::SetProgressTotal(int64_t total) {
  total_ = total;
  UpdateProgressBar();
}

void QtShell::UpdateProgressBar() {
  if (!progress_) return;
  // Computed in 64 bits, then clamped to 0..100. Position 50 of a total of 200 gives 25, and a
  // total of 0 gives 0.
  int percent = total_ > 0 ? static_cast<int>(position_ * 100 / total_) : 0;
  progress_->setValue(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

void QtShell::ShowProgress() {
  if (!progress_) return;
  UpdateProgressBar();
  progress_->show();
}

void QtShell::HideProgress() {
  if (progress_) progress_->hide();
}

void QtShell::ProcessEvents() {
  // The bar is updated first, so the repaint done while processing events shows the current
  // position.
  UpdateProgressBar();
  QApplication::processEvents();
}

bool QtShell::AskContinueAfterRecordError(const std::string& fileName, int64_t recordNo,
                                          const std::string& recordText) {
  UpdateProgressBar();
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  TfrmMessageBox dialog(window_);
  dialog.Fill(QFromPath(fileName), recordNo, ToQ(recordText));
  // Accepting the dialog means going on with the next record; any other result stops.
  bool goOn = dialog.exec() == QDialog::Accepted;
  QApplication::restoreOverrideCursor();
  return goOn;
}

void QtShell::ShowGeneralError(const std::string& gbkMessage) {
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  // The title is always the program title, and the message passes through ErrorDisplayText before
  // it is shown.
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kAppTitle), ToQ(ErrorDisplayText(gbkMessage)),
                  QMessageBox::Ok, window_);
  LabelButtons(box);
  WidenForTitle(box);
  box.exec();
  QApplication::restoreOverrideCursor();
}

}  // namespace lumarin
