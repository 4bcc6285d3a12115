// A page's own progress display for the list exports: the count label
// "共 N 条" and a bar, hidden outside a run. The engines drive it through
// PageProgress (core/progress.h).
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <cstdint>

#include "core/progress.h"

namespace lumarin {

class LabelBarProgress : public PageProgress {
 public:
  LabelBarProgress(QLabel* label, QProgressBar* bar) : label_(label), bar_(bar) {}
  void Show(int64_t total) override {
    total_ = std::max<int64_t>(total, 0);
    label_->setText(QStringLiteral("共 %1 条").arg(total_));
    bar_->setRange(0, Scaled(total_));
    bar_->setValue(0);
    label_->show();
    bar_->show();
  }
  void SetPosition(int64_t position) override { bar_->setValue(Scaled(std::clamp<int64_t>(position, 0, total_))); }
  void Hide() override {
    label_->hide();
    bar_->hide();
  }

 private:
  // The bar counts in int: a total beyond its range is shown in proportion.
  int Scaled(int64_t n) const {
    constexpr int64_t kMax = INT32_MAX;
    return static_cast<int>(total_ <= kMax ? n : n * kMax / total_);
  }
  QLabel* label_;
  QProgressBar* bar_;
  int64_t total_ = 0;
};

}  // namespace lumarin
