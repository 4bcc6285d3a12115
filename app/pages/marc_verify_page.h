// "检查MARC文件": every damaged place of a record file in a table (offset,
// what was wrong, how the reader went on), with a summary.
#pragma once

#include "app/page.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace lumarin {

class MarcVerifyPage : public LumarinPage {
  Q_OBJECT
 public:
  MarcVerifyPage(PageEnv& env, QWidget* parent);

  QLineEdit* edtMarcFile = nullptr;   // "MARC文件"
  QPushButton* btnBrowse = nullptr;   // "浏览..."
  QPushButton* btnStart = nullptr;    // "开  始"
  QTableWidget* grdDamage = nullptr;  // "偏移" / "问题" / "处理"
  QLabel* lblSummary = nullptr;       // the last check's summary

  void Start();
};

}  // namespace lumarin
