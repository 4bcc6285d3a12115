// Build tool: draws the program's icon (packaging/icons/lumarin.svg, made of
// rounded rectangles only) into a PNG of a given size, so that the PNG sizes
// the desktop wants come from the one drawing.
//   lumarin_render_icon ICON.svg SIZE OUT.png
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QXmlStreamReader>
#include <cstdio>

namespace {

bool Render(const QString& svgPath, int size, const QString& pngPath) {
  QFile svg(svgPath);
  if (!svg.open(QIODevice::ReadOnly)) return false;
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QXmlStreamReader xml(&svg);
  qreal scale = 1;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const QXmlStreamAttributes a = xml.attributes();
    if (xml.name() == QLatin1String("svg")) {
      scale = size / a.value("width").toDouble();
    } else if (xml.name() == QLatin1String("rect")) {
      QRectF r(a.value("x").toDouble() * scale, a.value("y").toDouble() * scale, a.value("width").toDouble() * scale,
               a.value("height").toDouble() * scale);
      painter.setBrush(QColor(a.value("fill").toString()));
      qreal rx = a.value("rx").toDouble() * scale, ry = a.value("ry").toDouble() * scale;
      painter.drawRoundedRect(r, rx, ry);
    }
  }
  painter.end();
  return !xml.hasError() && image.save(pngPath, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: lumarin_render_icon ICON.svg SIZE OUT.png\n");
    return 2;
  }
  if (!Render(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]).toInt(),
              QString::fromLocal8Bit(argv[3]))) {
    std::fprintf(stderr, "lumarin_render_icon: cannot draw %s\n", argv[3]);
    return 1;
  }
  return 0;
}
