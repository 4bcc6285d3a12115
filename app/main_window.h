// The main window: the navigation bar of four groups on the left, the page
// stack, and the status bar with the progress bar.
#pragma once

#include <QMainWindow>
#include <QMap>
#include <memory>

#include "app/page.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QTimer;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumarin {
class QtShell;
struct DatabaseChoice;
class Clock;
struct Context;

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  // `errorLogPath` and `databasePath` as the record reader and the local
  // database use them.
  TfrmMain(const std::string& errorLogPath, const std::string& databasePath, QWidget* parent = nullptr);
  ~TfrmMain() override;

  QtShell& shell() { return *shell_; }
  Context& context() { return *ctx_; }
  static constexpr QSize kOuterSize{769, 598};

  QTreeWidget* navigation() const { return nav_; }
  QStackedWidget* pages() const { return stack_; }
  QProgressBar* prgBar = nullptr;
  // "停止" beside prgBar: shown only while a job runs; a click stops the job.
  QToolButton* btnStop = nullptr;
  // The database in use, always shown: "数据库：PATH", or "服务器：host:port/dbname"
  // with the clerks who changed the tally in the last minutes.
  QLabel* lblDatabase = nullptr;
  // "数据库..." opens the database setting (本机文件 / 服务器, the clerk).
  QToolButton* btnDatabase = nullptr;
  // "记录编码：" 自动 / GBK / UTF-8: how every job of the window reads record
  // files, as lumarin-cli's --encoding (自动: decided per file). Kept between
  // runs; a change holds for the next job.
  QComboBox* cboEncoding = nullptr;
  static constexpr int kRecentClerkMinutes = 10;
  // Reads the status afresh (also every half minute on a server).
  void UpdateDatabaseStatus();
  // Applies a database setting as the dialog's 确定 does: kept in the
  // settings file when the database could be opened.
  bool ApplyDatabaseChoice(const DatabaseChoice& choice);

  // The page whose caption is given, or null when it is not built.
  LumarinPage* Page(const QString& caption) const { return pageByCaption_.value(caption); }
  // The caption of the page shown now.
  QString CurrentCaption() const;
  // The navigation item with this caption, or null when it is not shown.
  QTreeWidgetItem* NavItem(const QString& caption) const;
  // What a click on a navigation item does (also for tests). While a job
  // runs the page stays and the highlight stays on it.
  void Navigate(QTreeWidgetItem* item);
  // Shows the page with this caption, as the viewer does for a file named
  // on the command line.
  void ShowPage(const QString& caption);

 protected:
  // While a job runs the window asks whether to stop it: "是" stops the job
  // (its files end as after a failure) and closes the window after it, "否"
  // lets it run on with the window open.
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The navigation bar's keys: Up, Down, Home and End open the page they
  // reach, Enter the item that has the focus.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The window opens with the outer size, frame and title bar included, of
  // kOuterSize, and can be enlarged and maximised but not made smaller; the
  // client area is what the frame leaves (known once shown).
  void FitOuterSize();
  void StepNavigation(int key);
  void BuildNavigation();
  // Clears the highlight and highlights `item` (none when null).
  void Highlight(QTreeWidgetItem* item);
  QWidget* BuildHomePage();

  std::unique_ptr<Clock> clock_;
  std::unique_ptr<QtShell> shell_;
  std::unique_ptr<Context> ctx_;
  std::unique_ptr<PageEnv> env_;
  QTreeWidget* nav_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QMap<QString, QWidget*> pageWidgets_;
  QMap<QString, LumarinPage*> pageByCaption_;
  QSize fittedClient_;
  std::string databaseFile_;
  QTimer* statusTimer_ = nullptr;
};

}  // namespace lumarin
