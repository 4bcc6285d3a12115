/*
 * Draws spine labels onto any paged device, one sheet at a time. SetUpLabelSheet sizes the page,
 * then DrawLabels walks the sheets and calls DrawLabelPage for each. DrawLabelPage turns each
 * label's millimetre boxes into device units and records every sheet it draws in the shared
 * PagesDrawn counter. WriteLabelsPdf sends a PDF writer's bytes through OutputDevice into an
 * OutputFile, and commits only after the painter and writer have finished and no write failed.
 */
#include "report/label_report.h"

#include <QFont>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <exception>
#include <optional>

#include "core/common.h"
#include "core/progress.h"
#include "report/qt_text.h"

namespace lumarin {
namespace {

// Scales every millimetre value alike; at 1200 dpi there are about 47.24 dots per millimetre, so a
// box 10 mm from the left starts near 472 units.
QRectF ToDevice(const LabelBox& box, double dotsPerMm) {
  return QRectF(box.left * dotsPerMm, box.top * dotsPerMm, box.width * dotsPerMm, box.height * dotsPerMm);
}

}  // namespace

report_internal::DrawnPages& report_internal::PagesDrawn() {
  static DrawnPages drawn;
  return drawn;
}

void SetUpLabelSheet(QPagedPaintDevice& device) {
  device.setPageSize(QPageSize(QSizeF(LabelSheet::kWidth, LabelSheet::kHeight), QPageSize::Millimeter,
                               QStringLiteral("label sheet"), QPageSize::ExactMatch));
  device.setPageOrientation(QPageLayout::Portrait);
  device.setPageMargins(QMarginsF(0, 0, 0, LabelSheet::kBottomMargin), QPageLayout::Millimeter);
}

// Rounds up, so one label more than a full sheet holds takes a second sheet; 0 labels give 0
// sheets.
int LabelPageCount(size_t labels) {
  const size_t perPage = static_cast<size_t>(LabelSheet::LabelsPerPage());
  return static_cast<int>((labels + perPage - 1) / perPage);
}

void DrawLabelPage(QPainter& painter, double dotsPerMm, const std::vector<LabelRow>& rows, int page) {
  const int64_t perPage = LabelSheet::LabelsPerPage();
  const int64_t first = static_cast<int64_t>(page) * perPage;
  // An out-of-range page returns before the counter update, so PagesDrawn counts only sheets that
  // had labels.
  if (page < 0 || first >= static_cast<int64_t>(rows.size())) return;
  const int64_t end = std::min<int64_t>(first + perPage, static_cast<int64_t>(rows.size()));
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(16);
  // The outer save keeps the caller's font and pen; the inner save per line drops each clip, since
  // IntersectClip would otherwise narrow every later box.
  painter.save();
  painter.setFont(font);
  painter.setPen(Qt::black);
  for (int64_t n = first; n < end; ++n) {
    const LabelPlacement at = PlaceLabel(n);
    const std::vector<std::string> lines = LabelLines(rows[static_cast<size_t>(n)]);
    for (int i = 0; i < 3; ++i) {
      const QRectF box = ToDevice(at.lines[i], dotsPerMm);
      painter.save();
      painter.setClipRect(box, Qt::IntersectClip);
      painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, ToQ(lines[i]));
      painter.restore();
    }
  }
  painter.restore();
  auto& drawn = report_internal::PagesDrawn();
  ++drawn.count;
  drawn.last = page;
}

void DrawLabels(QPainter& painter, QPagedPaintDevice& device, const std::vector<LabelRow>& rows, Shell* shell) {
  const double dotsPerMm = device.logicalDpiX() / 25.4;
  const int pages = LabelPageCount(rows.size());
  // The guards exist only with a shell and are destroyed when DrawLabels returns.
  std::optional<BusyGuard> busy;
  std::optional<ProgressScope> progress;
  std::optional<EventPump> pump;
  if (shell) {
    busy.emplace(*shell);
    progress.emplace(*shell, pages);
    pump.emplace(*shell);
  }
  for (int page = 0; page < pages; ++page) {
    // The device already has the first page open, so newPage comes only between sheets.
    if (page > 0) device.newPage();
    DrawLabelPage(painter, dotsPerMm, rows, page);
    if (progress) progress->Set(page + 1);
    if (pump) pump->Tick();
  }
}

namespace {

// Hands the PDF writer's bytes to an OutputFile, so that the file is
// replaced only once complete. A failed write is kept and raised after.
class OutputDevice : public QIODevice {
 public:
  explicit OutputDevice(OutputFile& out) : out_(out) { open(QIODevice::WriteOnly); }
  std::exception_ptr failure;

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    // After one failure every later write fails too, so the file never gets bytes after a gap.
    if (failure) return -1;
    try {
      out_.Write(std::string_view(data, static_cast<size_t>(size)));
    } catch (...) {
      failure = std::current_exception();
      return -1;
    }
    return size;
  }

 private:
  OutputFile& out_;
};

}  // namespace

void WriteLabelsPdf(const std::string& path, const std::vector<LabelRow>& rows, Shell* shell) {
  OutputFile out(path);
  OutputDevice device(out);
  {
    QPdfWriter writer(&device);
    writer.setResolution(1200);
    writer.setCreator(QStringLiteral("Lumarin"));
    SetUpLabelSheet(writer);
    QPainter painter(&writer);
    if (!painter.isActive()) throw EInOutError(FileErrorMessage(Gbk("无法写入文件"), path, EIO));
    DrawLabels(painter, writer, rows, shell);
  }
  // Raises the first write failure instead of committing a partial file.
  if (device.failure) std::rethrow_exception(device.failure);
  out.Commit();
}

}  // namespace lumarin
