// The report window "书标打印": the print preview of the labels, printing
// straight to the printer and saving the labels as PDF.
//
// The preview draws only the sheets in view, each through the one label
// renderer (report/label_report.h), so that 100,000 labels (some 4,200
// sheets) open at once and take no memory beyond the table itself.
#pragma once

#include <QAbstractScrollArea>
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "features/spine_labels.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace lumarin {

struct Context;

// The sheets of the label report one below the other, as on paper.
class LabelPreview : public QAbstractScrollArea {
  Q_OBJECT
 public:
  LabelPreview(const std::vector<LabelRow>& rows, QWidget* parent);

  int pageCount() const { return pages_; }
  // The sheet at the top of the view (from 0).
  int currentPage() const;
  // Scrolls the sheet (from 0) to the top of the view.
  void ShowPage(int page);
  // Screen pixels per millimetre of the sheet.
  double pixelsPerMm() const { return pixelsPerMm_; }
  // Sets the scale: 1 is the sheet's real size on this screen. The sheet at
  // the top of the view stays there.
  void SetZoom(double zoom);
  // Makes a sheet fill the view's width, now and whenever the view changes
  // size (until SetZoom).
  void FitWidth();

 signals:
  void currentPageChanged(int page);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  double PageHeight() const;  // pixels, gap included
  void ApplyScale(double pixelsPerMm);
  void UpdateScrollBars();

  const std::vector<LabelRow>& rows_;
  int pages_ = 0;
  double pixelsPerMm_ = 1;
  bool fitWidth_ = true;
  int shown_ = -1;       // the sheet ShowPage last brought up ...
  int shownValue_ = -1;  // ... while the view stands where it put it
};

class LabelReportWindow : public QDialog {
  Q_OBJECT
 public:
  // `rows` must outlive the window; `marcFile` is the file they were loaded
  // from (a PDF may not replace it); `guarded` runs a job with its errors
  // going to the general error display.
  LabelReportWindow(const std::vector<LabelRow>& rows, const std::string& marcFile, Context& ctx,
                    std::function<void(const std::function<void()>&)> guarded, QWidget* parent);

  LabelPreview* preview = nullptr;
  QPushButton* btnPrint = nullptr;  // "打印": to the printer, no printer dialog
  QPushButton* btnPdf = nullptr;    // "存为PDF..."
  QPushButton* btnPrevious = nullptr;
  QPushButton* btnNext = nullptr;
  QSpinBox* spePage = nullptr;  // the sheet shown, from 1
  QLabel* lblPages = nullptr;   // "共 N 页"
  QComboBox* cboZoom = nullptr;

  // Writes the labels into the PDF file after the output check.
  void SavePdf(const std::string& path);

 private:
  void ZoomChosen(int index);
  void Print();

  const std::vector<LabelRow>& rows_;
  std::string marcFile_;
  Context& ctx_;
  std::function<void(const std::function<void()>&)> guarded_;
};

}  // namespace lumarin
