#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>

#include "app/database_setting.h"
#include "app/navigation.h"
#include "app/page_settings.h"
#include "app/qt_shell.h"
#include "app/qt_text.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/text.h"
#include "data/database.h"
#include "features/local_database.h"

namespace lumarin {

namespace {

const QString kHome = QString::fromUtf8(lumarin::kHomeCaption);
const QString kExit = QString::fromUtf8(lumarin::kExitCaption);
// The navigation caption of an item (the page it opens); its text is what
// the bar shows.
constexpr int kCaptionRole = Qt::UserRole;

QIcon IconFor(const QString& group, QStyle* style) {
  if (group == QStringLiteral("现场采购")) return style->standardIcon(QStyle::SP_FileDialogDetailedView);
  if (group.startsWith(QStringLiteral("双方"))) return style->standardIcon(QStyle::SP_FileDialogContentsView);
  if (group == QStringLiteral("常用数据处理")) return style->standardIcon(QStyle::SP_FileIcon);
  return style->standardIcon(QStyle::SP_ComputerIcon);
}

// The window's encoding setting in the settings file, by the option's
// spelling ("auto", "gbk", "utf-8").
const QString kEncodingKey = QStringLiteral("window/encoding");

EncodingChoice LoadEncodingChoice() {
  EncodingChoice choice = EncodingChoice::Auto;
  ParseEncodingChoice(ProgramSettings().value(kEncodingKey).toString().toStdString(), &choice);
  return choice;
}

void SaveEncodingChoice(EncodingChoice choice) {
  ProgramSettings().setValue(kEncodingKey, QString::fromLatin1(EncodingChoiceName(choice)));
}

// The picture of the home page, drawn for the page's size.
class HomePicture : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(24, 74, 128));
    sky.setColorAt(1, QColor(126, 178, 221));
    p.fillRect(rect(), sky);
    // A row of book spines along the bottom.
    const QColor spines[] = {QColor(191, 64, 54), QColor(232, 178, 62), QColor(61, 133, 96), QColor(238, 236, 225),
                             QColor(84, 96, 160)};
    int x = 24, shelf = height() - 40;
    for (int i = 0;; ++i) {
      int w = 18 + (i * 7) % 15, h = 90 + (i * 37) % 70;
      if (x + w > width() - 24) break;
      p.fillRect(QRect(x, shelf - h, w, h), spines[i % 5]);
      p.fillRect(QRect(x + 3, shelf - h + 12, w - 6, 4), QColor(255, 255, 255, 90));
      x += w + 3;
    }
    p.fillRect(QRect(12, shelf, width() - 24, 10), QColor(92, 64, 40));
    QFont title = font();
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 40, width(), 60), Qt::AlignHCenter, QStringLiteral("Lumarin V3.0"));
    QFont sub = font();
    sub.setPixelSize(18);
    p.setFont(sub);
    p.drawText(QRect(0, 110, width(), 40), Qt::AlignHCenter, QStringLiteral("图书采访查重工具"));
  }
};

}  // namespace

TfrmMain::TfrmMain(const std::string& errorLogPath, const std::string& databasePath, QWidget* parent)
    : QMainWindow(parent) {
  setObjectName("frmMain");
  setWindowTitle(QStringLiteral("Lumarin V3.0"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

  prgBar = new QProgressBar;
  prgBar->setObjectName("prgBar");
  prgBar->setFixedSize(366, 22);
  prgBar->setRange(0, 100);
  prgBar->hide();
  btnStop = new QToolButton;
  btnStop->setObjectName("btnStop");
  btnStop->setText(QStringLiteral("停止"));
  btnStop->setFixedHeight(prgBar->height());
  btnStop->hide();
  statusBar()->setSizeGripEnabled(false);
  lblDatabase = new QLabel;
  lblDatabase->setObjectName("lblDatabase");
  // Never wider than the bar leaves it: a long path is cut, not the bar.
  lblDatabase->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  btnDatabase = new QToolButton;
  btnDatabase->setObjectName("btnDatabase");
  btnDatabase->setText(QStringLiteral("数据库..."));
  statusBar()->addWidget(btnDatabase);
  statusBar()->addWidget(lblDatabase, 1);
  auto* lblEncoding = new QLabel(QStringLiteral("记录编码："));
  lblEncoding->setObjectName("lblEncoding");
  cboEncoding = new QComboBox;
  cboEncoding->setObjectName("cboEncoding");
  // The items in the order of EncodingChoice, each with it as its data.
  cboEncoding->addItem(QStringLiteral("自动"), static_cast<int>(EncodingChoice::Auto));
  cboEncoding->addItem(QStringLiteral("GBK"), static_cast<int>(EncodingChoice::Gbk));
  cboEncoding->addItem(QStringLiteral("UTF-8"), static_cast<int>(EncodingChoice::Utf8));
  cboEncoding->setToolTip(QStringLiteral("读取MARC文件时使用的编码；“自动”按每个文件的内容判断"));
  statusBar()->addPermanentWidget(lblEncoding);
  statusBar()->addPermanentWidget(cboEncoding);
  statusBar()->addPermanentWidget(prgBar);
  statusBar()->addPermanentWidget(btnStop);
  // 23 px, or what the style's frame around the bar needs, so that the bar
  // is never cut.
  statusBar()->setFixedHeight(std::max(23, statusBar()->sizeHint().height()));

  clock_ = std::make_unique<SystemClock>();
  shell_ = std::make_unique<QtShell>(this, prgBar, btnStop);
  ctx_ = std::make_unique<Context>(Context{*shell_, *clock_, errorLogPath, databasePath});
  env_ = std::make_unique<PageEnv>(PageEnv{*ctx_, *shell_});
  // Every page runs its jobs on this one context, so the choice set here
  // holds for all of them.
  ctx_->encodingChoice = LoadEncodingChoice();
  cboEncoding->setCurrentIndex(cboEncoding->findData(static_cast<int>(ctx_->encodingChoice)));
  connect(cboEncoding, &QComboBox::currentIndexChanged, this, [this](int index) {
    ctx_->encodingChoice = static_cast<EncodingChoice>(cboEncoding->itemData(index).toInt());
    SaveEncodingChoice(ctx_->encodingChoice);
    for (LumarinPage* page : pageByCaption_) page->EncodingChoiceChanged();
  });

  auto* central = new QWidget(this);
  auto* layout = new QHBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  nav_ = new QTreeWidget(central);
  nav_->setObjectName("navBar");
  nav_->setFixedWidth(249);
  nav_->setHeaderHidden(true);
  nav_->setRootIsDecorated(false);
  nav_->setIndentation(8);
  nav_->setIconSize(QSize(16, 16));
  stack_ = new QStackedWidget(central);
  stack_->setObjectName("pageStack");
  layout->addWidget(nav_);
  layout->addWidget(stack_, 1);
  setCentralWidget(central);

  BuildNavigation();
  connect(nav_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { Navigate(item); });
  nav_->installEventFilter(this);
  ShowPage(kHome);

  FitOuterSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());

  // The local database is opened (created when missing) right after the
  // window. A failure is shown and the program starts all the same: the
  // pages that need the database try again when they are used.
  databaseFile_ = databasePath;
  const DatabaseChoice choice = LoadDatabaseChoice();
  ctx_->clerk = FromQ(choice.clerk.trimmed());
  if (choice.server) {
    UseDatabase(*ctx_, *shell_, choice, databaseFile_, this);
  } else {
    try {
      lumarin::OpenLocalDatabase(*ctx_);
    } catch (const std::exception& e) {
      shell_->ShowGeneralError(e.what());
    }
  }
  connect(btnDatabase, &QToolButton::clicked, this, [this] {
    if (!shell_->IsIdle()) return;
    DatabaseDialog dialog(LoadDatabaseChoice(), ToQ(PathText(databaseFile_)), this);
    if (dialog.exec() == QDialog::Accepted) ApplyDatabaseChoice(dialog.Choice());
  });
  statusTimer_ = new QTimer(this);
  statusTimer_->setInterval(30000);
  connect(statusTimer_, &QTimer::timeout, this, [this] { UpdateDatabaseStatus(); });
  statusTimer_->start();
  UpdateDatabaseStatus();
}

bool TfrmMain::ApplyDatabaseChoice(const DatabaseChoice& choice) {
  const bool used = UseDatabase(*ctx_, *shell_, choice, databaseFile_, this);
  if (used) SaveDatabaseChoice(choice);
  UpdateDatabaseStatus();
  // The pages read the database afresh.
  if (used)
    if (LumarinPage* page = pageByCaption_.value(CurrentCaption())) page->Activated();
  return used;
}

void TfrmMain::UpdateDatabaseStatus() {
  const bool server = IsServerLocation(ctx_->databasePath);
  QString text = (server ? QStringLiteral("服务器：") : QStringLiteral("数据库：")) +
                 ToQ(PathText(DatabaseLocation(ctx_->databasePath)));
  if (server && ctx_->data && shell_->IsIdle()) {
    try {
      QStringList clerks;
      for (const RecentClerk& c : ctx_->data->RecentClerks(kRecentClerkMinutes)) clerks << ToQ(c.clerk);
      if (!clerks.isEmpty())
        text +=
            QStringLiteral("    近%1分钟扫描的采购员：").arg(kRecentClerkMinutes) + clerks.join(QStringLiteral("、"));
    } catch (const std::exception&) {
      text += QStringLiteral("    （暂时连不上服务器）");
    }
  }
  lblDatabase->setText(text);
  lblDatabase->setToolTip(text);
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::FitOuterSize() {
  QMargins frame;
  if (QWindow* handle = windowHandle()) frame = handle->frameMargins();
  const QSize client(kOuterSize.width() - frame.left() - frame.right(),
                     kOuterSize.height() - frame.top() - frame.bottom());
  if (client == fittedClient_) return;
  // The window opens at its outer size and is never made smaller than that;
  // once the user has enlarged it, a frame told late changes only the least.
  setMinimumSize(client);
  if (fittedClient_.isEmpty() || (size() == fittedClient_ && !isMaximized() && !isFullScreen())) resize(client);
  fittedClient_ = client;
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FitOuterSize();
}

void TfrmMain::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  FitOuterSize();  // a window manager tells the frame's size when it places the window
}

void TfrmMain::BuildNavigation() {
  QTreeWidgetItem* group = nullptr;
  QString groupCaption;
  for (const lumarin::NavEntry& e : lumarin::NavigationEntries()) {
    QString caption = QString::fromUtf8(e.caption);
    QWidget* page = nullptr;
    if (caption == kHome) {
      page = new HomePicture(stack_);
    } else if (caption != kExit) {
      PageFactory factory = FindPage(caption);
      if (!factory) continue;
      LumarinPage* built = factory(*env_, stack_);
      pageByCaption_.insert(caption, built);
      page = built;
    }
    if (page) {
      page->setObjectName(caption);
      stack_->addWidget(page);
      pageWidgets_.insert(caption, page);
    }
    if (!group || groupCaption != QString::fromUtf8(e.group)) {
      groupCaption = QString::fromUtf8(e.group);
      group = new QTreeWidgetItem(nav_, QStringList(groupCaption));
      group->setFlags(Qt::ItemIsEnabled);
      QFont bold = nav_->font();
      bold.setBold(true);
      group->setFont(0, bold);
      group->setExpanded(true);
    }
    // "E&xit" shows as a menu shows it: the ampersand marks the access key.
    QString shown = caption;
    auto* item = new QTreeWidgetItem(group, QStringList(shown.remove(QRegularExpression(QStringLiteral("&(?=.)")))));
    item->setData(0, kCaptionRole, caption);
    item->setIcon(
        0, caption == kExit ? style()->standardIcon(QStyle::SP_DialogCloseButton) : IconFor(groupCaption, style()));
    if (*e.hint) item->setToolTip(0, QString::fromUtf8(e.hint));
    if (caption == kExit) {
      QFont f = nav_->font();
      f.setBold(true);
      f.setItalic(true);
      item->setFont(0, f);
    }
  }
  nav_->expandAll();
}

QString TfrmMain::CurrentCaption() const {
  return stack_->currentWidget() ? stack_->currentWidget()->objectName() : QString();
}

QTreeWidgetItem* TfrmMain::NavItem(const QString& caption) const {
  for (int g = 0; g < nav_->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = nav_->topLevelItem(g);
    for (int i = 0; i < group->childCount(); ++i)
      if (group->child(i)->data(0, kCaptionRole).toString() == caption) return group->child(i);
  }
  return nullptr;
}

void TfrmMain::Navigate(QTreeWidgetItem* item) {
  if (!item || !item->parent()) return;  // a group caption
  const QString caption = item->data(0, kCaptionRole).toString();
  if (caption == kExit) {
    close();
    Highlight(NavItem(CurrentCaption()));  // when the window stays open
    return;
  }
  // While a job runs the page stays, and so does the highlight: it always
  // marks the page that is shown.
  if (!shell_->IsIdle() || !pageWidgets_.contains(caption)) {
    Highlight(NavItem(CurrentCaption()));
    return;
  }
  stack_->setCurrentWidget(pageWidgets_.value(caption));
  Highlight(item);
  if (LumarinPage* page = pageByCaption_.value(caption)) page->Activated();
}

void TfrmMain::Highlight(QTreeWidgetItem* item) {
  nav_->clearSelection();
  if (!item) return;
  item->setSelected(true);
  nav_->setCurrentItem(item);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched != nav_ || event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
      return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Navigate(nav_->currentItem());
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
      StepNavigation(key->key());
      return true;
    default:
      // The bar's own moves (page keys, typed letters, folding a group)
      // would move the highlight off the page shown.
      return true;
  }
}

void TfrmMain::StepNavigation(int key) {
  QList<QTreeWidgetItem*> stops;  // the items, without the group captions
  for (int g = 0; g < nav_->topLevelItemCount(); ++g)
    for (int i = 0; i < nav_->topLevelItem(g)->childCount(); ++i) stops << nav_->topLevelItem(g)->child(i);
  if (stops.isEmpty()) return;
  qsizetype at = stops.indexOf(nav_->currentItem());
  if (at < 0) at = stops.indexOf(NavItem(CurrentCaption()));
  qsizetype to = key == Qt::Key_Home ? 0 : key == Qt::Key_End ? stops.size() - 1 : at + (key == Qt::Key_Up ? -1 : 1);
  to = std::clamp<qsizetype>(to, 0, stops.size() - 1);
  QTreeWidgetItem* item = stops[to];
  if (item->data(0, kCaptionRole).toString() == kExit) {
    // Reached, not taken: Enter closes the window; the highlight stays on
    // the page shown.
    nav_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    nav_->scrollToItem(item);
    return;
  }
  Navigate(item);
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  // Enter presses the focused button, as on a dialog: the key comes here
  // when the button itself has no use for it.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (button && button->isEnabled() && button->isVisible() && button->window() == this) {
      button->click();
      return;
    }
  }
  QMainWindow::keyPressEvent(event);
}

void TfrmMain::ShowPage(const QString& caption) {
  if (!pageWidgets_.contains(caption)) return;
  stack_->setCurrentWidget(pageWidgets_.value(caption));
  Highlight(NavItem(caption));
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (!shell_->MayCloseWindow()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

}  // namespace lumarin
