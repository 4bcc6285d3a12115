// The floating help panel of the record grid (TfraMMarcInfo): a blue title
// bar with a close button and a white body naming the current field and its
// subfields. It lives on the window that holds the grid and is shown and
// hidden only by the grid's help switch.
#pragma once

#include <QFrame>
#include <QPoint>
#include <functional>

#include "viewer/field_dictionary.h"

class QLabel;
class QToolButton;

namespace lumarin {

class TfraMMarcInfo : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kWidth = 180;
  static constexpr int kTitleHeight = 20;

  // A hidden panel on `window`; `onClose` runs when its close button is
  // pressed (the grid switches its help off).
  TfraMMarcInfo(QWidget* window, std::function<void()> onClose);

  // Shows the panel with this help (GBK texts) and sizes it: as many lines
  // as the body takes wrapped at the label's width (at least one) times the
  // line height, plus 30 px.
  void ShowHelp(const FieldHelp& help);

  QLabel* lblTitle = nullptr;
  QToolButton* btnClose = nullptr;
  QLabel* lblBody = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int BodyLines(const QString& body) const;
  void MoveWithin(QPoint to);
  QPoint dragOffset_;
  bool dragging_ = false;
};

}  // namespace lumarin
