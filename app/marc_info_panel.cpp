/*
 * Builds the floating help panel as a frame placed on a window. It holds a title label, a close
 * button and a word-wrapped body label, all positioned by hand at fixed pixel sizes. ShowHelp
 * fills the labels and sizes the frame from how many lines the body wraps to. Dragging the title
 * label moves the panel through the event filter, which uses a press offset kept between mouse
 * events, and MoveWithin keeps the title bar inside the window.
 */
#include "app/marc_info_panel.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/qt_text.h"

namespace lumarin {

namespace {
constexpr int kBodyMargin = 5;  // above and below the body text: 20 + 2 * 5 = the 30 px of the height rule
// The horizontal inset of the body and of the title text.
constexpr int kSideMargin = 3;
}  // namespace

// A 12 px font is set on the frame before the labels are made, so the labels inherit it and
// BodyLines measures with it.
TfraMMarcInfo::TfraMMarcInfo(QWidget* window, std::function<void()> onClose) : QFrame(window) {
  setObjectName("fraMMarcInfo");
  QFont panelFont = font();
  panelFont.setPixelSize(12);
  setFont(panelFont);
  setAutoFillBackground(true);
  QPalette body = palette();
  body.setColor(QPalette::Window, Qt::white);
  body.setColor(QPalette::WindowText, Qt::black);
  setPalette(body);
  setFrameShape(QFrame::Box);
  setLineWidth(0);

  lblTitle = new QLabel(this);
  lblTitle->setObjectName("lblTitle");
  QFont bold = panelFont;
  bold.setBold(true);
  lblTitle->setFont(bold);
  lblTitle->setAutoFillBackground(true);
  QPalette title = lblTitle->palette();
  title.setColor(QPalette::Window, QColor(49, 106, 197));
  title.setColor(QPalette::WindowText, Qt::white);
  lblTitle->setPalette(title);
  lblTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The title's right margin equals kTitleHeight, which keeps its text clear of the square close
  // button in the top-right corner.
  lblTitle->setContentsMargins(kSideMargin, 0, kTitleHeight, 0);
  lblTitle->setGeometry(0, 0, kWidth, kTitleHeight);
  lblTitle->setCursor(Qt::SizeAllCursor);
  // The title label is the drag handle; its mouse events go through eventFilter.
  lblTitle->installEventFilter(this);

  btnClose = new QToolButton(this);
  btnClose->setObjectName("btnClose");
  btnClose->setAutoRaise(true);
  btnClose->setText(QStringLiteral("×"));
  btnClose->setToolTip(QStringLiteral("关闭"));
  btnClose->setPalette(title);
  btnClose->setGeometry(kWidth - kTitleHeight, 0, kTitleHeight, kTitleHeight);
  connect(btnClose, &QToolButton::clicked, this, [onClose] { onClose(); });

  lblBody = new QLabel(this);
  lblBody->setObjectName("lblBody");
  lblBody->setWordWrap(true);
  lblBody->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblBody->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Until ShowHelp runs, the panel is sized for one body line.
  resize(kWidth, kTitleHeight + QFontMetrics(panelFont).lineSpacing() + 2 * kBodyMargin);
  hide();
}

int TfraMMarcInfo::BodyLines(const QString& body) const {
  int width = kWidth - 2 * kSideMargin;
  QFontMetrics fm(lblBody->font());
  if (body.isEmpty()) return 1;
  // A very tall bounding area keeps the measurement from being cut short, so only the width limits
  // the wrapping.
  QRect bounds = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, body);
  // n lines take (n - 1) line spacings and one font height.
  int extra = bounds.height() - fm.height();
  // The count is rounded to the nearest line. For example, with height 14 and spacing 16, three
  // lines measure 14 + 32 = 46, so (32 + 8) / 16 = 2 and the result is 3.
  return std::max(1, 1 + (extra + fm.lineSpacing() / 2) / fm.lineSpacing());
}

void TfraMMarcInfo::ShowHelp(const FieldHelp& help) {
  // raise puts the panel above the window's other children, which it floats over.
  show();
  raise();
  lblTitle->setText(ToQ(help.title));
  QString body = ToQ(help.body);
  lblBody->setText(body);
  int lines = BodyLines(body);
  int height = lines * QFontMetrics(lblBody->font()).lineSpacing() + 30;
  resize(kWidth, height);
  lblBody->setGeometry(kSideMargin, kTitleHeight + kBodyMargin, kWidth - 2 * kSideMargin,
                       height - kTitleHeight - 2 * kBodyMargin);
}

// The title bar never leaves the window, so the panel cannot be lost.
void TfraMMarcInfo::MoveWithin(QPoint to) {
  // std::clamp needs its low bound at or below its high bound, so each upper bound is held at 0 or
  // more when the window is smaller than the panel.
  if (QWidget* host = parentWidget()) {
    to.setX(std::clamp(to.x(), 0, std::max(0, host->width() - width())));
    // Only the title bar must stay in view vertically, so the panel's body may run below the
    // window's edge.
    to.setY(std::clamp(to.y(), 0, std::max(0, host->height() - kTitleHeight)));
  }
  move(to);
}

bool TfraMMarcInfo::eventFilter(QObject* watched, QEvent* event) {
  if (watched != lblTitle) return QFrame::eventFilter(watched, event);
  auto* mouse = static_cast<QMouseEvent*>(event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (mouse->button() != Qt::LeftButton) break;
      dragging_ = true;
      // The offset is the press point relative to the panel, so the panel follows the pointer
      // without jumping.
      dragOffset_ = mouse->globalPosition().toPoint() - pos();
      return true;
    case QEvent::MouseMove:
      if (!dragging_) break;
      MoveWithin(mouse->globalPosition().toPoint() - dragOffset_);
      return true;
    // A release of any button ends the drag.
    case QEvent::MouseButtonRelease:
      dragging_ = false;
      return true;
    default:
      break;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace lumarin
