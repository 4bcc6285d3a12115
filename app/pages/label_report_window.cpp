/*
 * Shows book labels in a preview dialog, with printing and PDF export. LabelPreview is a scroll
 * area that stacks LabelPageCount(rows) sheets in one column. Each sheet is LabelSheet::kWidth by
 * kHeight millimetres scaled by pixelsPerMm_, with kGap pixels around and between sheets. It
 * paints only the visible sheets with DrawLabelPage and reports the page at the top of the view
 * through currentPageChanged. LabelReportWindow keeps its page buttons, page spin box and zoom
 * list in step with that signal. It sends printing and PDF saving through the guarded_ callback it
 * was given.
 */
#include "app/pages/label_report_window.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "app/page.h"
#include "app/qt_text.h"
#include "core/common.h"
#include "core/context.h"
#include "report/label_report.h"

namespace lumarin {

namespace {

constexpr int kGap = 12;  // pixels around and between the sheets

// The zoom choices: a share of the real size, or 0 for "适合宽度".
const double kZooms[] = {0, 0.5, 0.75, 1.0, 1.5, 2.0};

}  // namespace

// ---- the preview ------------------------------------------------------

LabelPreview::LabelPreview(const std::vector<LabelRow>& rows, QWidget* parent)
    : QAbstractScrollArea(parent), rows_(rows), pages_(LabelPageCount(rows.size())) {
  setObjectName("preview");
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
  // Real size to start with: logical DPI divided by 25.4 millimetres per inch. For example, 96 dpi
  // gives about 3.78 pixels per millimetre.
  pixelsPerMm_ = logicalDpiX() / 25.4;
  verticalScrollBar()->setSingleStep(20);
  horizontalScrollBar()->setSingleStep(20);
  // Every scroll reports the page now at the top, so the spin box and buttons follow the view.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { emit currentPageChanged(currentPage()); });
}

// The vertical pitch of one sheet: its height in pixels plus one gap.
double LabelPreview::PageHeight() const { return LabelSheet::kHeight * pixelsPerMm_ + kGap; }

int LabelPreview::currentPage() const {
  const int value = verticalScrollBar()->value();
  // While the scroll bar still sits where ShowPage put it, ShowPage's page is returned. The value
  // may have been capped at the maximum, and that would compute to an earlier page for the last
  // sheets.
  if (value == shownValue_) return shown_;
  // ShowPage(n) sets the value to n times PageHeight, which maps back to n. With PageHeight 1000,
  // a value of 2000 gives 2012 / 1000, which is page 2.
  const int page = static_cast<int>((value + kGap) / PageHeight());
  // The page is clamped to the existing sheets. With zero sheets it is 0.
  return std::clamp(page, 0, std::max(pages_ - 1, 0));
}

void LabelPreview::ShowPage(int page) {
  page = std::clamp(page, 0, std::max(pages_ - 1, 0));
  shown_ = page;
  // The value is rounded and capped at the scroll maximum. The cap is why currentPage needs the
  // shown_ cache.
  shownValue_ = std::min(static_cast<int>(std::lround(page * PageHeight())), verticalScrollBar()->maximum());
  verticalScrollBar()->setValue(shownValue_);
  // Emitted even when the page does not change, so the window's controls are refreshed.
  emit currentPageChanged(page);
}

void LabelPreview::ApplyScale(double pixelsPerMm) {
  // The page is taken before the scale changes, so a zoom keeps the same sheet at the top.
  const int page = currentPage();
  pixelsPerMm_ = pixelsPerMm;
  UpdateScrollBars();
  ShowPage(page);
  viewport()->update();
}

void LabelPreview::FitWidth() {
  fitWidth_ = true;
  // At least 50 pixels, so a very narrow viewport still gives a positive scale.
  const double available = std::max(viewport()->width() - 2 * kGap, 50);
  ApplyScale(available / LabelSheet::kWidth);
}

void LabelPreview::SetZoom(double zoom) {
  fitWidth_ = false;
  // Relative to real size: zoom 1.0 equals the starting scale, and 2.0 doubles it.
  ApplyScale(logicalDpiX() / 25.4 * zoom);
}

void LabelPreview::UpdateScrollBars() {
  const double width = LabelSheet::kWidth * pixelsPerMm_ + 2 * kGap;
  const double height = pages_ * PageHeight() + kGap;
  // A scroll bar counts in int: 4,200 sheets at twice the size still fit.
  verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(height)) - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(width)) - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void LabelPreview::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // In fit-width mode a resize recomputes the scale. Otherwise only the scroll ranges change.
  if (fitWidth_)
    FitWidth();
  else
    UpdateScrollBars();
}

// The whole viewport is repainted instead of shifted, because paintEvent places the sheets from
// the scroll values.
void LabelPreview::scrollContentsBy(int, int) { viewport()->update(); }

void LabelPreview::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const double pageWidth = LabelSheet::kWidth * pixelsPerMm_, pageHeight = LabelSheet::kHeight * pixelsPerMm_;
  // Sheets narrower than the viewport are centred. Wider ones start kGap from the left, and both
  // shift with the horizontal scroll.
  const double left = std::max<double>(kGap, (viewport()->width() - pageWidth) / 2) - horizontalScrollBar()->value();
  // The region to paint is converted to content coordinates, where sheet n begins at kGap plus n
  // times PageHeight.
  const double top = event->rect().top() + verticalScrollBar()->value();
  const double bottom = event->rect().bottom() + verticalScrollBar()->value();
  // Only the sheets that meet the region to paint are drawn.
  const int first = std::max(0, static_cast<int>((top - kGap) / PageHeight()));
  // The loop stops at the first sheet whose top lies below the region or when the sheets run out.
  for (int page = first; page < pages_ && kGap + page * PageHeight() <= bottom; ++page) {
    const QRectF sheet(left, kGap + page * PageHeight() - verticalScrollBar()->value(), pageWidth, pageHeight);
    painter.fillRect(sheet, Qt::white);
    painter.setPen(Qt::black);
    painter.drawRect(sheet);
    painter.save();
    // Clipping keeps each sheet's drawing inside its frame. The translation lets DrawLabelPage
    // draw from the sheet's own corner. save and restore undo both for the next sheet.
    painter.setClipRect(sheet);
    painter.translate(sheet.topLeft());
    DrawLabelPage(painter, pixelsPerMm_, rows_, page);
    painter.restore();
  }
}

// ---- the window -------------------------------------------------------

LabelReportWindow::LabelReportWindow(const std::vector<LabelRow>& rows, const std::string& marcFile, Context& ctx,
                                     std::function<void(const std::function<void()>&)> guarded, QWidget* parent)
    : QDialog(parent), rows_(rows), marcFile_(marcFile), ctx_(ctx), guarded_(std::move(guarded)) {
  setWindowTitle(QStringLiteral("书标打印"));
  resize(600, 400);
  // The dialog is centred on the primary screen when there is one.
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
  preview = new LabelPreview(rows_, this);
  btnPrint = new QPushButton(QStringLiteral("打印"), this);
  btnPrint->setObjectName("btnPrint");
  btnPdf = new QPushButton(QStringLiteral("存为PDF..."), this);
  btnPdf->setObjectName("btnPdf");
  btnPrevious = new QPushButton(QStringLiteral("上一页"), this);
  btnNext = new QPushButton(QStringLiteral("下一页"), this);
  spePage = new QSpinBox(this);
  spePage->setObjectName("spePage");
  // The minimum is 1 page, so the spin box still has a valid range with zero sheets.
  spePage->setRange(1, std::max(preview->pageCount(), 1));
  lblPages = new QLabel(QStringLiteral("共 %1 页").arg(preview->pageCount()), this);
  cboZoom = new QComboBox(this);
  cboZoom->setObjectName("cboZoom");
  for (double zoom : kZooms)
    cboZoom->addItem(zoom == 0 ? QStringLiteral("适合宽度") : QStringLiteral("%1%").arg(std::lround(zoom * 100)));
  auto* close = new QPushButton(QStringLiteral("关闭"), this);

  // Two rows, so that the window keeps its 600 pixels.
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnPrint);
  buttons->addWidget(btnPdf);
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto* pages = new QHBoxLayout;
  // Page controls on the left and zoom on the right, split by the stretch.
  for (QWidget* w : std::initializer_list<QWidget*>{btnPrevious, spePage, lblPages, btnNext}) pages->addWidget(w);
  pages->addStretch(1);
  pages->addWidget(cboZoom);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addLayout(pages);
  layout->addWidget(preview, 1);

  connect(btnPrevious, &QPushButton::clicked, this, [this] { preview->ShowPage(preview->currentPage() - 1); });
  connect(btnNext, &QPushButton::clicked, this, [this] { preview->ShowPage(preview->currentPage() + 1); });
  // The preview moves only when the value differs from the current page, so updates from the
  // preview do not move it again.
  connect(spePage, &QSpinBox::valueChanged, this, [this](int page) {
    if (page - 1 != preview->currentPage()) preview->ShowPage(page - 1);
  });
  connect(preview, &LabelPreview::currentPageChanged, this, [this](int page) {
    // The blocker stops this setValue from calling back into the spin box handler.
    QSignalBlocker block(spePage);
    spePage->setValue(page + 1);
    btnPrevious->setEnabled(page > 0);
    // Next is enabled only while a later page exists.
    btnNext->setEnabled(page + 1 < preview->pageCount());
  });
  connect(cboZoom, &QComboBox::currentIndexChanged, this, &LabelReportWindow::ZoomChosen);
  connect(btnPrint, &QPushButton::clicked, this, &LabelReportWindow::Print);
  connect(btnPdf, &QPushButton::clicked, this, [this] {
    // A name typed without an extension ("labels") is saved as "labels.pdf".
    QFileDialog dialog(this);
    PrepareFileDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The box itself asks nothing about an existing file. SavePdf's CheckLabelPdf runs before
    // anything is written.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilter(QStringLiteral("PDF file (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(QStringLiteral("*.pdf"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      SavePdf(PathFromQ(dialog.selectedFiles().first()));
  });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // Showing page 0 last lets the handlers above set the spin box and button states for the first
  // page.
  preview->ShowPage(0);
}

void LabelReportWindow::ZoomChosen(int index) {
  // An index of -1 comes when the list has no current item.
  if (index < 0) return;
  if (kZooms[index] == 0)
    preview->FitWidth();
  else
    preview->SetZoom(kZooms[index]);
}

void LabelReportWindow::Print() {
  // Straight to the printer, without a printer dialog.
  guarded_([&] {
    QPrinter printer(QPrinter::HighResolution);
    SetUpLabelSheet(printer);
    QPainter painter;
    // When the printer cannot be started, an error naming it is thrown to the guarded_ callback,
    // and nothing is drawn.
    if (!painter.begin(&printer))
      throw EInOutError(Gbk("无法打印到打印机“") + FromQ(printer.printerName()) + Gbk("”。"));
    DrawLabels(painter, printer, rows_, &ctx_.shell);
  });
}

void LabelReportWindow::SavePdf(const std::string& path) {
  guarded_([&] {
    // The PDF is written only when the check returns Done.
    if (CheckLabelPdf(ctx_, marcFile_, path) != JobOutcome::Done) return;
    WriteLabelsPdf(path, rows_, &ctx_.shell);
  });
}

}  // namespace lumarin
