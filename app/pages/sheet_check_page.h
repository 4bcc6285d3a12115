// "利用双方EXCEL文件自动匹配查重"
#pragma once

#include "app/page.h"
#include "features/sheet_check.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QTableWidget;

namespace lumarin {
class SheetGridModel;

class SheetCheckPage : public LumarinPage {
  Q_OBJECT
 public:
  SheetCheckPage(PageEnv& env, QWidget* parent);

  QLineEdit* edtBuyer = nullptr;        // "指定采购方EXCEL文件:"
  QPushButton* btnBuyerOpen = nullptr;  // "打开..."
  QCheckBox* chkBuyerHeader = nullptr;  // "第一行包含字段名称"
  QTableView* grdBuyer = nullptr;
  QLineEdit* edtSupplier = nullptr;  // "指定供应方EXCEL文件:"
  QPushButton* btnSupplierOpen = nullptr;
  QCheckBox* chkSupplierHeader = nullptr;
  QTableView* grdSupplier = nullptr;
  QTableWidget* grdPairs = nullptr;      // "采购方字段" / "供应方字段" / "按ISBN" (a check box per pair)
  QPushButton* btnAddPair = nullptr;     // "增加一行"
  QPushButton* btnDeletePair = nullptr;  // "删除当前行"
  QRadioButton* rbAny = nullptr;         // "或"
  QRadioButton* rbAll = nullptr;         // "且"
  QLineEdit* edtResult = nullptr;        // "查重结果:"
  QPushButton* btnResultSave = nullptr;  // "存为..."
  QCheckBox* chkMarkSources = nullptr;   // "在双方原文件上增加字段标记并保存"
  QPushButton* btnStart = nullptr;       // "开  始"
  QCheckBox* chkStop = nullptr;          // "停止", shown only during a run

  // What "打开..." does for a side once a path is chosen.
  void OpenBuyer(const QString& path);
  void OpenSupplier(const QString& path);
  void Start();

 private:
  void OpenSide(const QString& path, bool buyer);
  void Follow(QTableView* view, int64_t row, int column);
  // Every pair row gets its unticked "按ISBN" box (new rows, a cleared row).
  void AddIsbnBoxes();
  bool PairByIsbn(int row) const;
  // The tables: each model's grid, row 0 (the sheet's first row) as titles.
  SheetGridModel* buyerModel_ = nullptr;
  SheetGridModel* supplierModel_ = nullptr;
  QString buyerFile_, supplierFile_;  // the workbooks the tables came from
};

}  // namespace lumarin
