// Every caption, hint and button text of every page shows whole at the
// program's font, and every input box is tall enough for its text: the
// pages are walked generically (each tab of each tab control too), so that
// pages added later are covered without a word here.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "app/page.h"
#include "gui_support.h"

using namespace lumarin;

namespace {

// The height of a window manager's title bar that every page leaves room for.
constexpr int kTitleBar = 24;

QString Plain(QString text) {
  text.remove(QStringLiteral("&&"));  // an escaped ampersand is one character wide; close enough
  return text.remove(QLatin1Char('&'));
}

int WidestLine(const QFontMetrics& fm, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, fm.horizontalAdvance(line));
  return widest;
}

// A line, number or list box of its own: not the line inside a spin box or
// a combo box, nor a table's cell editor.
bool IsInputBox(QWidget* w) {
  if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QAbstractSpinBox*>(w) && !qobject_cast<QComboBox*>(w)) return false;
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractItemView*>(p))
      return false;
  return true;
}

// Why the widget's text does not show whole, or an empty text when it does.
QString CutOff(QWidget* w) {
  const QFontMetrics fm(w->font());
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty() || label->textFormat() == Qt::RichText) return {};
    const QRect room =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    if (label->wordWrap()) {
      if (label->heightForWidth(label->width()) > label->height())
        return QStringLiteral("wrapped text is taller than the label");
      return {};
    }
    const int needW = WidestLine(fm, label->text());
    const int needH = fm.height() * (label->text().count(QLatin1Char('\n')) + 1);
    if (needW > room.width()) return QStringLiteral("needs %1 px, has %2").arg(needW).arg(room.width());
    if (needH > room.height() + 2) return QStringLiteral("needs %1 px high, has %2").arg(needH).arg(room.height());
    return {};
  }
  if (auto* group = qobject_cast<QGroupBox*>(w)) {
    if (group->title().isEmpty()) return {};
    QStyleOptionGroupBox opt;
    opt.initFrom(group);
    opt.text = group->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
    const int need = fm.horizontalAdvance(Plain(group->title()));
    if (title.right() > group->width() || need > title.width())
      return QStringLiteral("title needs %1 px, has %2")
          .arg(need)
          .arg(std::min(title.width(), group->width() - title.left()));
    return {};
  }
  if (IsInputBox(w)) {
    // A box squeezed below its natural height shows commas as dots and cuts
    // digits off at the bottom.
    const int need = std::max(w->sizeHint().height(), fm.height() + 2);
    if (w->height() < need) return QStringLiteral("box is %1 px high, needs %2").arg(w->height()).arg(need);
    return {};
  }
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    if (button->text().isEmpty()) return {};
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(button)) element = QStyle::SE_CheckBoxContents;
    if (qobject_cast<QRadioButton*>(button)) element = QStyle::SE_RadioButtonContents;
    const QRect room = button->style()->subElementRect(element, &opt, button);
    int need = WidestLine(fm, Plain(button->text()));
    if (!button->icon().isNull()) need += button->iconSize().width() + 4;
    if (need > room.width()) return QStringLiteral("needs %1 px, has %2").arg(need).arg(room.width());
    if (room.right() > button->width()) return QStringLiteral("runs past its own edge");
    return {};
  }
  return {};
}

// The cut texts among the visible widgets of `page`, as "class 'text': why".
QStringList CutTexts(QWidget* page) {
  QStringList out;
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(page)) continue;
    const QString why = CutOff(w);
    if (why.isEmpty()) continue;
    QString text;
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    if (IsInputBox(w)) text = w->objectName();
    out << QStringLiteral("%1 '%2': %3").arg(QString::fromLatin1(w->metaObject()->className()), text, why);
    // A text that leaves its parent's area is cut even when its own widget is wide enough.
  }
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(page) || !w->parentWidget() || w->isWindow()) continue;
    if (!qobject_cast<QLabel*>(w) && !qobject_cast<QAbstractButton*>(w) && !qobject_cast<QGroupBox*>(w)) continue;
    if (!w->parentWidget()->rect().contains(w->geometry()))
      out << QStringLiteral("%1 '%2' lies partly outside its parent")
                 .arg(QString::fromLatin1(w->metaObject()->className()),
                      qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : w->objectName());
  }
  return out;
}

}  // namespace

class TestCaptionsFit : public QObject {
  Q_OBJECT
 private slots:
  void everyTextOfEveryPageShowsWhole() {
    TestWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QTreeWidget* nav = w.window->navigation();
    int pages = 0;
    QStringList cut;
    for (int g = 0; g < nav->topLevelItemCount(); ++g) {
      for (int i = 0; i < nav->topLevelItem(g)->childCount(); ++i) {
        const QString caption = nav->topLevelItem(g)->child(i)->text(0);
        LumarinPage* page = w.window->Page(caption);
        if (!page) continue;
        w.window->ShowPage(caption);
        QApplication::processEvents();
        ++pages;
        // Each tab of each tab control in turn.
        QList<QTabWidget*> tabs = page->findChildren<QTabWidget*>();
        QList<int> choices;
        for (QTabWidget* t : tabs) choices << t->count();
        const int rounds = tabs.isEmpty() ? 1 : *std::max_element(choices.begin(), choices.end());
        for (int r = 0; r < rounds; ++r) {
          for (QTabWidget* t : tabs) t->setCurrentIndex(std::min(r, t->count() - 1));
          QApplication::processEvents();
          for (const QString& c : CutTexts(page)) cut << caption + ": " + c;
        }
        for (QTabWidget* t : tabs) t->setCurrentIndex(0);
        // Offscreen the window has no frame; under a window manager's title
        // bar the page is that much lower, and a layout that needs more than
        // it has squeezes its boxes.
        const int need = page->minimumSizeHint().height();
        if (need > page->height() - kTitleBar)
          cut << caption + QStringLiteral(": the page needs %1 px high, has %2 under a title bar")
                               .arg(need)
                               .arg(page->height() - kTitleBar);
      }
    }
    QVERIFY(pages > 0);
    cut.removeDuplicates();
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
  }

  void theNavigationItemsShowWhole() {
    TestWindow w;
    QTreeWidget* nav = w.window->navigation();
    QStringList cut;
    for (int g = 0; g < nav->topLevelItemCount(); ++g) {
      QTreeWidgetItem* group = nav->topLevelItem(g);
      for (int i = -1; i < group->childCount(); ++i) {
        QTreeWidgetItem* item = i < 0 ? group : group->child(i);
        const QRect rect = nav->visualItemRect(item);
        const int need = QFontMetrics(item->font(0)).horizontalAdvance(item->text(0)) + nav->iconSize().width() + 8;
        if (rect.left() + need > nav->viewport()->width()) cut << item->text(0);
      }
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
  }
};

LUMARIN_GUI_TEST_MAIN(TestCaptionsFit)
#include "test_captions_fit.moc"
