// The label report of "书标打印" (both programs draw it): draws the label
// table's rows as spine labels on any paged device — the print preview, the
// printer, a PDF file — from the sheet geometry of features/spine_labels.h
// (millimetres). A page is drawn only when it is asked for, so that the
// preview of 100,000 labels draws just the pages in view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "features/spine_labels.h"

class QPagedPaintDevice;
class QPainter;

namespace lumarin {

class Shell;

// Sets the device's page to the label sheet: 162 x 279 mm, margins 0 but a
// bottom margin of 0.35 mm.
void SetUpLabelSheet(QPagedPaintDevice& device);

// The sheets `labels` labels fill (0 for none).
int LabelPageCount(size_t labels);

// Draws the labels of one sheet (`page` from 0) with the painter's origin at
// the sheet's top left corner and `dotsPerMm` painter units to the
// millimetre: each line in Arial 16 pt (a metric twin where Arial is
// missing, the program's Chinese font for Chinese characters), clipped to
// its box so that a long call number never runs over the next label. A page
// past the last draws nothing.
void DrawLabelPage(QPainter& painter, double dotsPerMm, const std::vector<LabelRow>& rows, int page);

// Draws every row as a label, in the given order, one sheet after another
// (newPage between them). With a shell, the job is busy and its progress
// runs over the sheets, with window events let through. REQUIRES: painter is
// active on `device`, which was set up with SetUpLabelSheet.
void DrawLabels(QPainter& painter, QPagedPaintDevice& device, const std::vector<LabelRow>& rows,
                Shell* shell = nullptr);

// Writes the labels into a PDF file (written whole, sheet by sheet, never
// held in memory). With a shell, progress as DrawLabels. Throws EInOutError
// naming the file when it cannot be written.
void WriteLabelsPdf(const std::string& path, const std::vector<LabelRow>& rows, Shell* shell = nullptr);

namespace report_internal {
// What DrawLabelPage has drawn since the program started: how many sheets,
// and the last one (for the preview's tests).
struct DrawnPages {
  int64_t count = 0;
  int last = -1;
};
DrawnPages& PagesDrawn();
}  // namespace report_internal

}  // namespace lumarin
