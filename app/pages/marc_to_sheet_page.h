// "MARC转EXCEL"
#pragma once

#include "app/page.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace lumarin {

class MarcToSheetPage : public LumarinPage {
  Q_OBJECT
 public:
  MarcToSheetPage(PageEnv& env, QWidget* parent);

  QLineEdit* edtSource = nullptr;          // "原始MARC文件："
  QPushButton* btnSourceBrowse = nullptr;  // "浏览..."
  QLineEdit* edtOutput = nullptr;          // "输出EXCEL文件："
  QPushButton* btnOutputSave = nullptr;    // "另存..."
  QTableWidget* grdMapping = nullptr;      // "输出的MARC字段" / "对应的EXCEL表头名称"
  QPushButton* btnAddRow = nullptr;        // "增加一行"
  QPushButton* btnDeleteRow = nullptr;     // "删除本行"
  QPushButton* btnSaveMapping = nullptr;   // ">>>保存表格到文件"
  QPushButton* btnLoadMapping = nullptr;   // "<<从文件载入到表格"
  QPushButton* btnStart = nullptr;         // "开  始"
  QPlainTextEdit* memHelp = nullptr;       // "功能说明：" (read-only)

  void AddRow();
  void DeleteRow();
  // The two halves of the mapping buttons after their file dialogs.
  void SaveMappingTo(const QString& path);
  void LoadMappingFrom(const QString& path);
  void Start();
};

}  // namespace lumarin
