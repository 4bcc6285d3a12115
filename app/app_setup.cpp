#include "app/app_setup.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QProxyStyle>
#include <QStyleOptionGroupBox>
#include <QTranslator>

namespace {

class LumarinStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_ToolTip_WakeUpDelay) return 500;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

  // A group box's title is measured with the box's own font, so that a
  // title in a CJK font is not clipped at its last character.
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override {
    QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
    if (control != CC_GroupBox || sub != SC_GroupBoxLabel || !widget) return rect;
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (!box || box->text.isEmpty()) return rect;
    const int need = widget->fontMetrics().size(Qt::TextShowMnemonic, box->text).width() + 1;
    if (rect.width() >= need) return rect;
    if (box->textAlignment & Qt::AlignRight)
      rect.setLeft(rect.right() - need + 1);
    else
      rect.setWidth(need);
    return rect;
  }
};

}  // namespace

bool LoadQtChinese(QApplication& app) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QApplication::installTranslator(translator);
}

void SetUpApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("Lumarin3.0"));
  // The program speaks Chinese whatever the desktop's language: Qt's own
  // dialogs and buttons too, and numbers and dates as in China.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  LoadQtChinese(app);
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setPixelSize(13);
  QApplication::setFont(font);
  app.setStyle(new LumarinStyle);
}
