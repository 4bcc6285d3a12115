// The label report of "书标打印" (both programs draw it): draws the label table's rows as spine
// labels on any paged device — the print preview, the printer, a PDF file —
// from the sheet geometry of features/spine_labels.h (millimetres).
#pragma once

#include <string>
#include <vector>

#include "features/spine_labels.h"

class QPagedPaintDevice;
class QPainter;

namespace lumarin {

// Sets the device's page to the label sheet: 162 x 279 mm, margins 0 but a
// bottom margin of 0.35 mm.
void SetUpLabelSheet(QPagedPaintDevice& device);

// Draws every row as a label, in the given order, starting a new page on the
// device after each full sheet. Each line is clipped to its box, so a long
// call number never runs over the next label. REQUIRES: painter is active on
// `device`, which was set up with SetUpLabelSheet.
void DrawLabels(QPainter& painter, QPagedPaintDevice& device, const std::vector<LabelRow>& rows);

// Writes the labels into a PDF file (written whole). Throws EInOutError
// naming the file when it cannot be written.
void WriteLabelsPdf(const std::string& path, const std::vector<LabelRow>& rows);

}  // namespace lumarin
