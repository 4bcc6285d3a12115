// "EXCEL转MARC"
#pragma once

#include "app/page.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace lumarin {

class SheetToMarcPage : public LumarinPage {
  Q_OBJECT
 public:
  SheetToMarcPage(PageEnv& env, QWidget* parent);

  QLineEdit* edtSource = nullptr;        // "EXCEL文件："
  QPushButton* btnSourceOpen = nullptr;  // "打开..."
  QLineEdit* edtOutput = nullptr;        // "MARC文件："
  QPushButton* btnOutputSave = nullptr;  // "存为..."
  QTableWidget* grdMapping = nullptr;    // "列号" / "列名（第一行）" / "对应MARC字段"
  QLabel* lblHint = nullptr;             // "▲ 请编辑字段"
  QCheckBox* chkFirstRow = nullptr;      // "是否将第一行也转换为MARC"
  QButtonGroup* radEncoding = nullptr;   // "输出编码：" GBK (id 0, the default) or UTF-8 (id 1)
  QLineEdit* edtOrganisation = nullptr;  // "编目机构（801$b）：", kept in the settings
  QPushButton* btnStart = nullptr;       // "开  始"
  QPlainTextEdit* memHelp = nullptr;     // "功能说明："

  // What "打开..." does once a path is chosen: the mapping proposal.
  void OpenSource(const QString& path);
  void Start();
};

}  // namespace lumarin
