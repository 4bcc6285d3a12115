// "对ISBN列格式进行转换": rewrites ISBN/ISSN codes into one chosen form.
// The spreadsheet panel converts the current column of a workbook's table
// into a new column (engine: features/isbn_sheet_convert.h); the text-file
// panel converts the code at the start of every line of a list file
// (engine: features/isbn_convert.h).
#pragma once

#include "app/page.h"

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QCheckBox;
class QTableView;

namespace lumarin {
class SheetGridModel;

class IsbnConvertPage : public LumarinPage {
  Q_OBJECT
 public:
  IsbnConvertPage(PageEnv& env, QWidget* parent);

  // Spreadsheet panel "对EXCEL文件的ISBN列进行格式转换：".
  QLineEdit* edtXlsSource = nullptr;    // "请选择EXCEL文件："
  QPushButton* btnXlsBrowse = nullptr;  // "浏览..."
  QTableView* grdXls = nullptr;         // in "请将表格焦点指向ISBN所在的列："
  SheetGridModel* xlsModel = nullptr;   // the table: header row and data rows
  QLineEdit* edtXlsTarget = nullptr;    // "转换后EXCEL文件："
  QPushButton* btnXlsSaveAs = nullptr;  // "存为..."
  QCheckBox* chkXlsMark = nullptr;      // "在原文件上增加字段标记并保存"
  QButtonGroup* radXlsForm = nullptr;   // target form, items 0-2
  QPushButton* btnXlsStart = nullptr;   // "开  始"

  // After the open box of "浏览...": the path into the edit, the table
  // emptied, then the workbook's active sheet loaded into it.
  void LoadWorkbook(const QString& path);
  void StartSheetConversion();

  // Text panel "对ISBN文件进行格式转换：".
  QLineEdit* edtTxtSource = nullptr;    // "原始ISBN文件："
  QPushButton* btnTxtBrowse = nullptr;  // "浏览..."
  QLineEdit* edtTxtTarget = nullptr;    // "转换后ISBN文件："
  QPushButton* btnTxtSaveAs = nullptr;  // "存为..."
  QButtonGroup* radTxtForm = nullptr;   // target form, items 0-2
  QPushButton* btnTxtStart = nullptr;   // "开  始"

  void StartTextConversion();

 private:
  QGroupBox* BuildTextPanel();
  QGroupBox* BuildSheetPanel();
  // The column whose title was clicked last: the ISBN column of a table
  // without data rows, which has no current cell.
  int headerColumn_ = 0;
};

}  // namespace lumarin
