#include "report/label_report.h"

#include <QFont>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <exception>

#include "app/qt_text.h"
#include "core/common.h"

namespace lumarin {
namespace {

QRectF ToDevice(const LabelBox& box, double dotsPerMm) {
  return QRectF(box.left * dotsPerMm, box.top * dotsPerMm, box.width * dotsPerMm, box.height * dotsPerMm);
}

}  // namespace

void SetUpLabelSheet(QPagedPaintDevice& device) {
  device.setPageSize(QPageSize(QSizeF(LabelSheet::kWidth, LabelSheet::kHeight), QPageSize::Millimeter,
                               QStringLiteral("label sheet"), QPageSize::ExactMatch));
  device.setPageOrientation(QPageLayout::Portrait);
  device.setPageMargins(QMarginsF(0, 0, 0, LabelSheet::kBottomMargin), QPageLayout::Millimeter);
}

void DrawLabels(QPainter& painter, QPagedPaintDevice& device, const std::vector<LabelRow>& rows) {
  const double dotsPerMm = device.logicalDpiX() / 25.4;
  // Arial 16 pt; where Arial is missing its metric twin stands in, and
  // Chinese characters fall back to the program's Chinese font.
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(16);
  painter.setFont(font);
  painter.setPen(Qt::black);
  int page = 0;
  for (size_t n = 0; n < rows.size(); ++n) {
    const LabelPlacement at = PlaceLabel(static_cast<int64_t>(n));
    if (at.page != page) {
      device.newPage();
      page = at.page;
    }
    const std::vector<std::string> lines = LabelLines(rows[n]);
    for (int i = 0; i < 3; ++i) {
      const QRectF box = ToDevice(at.lines[i], dotsPerMm);
      painter.save();
      painter.setClipRect(box);
      painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, ToQ(lines[i]));
      painter.restore();
    }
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
    if (failure) return -1;
    try {
      out_.Write(std::string(data, static_cast<size_t>(size)));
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

void WriteLabelsPdf(const std::string& path, const std::vector<LabelRow>& rows) {
  OutputFile out(path);
  OutputDevice device(out);
  {
    QPdfWriter writer(&device);
    writer.setResolution(1200);
    writer.setCreator(QStringLiteral("Lumarin"));
    SetUpLabelSheet(writer);
    QPainter painter(&writer);
    if (!painter.isActive()) throw EInOutError(FileErrorMessage(Gbk("无法写入文件"), path, EIO));
    DrawLabels(painter, writer, rows);
  }
  if (device.failure) std::rethrow_exception(device.failure);
  out.Commit();
}

}  // namespace lumarin
