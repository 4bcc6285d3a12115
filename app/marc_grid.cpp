/*
 * Shows one MARC record as a word-wrapped table whose cells are painted by a private delegate.
 * LoadRecord turns the record into rows, FitDataColumn gives the data column all width the other
 * columns leave, and FitRowHeights sizes each row to its tallest cell. The delegate and
 * FittedRowHeight both go through LayOut, so a row's height matches its painted text. TSetup
 * setters write their value, then have the grid redraw or re-lay itself out. The help panel is
 * created on the grid's window rather than on the grid and is kept in step with the grid's
 * visibility.
 */
#include "app/marc_grid.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <vector>

#include "app/marc_info_panel.h"
#include "core/errors.h"
#include "core/text.h"
#include "viewer/field_dictionary.h"
#include "viewer/grid_rows.h"

namespace lumarin {

namespace {

const QChar kMark(0x25A0);  // "■", the display form of the subfield delimiter

// Wraps at blanks when a line has one and anywhere in a word otherwise, so a long run of data with
// no blank still fits the column.
QTextOption WrapOption() {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

// Lays `text` out in lines of `width`; returns the height taken.
qreal LayOut(QTextLayout& layout, int width) {
  // The painted text and the measured height both use this function, so the layout options stay in
  // one place.
  layout.setTextOption(WrapOption());
  layout.beginLayout();
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width is at least 1, so a column narrower than its margins still gets lines of positive
    // width and a finite height.
    line.setLineWidth(std::max(width, 1));
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return y;
}

QString FromUtf8(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Paints the cells: word-wrapped text, the data column in the edit font with
// every mark in the mark colour.
class MarcCellDelegate : public QStyledItemDelegate {
 public:
  // The grid is the delegate's Qt parent, so the grid deletes it.
  explicit MarcCellDelegate(TMarcGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The style draws the cell's background, selection and focus from a copy whose text is
    // cleared; the text is then drawn by hand so it can wrap and colour its marks.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    // The remark column, when shown and not selected, is filled with the palette's button colour
    // instead of the styled background.
    if (index.column() == TMarcGrid::kRemark && grid_->Setup().ShowRemark() && !(option.state & QStyle::State_Selected))
      painter->fillRect(option.rect, grid_->palette().color(QPalette::Button));
    else
      grid_->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, grid_);

    const bool data = index.column() == TMarcGrid::kData;
    QString text = index.data().toString();
    QFont font = data ? grid_->Setup().EditFont() : grid_->font();
    // Data cells use the edit font, so their lines are measured and drawn in that font, as
    // FittedRowHeight measures them.
    QTextLayout layout(text, font);
    // The text is inset by kMargin on the left, top and right; the bottom is left as is, and the
    // clip below cuts any overflow.
    QRect area = option.rect.adjusted(TMarcGrid::kMargin, TMarcGrid::kMargin, -TMarcGrid::kMargin, 0);
    QColor textColor = (option.state & QStyle::State_Selected) ? option.palette.color(QPalette::HighlightedText)
                       : data                                  ? grid_->Setup().EditFontColor()
                                                               : option.palette.color(QPalette::Text);
    QList<QTextLayout::FormatRange> marks;
    if (data) {
      QTextCharFormat markFormat;
      markFormat.setForeground(grid_->Setup().MarcFieldMarkColor());
      // Each "■" gets a one-character format range; with marks at 3 and 10, two ranges, (3,1) and
      // (10,1), are set.
      for (qsizetype i = text.indexOf(kMark); i >= 0; i = text.indexOf(kMark, i + 1))
        marks.append({static_cast<int>(i), 1, markFormat});
    }
    layout.setFormats(marks);
    LayOut(layout, area.width());
    painter->save();
    // Clipping to the cell stops text that outgrows the row from painting over the next row.
    painter->setClipRect(option.rect);
    painter->setPen(textColor);
    layout.draw(painter, area.topLeft());
    painter->restore();
  }

 private:
  TMarcGrid* grid_;
};

}  // namespace

// ---- TSetup ----------------------------------------------------------------

void TSetup::SetMarcFieldMarkColor(const QColor& color) {
  // Only the painting depends on the colour, so a repaint is enough.
  markColor_ = color;
  grid_.viewport()->update();
}

void TSetup::SetShowTitle(bool show) {
  showTitle_ = show;
  grid_.ApplyTitle();
}

void TSetup::SetShowRemark(bool show) {
  showRemark_ = show;
  grid_.ApplyRemark();
}

void TSetup::SetEditFont(const QFont& font) {
  editFont_ = font;
  // Row heights depend on the data font, so every row is refitted before the repaint.
  grid_.FitRowHeights(0);
  grid_.viewport()->update();
}

void TSetup::SetEditFontColor(const QColor& color) {
  editColor_ = color;
  grid_.viewport()->update();
}

// ---- TMarcGrid -------------------------------------------------------------

TMarcGrid::TMarcGrid(QWidget* parent) : QTableWidget(1, 4, parent), setup_(*this) {
  // The table starts with one row and four columns, matching the Column enum.
  setObjectName("MarcGrid");
  setMinimumSize(480, 240);
  setFrameShape(QFrame::StyledPanel);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // There is no horizontal scroll bar because FitDataColumn always sizes the data column to the
  // viewport.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(true);
  setItemDelegate(new MarcCellDelegate(this));
  verticalHeader()->hide();
  // Both headers are Fixed so that only the code's own width and height calculations size the rows
  // and columns.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
  verticalHeader()->setMinimumSectionSize(kDefaultRowHeight);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  horizontalHeader()->setHighlightSections(false);
  setHorizontalHeaderLabels(
      {QStringLiteral("说明"), QStringLiteral("字段号"), QStringLiteral("指示符"), QStringLiteral("数据")});
  // The edit font starts as the grid's font; LayOutColumns below then measures with the final
  // fonts.
  setup_.editFont_ = font();
  BuildMenu();
  LayOutColumns();
}

TMarcGrid::~TMarcGrid() {
  // The panel's parent is the window, not the grid, so it would outlive the grid unless it is
  // deleted here.
  if (panel_) panel_->deleteLater();
}

void TMarcGrid::BuildMenu() {
  menu_ = new QMenu(this);
  actHelp = menu_->addAction(QStringLiteral("帮助"));
  actHelp->setCheckable(true);
  actHelp->setShortcut(QKeySequence(Qt::Key_F1));
  // A checkable action has already flipped its check when triggered fires, so the lambda flips it
  // back and leaves the single toggle to ToggleHelp.
  connect(actHelp, &QAction::triggered, this, [this] {
    actHelp->setChecked(!actHelp->isChecked());  // ToggleHelp flips it
    ToggleHelp();
  });
  // The remark action is added only when the remark column is on at the time the menu is built.
  if (setup_.ShowRemark()) {
    actRemark = menu_->addAction(QStringLiteral("隐藏显示说明栏"));
    actRemark->setShortcut(QKeySequence(Qt::Key_F2));
    connect(actRemark, &QAction::triggered, this, &TMarcGrid::ToggleRemarkColumn);
  }
  menu_->addSeparator();
  actInsert = menu_->addAction(QStringLiteral("当前行下插入字段"));
  actInsert->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
  connect(actInsert, &QAction::triggered, this, [this] { InsertRowBelow(currentRow()); });
  actDelete = menu_->addAction(QStringLiteral("删除当前字段"));
  actDelete->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  connect(actDelete, &QAction::triggered, this, [this] { DeleteRow(currentRow()); });
  for (QAction* action : menu_->actions()) {
    // Each action is added to the grid with a widget-with-children context, so its shortcut works
    // while the grid or a child has focus, not only from the open menu.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
  }
}

void TMarcGrid::contextMenuEvent(QContextMenuEvent* event) { menu_->exec(event->globalPos()); }

void TMarcGrid::showEvent(QShowEvent* event) {
  QTableWidget::showEvent(event);
  EnsureHelpPanel();
  // The viewport width is final only once the grid is shown, so the data column is fitted here as
  // well as on resize.
  FitDataColumn();
  // The panel comes back if help was switched on when the page was last left.
  if (actHelp->isChecked()) panel_->show();  // back with its page
}

// The panel floats on the whole window: it goes away with the grid's page.
void TMarcGrid::hideEvent(QHideEvent* event) {
  QTableWidget::hideEvent(event);
  // The panel is only hidden, not switched off, so showEvent can bring it back.
  if (panel_) panel_->hide();
}

void TMarcGrid::EnsureHelpPanel() {
  QWidget* host = window();
  // The panel is rebuilt when the grid's window has changed, for example after the grid is
  // reparented, so it always floats on the current window.
  if (panel_ && panel_->parentWidget() == host) return;
  if (panel_) panel_->deleteLater();
  // The close button switches help off only when it is on, going through ToggleHelp so the action
  // and the panel stay in step.
  panel_ = new TfraMMarcInfo(host, [this] {
    if (actHelp->isChecked()) ToggleHelp();
  });
  // The panel starts level with the grid's top edge, 20 px in from the window's right edge.
  int top = mapTo(host, QPoint(0, 0)).y();
  panel_->move(host->width() - TfraMMarcInfo::kWidth - 20, top);
}

void TMarcGrid::LayOutColumns() {
  const QFontMetrics fm(font());
  const QFontMetrics header(horizontalHeader()->font());
  // Header captions need the style's header margin on both sides plus 2 px; cell contents need
  // kMargin on both sides plus 1 px.
  const int headerPad = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) + 2;
  const int cellPad = 2 * kMargin + 1;
  // A column's width is the largest of its minimum, its caption's width and each sample content's
  // width.
  auto fit = [&](int minimum, const QString& caption, std::initializer_list<QString> contents) {
    int width = std::max(minimum, header.horizontalAdvance(caption) + headerPad);
    for (const QString& c : contents) width = std::max(width, fm.horizontalAdvance(c) + cellPad);
    return width;
  };
  // The remark column holds eight characters a line, as at the spec'd size.
  remarkWidth_ = fit(kMinRemarkWidth, QStringLiteral("说明"), {QString(8, QChar(0x6C49))});
  // The samples "000" and "-99" cover a three-character tag and the widest negative row value.
  setColumnWidth(kTag, fit(kMinTagWidth, QStringLiteral("字段号"), {QStringLiteral("000"), QStringLiteral("-99")}));
  setColumnWidth(kIndicators, fit(kMinIndicatorWidth, QStringLiteral("指示符"), {QStringLiteral("00")}));
  ApplyRemark();
}

void TMarcGrid::FitDataColumn() {
  int others = 0;
  // Only visible columns count, so hiding the remark column gives its width to the data column.
  for (int c = 0; c < kData; ++c) others += isColumnHidden(c) ? 0 : columnWidth(c);
  // For example, a 600 px viewport with columns of 108, 42 and 35 px leaves 600 - 185 - 3 = 412
  // px; the result never goes below 40 px.
  int width = std::max(viewport()->width() - others - 3, 40);
  // Resize events are frequent, so all rows are refitted only when the data column's width
  // actually changes.
  if (width == columnWidth(kData)) return;
  setColumnWidth(kData, width);
  FitRowHeights(0);
}

void TMarcGrid::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  FitDataColumn();
}

void TMarcGrid::ApplyTitle() { horizontalHeader()->setVisible(setup_.showTitle_); }

void TMarcGrid::ApplyRemark() {
  // The column is hidden when the setting is off or the user hid it with F2; each of the two can
  // hide it without the other.
  setColumnHidden(kRemark, !setup_.showRemark_ || remarkHidden_);
  if (!isColumnHidden(kRemark)) setColumnWidth(kRemark, remarkWidth_);
  FitDataColumn();
}

int TMarcGrid::WrappedHeight(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  // The height is rounded up, so a fractional line height never cuts off a pixel.
  int height = static_cast<int>(std::ceil(LayOut(layout, width)));
  // An empty cell still counts as one line of the font.
  return std::max(height, QFontMetrics(font).height());
}

int TMarcGrid::FittedRowHeight(int row) const {
  int tallest = 0;
  for (int c = 0; c < columnCount(); ++c) {
    if (isColumnHidden(c)) continue;
    const QFont& f = c == kData ? setup_.editFont_ : font();
    // Each cell is wrapped to its column width minus both margins, then the margins are added
    // back.
    tallest = std::max(tallest, WrappedHeight(Cell(c, row), f, columnWidth(c) - 2 * kMargin) + 2 * kMargin);
  }
  const int gridLine = showGrid() ? 1 : 0;
  // For example, with a single 17 px line and the grid shown: 17 + 4 = 21, plus 2 + 2 = 25;
  // heights below 24 are raised to 24.
  return std::max(tallest + kMargin + 2 * gridLine, kDefaultRowHeight);
}

void TMarcGrid::FitRowHeights(int firstRow, int extra) {
  for (int r = std::max(firstRow, 0); r < rowCount(); ++r) {
    int height = FittedRowHeight(r);
    // The extra amount can be negative, but the height still never goes below the default row
    // height.
    if (extra != 0) height = std::max(height + extra, kDefaultRowHeight);
    setRowHeight(r, height);
  }
}

QString TMarcGrid::Cell(int column, int row) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell ? cell->text() : QString();
}

void TMarcGrid::SetCell(int column, int row, const QString& text) {
  // Cells outside the table are ignored rather than created.
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
  QTableWidgetItem* cell = item(row, column);
  if (!cell) {
    cell = new QTableWidgetItem;
    // New items are enabled and selectable but not editable, which matches the grid's no-editing
    // triggers.
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    setItem(row, column, cell);
  }
  cell->setText(text);
}

void TMarcGrid::FillRow(int row, const QString& remark, const QString& tag, const QString& indicators,
                        const QString& data) {
  SetCell(kRemark, row, remark);
  SetCell(kTag, row, tag);
  SetCell(kIndicators, row, indicators);
  SetCell(kData, row, data);
}

void TMarcGrid::LoadRecord(const std::string& record, TextEncoding encoding) {
  std::vector<GridRow> rows;
  bool failed = false;
  std::string failure;
  try {
    // The format is stored before the rows are read, so ToggleHelp uses the dictionary of the
    // record shown.
    format_ = DetectRecordFormat(record);
    LoadGridRows(record, &rows, encoding);
  } catch (const EConvertError& e) {
    failed = true;
    failure = e.what();
  }
  // Only the contents are cleared; the headers and the column widths stay.
  clearContents();
  // At least one row is kept, so an empty record or one that fails before any row leaves a single
  // empty row.
  setRowCount(std::max<int>(1, static_cast<int>(rows.size())));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const GridRow& g = rows[static_cast<size_t>(r)];
    FillRow(r, FromUtf8(VisibleUtf8(g.remark)), FromUtf8(VisibleUtf8(g.tag, g.encoding)),
            FromUtf8(VisibleUtf8(g.indicators, g.encoding)), FromUtf8(VisibleUtf8(g.data, g.encoding)));
  }
  FitRowHeights(0);
  // The error is rethrown only after the rows read so far are shown and sized.
  if (failed) throw EConvertError(failure);
}

void TMarcGrid::ToggleHelp() {
  EnsureHelpPanel();
  actHelp->setChecked(!actHelp->isChecked());
  if (!actHelp->isChecked()) {
    panel_->hide();
    return;
  }
  // Row 0 is used when no row is current.
  int row = std::max(currentRow(), 0);
  // The tag as the cell shows it, back in GBK.
  std::string tag = Utf8ToGbk(Cell(kTag, row).toStdString());
  // FieldHelpFor receives the row counted from 1.
  panel_->ShowHelp(FieldHelpFor(row + 1, tag, format_));
}

void TMarcGrid::ToggleRemarkColumn() {
  remarkHidden_ = !remarkHidden_;
  ApplyRemark();
  // Showing or hiding the remark column changes the data column's width, and row heights follow
  // from that width.
  FitRowHeights(0);
  setFocus();
}

void TMarcGrid::InsertRowBelow(int row) {
  if (row < 0 || row >= rowCount()) return;
  insertRow(row + 1);
  // The new row is empty, so its fitted height is the default row height.
  setRowHeight(row + 1, FittedRowHeight(row + 1));
  // The cursor moves to the new row in the same column, or in the tag column when no column is
  // current.
  setCurrentCell(row + 1, currentColumn() < 0 ? kTag : currentColumn());
  setFocus();
}

void TMarcGrid::DeleteRow(int row) {
  // Rows outside the table are ignored.
  if (row < 0 || row >= rowCount()) return;
  removeRow(row);
}

}  // namespace lumarin
