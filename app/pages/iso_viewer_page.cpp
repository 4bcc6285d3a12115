/*
 * Builds the ISO file viewer page and drives its IsoFileViewer. OpenFile and the four step buttons
 * call the viewer with a loader that puts each record into grdMarc. ShowPosition then copies the
 * viewer's position and encoding texts into the two labels. Browse, Step and EncodingChoiceChanged
 * return at once while env_.shell is not idle. CommandLinePath and OpenCommandLineFile let the
 * main window open a path given on the command line on this page.
 */
#include "app/pages/iso_viewer_page.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "app/marc_grid.h"
#include "app/qt_shell.h"
#include "app/qt_text.h"
#include "core/paths.h"
#include "core/text.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(IsoViewerPage, "查看ISO文件")

IsoViewerPage::IsoViewerPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  edtIsoFile = new QLineEdit(this);
  edtIsoFile->setObjectName("edtIsoFile");
  btnBrowse = new QPushButton(QStringLiteral("浏览..."), this);
  btnBrowse->setObjectName("btnBrowse");
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(new QLabel(QStringLiteral("ISO文件："), this));
  fileRow->addWidget(edtIsoFile, 1);
  fileRow->addWidget(btnBrowse);

  lblPosition = new QLabel(this);
  lblPosition->setObjectName("lblPosition");
  lblEncoding = new QLabel(this);
  lblEncoding->setObjectName("lblEncoding");
  lblEncoding->setWordWrap(true);
  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(lblPosition);
  statusRow->addWidget(lblEncoding, 1);

  grdMarc = new TMarcGrid(this);
  // The minimum size keeps the grid usable, and layout stretch 1 gives it the rest of the height.
  grdMarc->setMinimumSize(483, 424);

  btnFirst = new QPushButton(QStringLiteral("|<< 首条"), this);
  btnPrevious = new QPushButton(QStringLiteral(" << 前条"), this);
  btnNext = new QPushButton(QStringLiteral("后条 >> "), this);
  btnLast = new QPushButton(QStringLiteral("最后 >>| "), this);
  btnFirst->setObjectName("btnFirst");
  btnPrevious->setObjectName("btnPrevious");
  btnNext->setObjectName("btnNext");
  btnLast->setObjectName("btnLast");
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {btnFirst, btnPrevious, btnNext, btnLast}) buttons->addWidget(b);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fileRow);
  layout->addLayout(statusRow);
  layout->addWidget(grdMarc, 1);
  layout->addLayout(buttons);

  connect(btnBrowse, &QPushButton::clicked, this, &IsoViewerPage::Browse);
  connect(btnFirst, &QPushButton::clicked, this, [this] { Step(ViewerStep::First); });
  connect(btnPrevious, &QPushButton::clicked, this, [this] { Step(ViewerStep::Previous); });
  connect(btnNext, &QPushButton::clicked, this, [this] { Step(ViewerStep::Next); });
  connect(btnLast, &QPushButton::clicked, this, [this] { Step(ViewerStep::Last); });
}

RecordLoader IsoViewerPage::GridLoader() {
  // The lambda captures this, so the loader is valid for as long as the page exists.
  return [this](const std::string& record, TextEncoding encoding) { grdMarc->LoadRecord(record, encoding); };
}

void IsoViewerPage::ShowPosition() {
  lblPosition->setText(ToQ(viewer_.PositionText()));
  lblEncoding->setText(ToQ(viewer_.EncodingText()));
}

void IsoViewerPage::Browse() {
  if (!env_.shell.IsIdle()) return;
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(ToQtFilter(kMarcFilter));
  dialog.selectFile(QStringLiteral("*.iso"));
  // A cancelled box leaves the edit, the viewer and the labels as they were.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;  // nothing changes
  OpenFile(dialog.selectedFiles().first());
}

void IsoViewerPage::OpenFile(const QString& path) {
  // The path is shown before the open, so even after a failed open the steps read this path from
  // the edit.
  edtIsoFile->setText(path);
  RunGuarded([&] {
    std::string file = PathFromQ(path);
    // This runs before Open inside the same guard, so when it throws, Open is not reached.
    ViewerFileFound(env_.ctx.shell, file);
    viewer_.Open(env_.ctx, file, GridLoader());
  });
  // The labels are refreshed whether or not the open succeeded.
  ShowPosition();
}

void IsoViewerPage::Step(ViewerStep step) {
  if (!env_.shell.IsIdle()) return;  // a click that came in while a file is being counted
  // The path is read from the edit on every step, not stored by the page.
  RunGuarded([&] { viewer_.Step(env_.ctx, PathFromQ(edtIsoFile->text()), step, GridLoader()); });
  ShowPosition();
}

void IsoViewerPage::EncodingChoiceChanged() {
  // A current() of 0 means no record is shown, for example after Reset, so there is nothing to
  // reload.
  if (viewer_.current() == 0 || !env_.shell.IsIdle()) return;
  // The record number is taken before Open, and GoTo returns to it only when the reopen is Done.
  // For example, while record 7 is shown, a change of encoding reopens the file and shows record 7
  // again.
  const int64_t shown = viewer_.current();
  RunGuarded([&] {
    if (viewer_.Open(env_.ctx, PathFromQ(edtIsoFile->text()), GridLoader()) == JobOutcome::Done)
      viewer_.GoTo(env_.ctx, shown, GridLoader());
  });
  ShowPosition();
}

void IsoViewerPage::Reset() {
  // The viewer is forgotten first, so the labels show the empty state.
  viewer_.Reset();
  ShowPosition();
}

QString CommandLinePath(const QStringList& arguments) {
  QString joined;
  // Each argument gets a leading blank, and the result is trimmed. For example, {"my", "file.iso"}
  // gives " my file.iso" and then "my file.iso".
  for (const QString& a : arguments) joined += QLatin1Char(' ') + a;
  return joined.trimmed();
}

void OpenCommandLineFile(TfrmMain& window, const QStringList& arguments) {
  // The page is looked up by its title, and nothing happens when the window has no such page.
  auto* page = qobject_cast<IsoViewerPage*>(window.Page(QStringLiteral("查看ISO文件")));
  if (!page) return;
  // Reset comes before the path check, so the viewer starts empty even when no arguments are
  // given.
  page->Reset();
  QString path = CommandLinePath(arguments);
  if (path.isEmpty()) return;
  // The guard is held until the function returns, across both the page switch and the open.
  // OpenFile itself has no idle check, so it runs while the guard is held.
  BusyGuard busy(window.shell());
  window.ShowPage(QStringLiteral("查看ISO文件"));
  page->OpenFile(path);
}

}  // namespace lumarin
