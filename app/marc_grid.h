// TMarcGrid: one MARC record as a table, one row per field: the field's name
// from the dictionary (the grey remark column), its tag, its indicators and
// its data with every "■" in the mark colour. Rows are word-wrapped and as
// high as their content. A context menu switches the floating help panel
// (F1) and the remark column (F2) and inserts (Ctrl+Ins) or deletes
// (Ctrl+Del) rows; cells are not edited in place.
//
// Rows are numbered from 0 here: row 0 holds the leader, rows 1 onward the
// fields; the header row is the table's header.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QTableWidget>
#include <string>

#include "app/marc_info_panel.h"
#include "core/text_encoding.h"

class QAction;
class QMenu;

namespace lumarin {

class TMarcGrid;

// The grid's settings.
class TSetup {
 public:
  explicit TSetup(TMarcGrid& grid) : grid_(grid) {}

  // The colour of every "■" in the data cells (default red).
  QColor MarcFieldMarkColor() const { return markColor_; }
  void SetMarcFieldMarkColor(const QColor& color);
  // The header row (default on).
  bool ShowTitle() const { return showTitle_; }
  void SetShowTitle(bool show);
  // The grey remark column (default on).
  bool ShowRemark() const { return showRemark_; }
  void SetShowRemark(bool show);
  // The font and text colour of the data cells (default: the grid's font, black).
  QFont EditFont() const { return editFont_; }
  void SetEditFont(const QFont& font);
  QColor EditFontColor() const { return editColor_; }
  void SetEditFontColor(const QColor& color);

 private:
  friend class TMarcGrid;
  TMarcGrid& grid_;
  QColor markColor_ = Qt::red;
  QColor editColor_ = Qt::black;
  bool showTitle_ = true, showRemark_ = true;
  QFont editFont_;
};

class TMarcGrid : public QTableWidget {
  Q_OBJECT
 public:
  enum Column { kRemark = 0, kTag = 1, kIndicators = 2, kData = 3 };
  static constexpr int kMargin = 2;
  static constexpr int kDefaultRowHeight = 24;
  // The widths the columns never go below; the font may make them wider.
  static constexpr int kMinRemarkWidth = 108, kMinTagWidth = 42, kMinIndicatorWidth = 35;

  explicit TMarcGrid(QWidget* parent = nullptr);
  ~TMarcGrid() override;

  TSetup& Setup() { return setup_; }
  // Above 0: one fixed column (the remark column, ShowRemark on); 0: none.
  int FixedCols() const { return setup_.showRemark_ ? 1 : 0; }
  void SetFixedCols(int n) { setup_.SetShowRemark(n > 0); }
  // Above 0: one header row (ShowTitle on); 0: none.
  int FixedRows() const { return setup_.showTitle_ ? 1 : 0; }
  void SetFixedRows(int n) { setup_.SetShowTitle(n > 0); }

  // Shows a record text in its encoding (GBK unless said), its fields named
  // from the dictionary of its format, which the help panel then uses too.
  // An empty text leaves one empty row. Throws EConvertError when a
  // directory entry's length or start is not a number; the rows read before
  // it stay shown.
  void LoadRecord(const std::string& record, TextEncoding encoding = TextEncoding::Gbk);
  // Fits the heights of rows `firstRow` onward to their wrapped content
  // (never below 24 px), then adds `extra` to each when it is not 0.
  void FitRowHeights(int firstRow, int extra = 0);

  // The context menu's actions.
  void ToggleHelp();
  void ToggleRemarkColumn();
  void InsertRowBelow(int row);
  void DeleteRow(int row);

  // A cell's text as shown (UTF-8); writing stores the text, which a data
  // cell shows with its marks coloured.
  QString Cell(int column, int row) const;
  void SetCell(int column, int row, const QString& text);

  // The help panel (created with the grid's window; null before).
  TfraMMarcInfo* HelpPanel() const { return panel_; }
  QMenu* PopupMenu() const { return menu_; }
  QAction* actHelp = nullptr;    // "帮助" F1
  QAction* actRemark = nullptr;  // "隐藏显示说明栏" F2
  QAction* actInsert = nullptr;  // "当前行下插入字段" Ctrl+Ins
  QAction* actDelete = nullptr;  // "删除当前字段" Ctrl+Del

  // The height a text takes word-wrapped (at blanks, else anywhere) to
  // `width` in `font`: the measure and the painting share this layout.
  static int WrappedHeight(const QString& text, const QFont& font, int width);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  friend class TSetup;
  void BuildMenu();
  void EnsureHelpPanel();
  void LayOutColumns();
  void FitDataColumn();
  int FittedRowHeight(int row) const;
  void ApplyTitle();
  void ApplyRemark();
  void FillRow(int row, const QString& remark, const QString& tag, const QString& indicators, const QString& data);

  TSetup setup_;
  QMenu* menu_ = nullptr;
  QPointer<TfraMMarcInfo> panel_;
  int remarkWidth_ = kMinRemarkWidth;
  bool remarkHidden_ = false;
  RecordFormat format_ = RecordFormat::Unimarc;  // of the record shown
};

}  // namespace lumarin
