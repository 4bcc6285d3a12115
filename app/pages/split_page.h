// "分割MARC文件": cutting a record file into numbered parts over RunSplit
// (features/split_merge.h).
#pragma once

#include "app/page.h"
#include "features/split_merge.h"

class QButtonGroup;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace lumarin {

class SplitPage : public LumarinPage {
  Q_OBJECT
 public:
  SplitPage(PageEnv& env, QWidget* parent);

  QLineEdit* edtInput = nullptr;      // "要分割的MARC文件："
  QPushButton* btnBrowse = nullptr;   // "浏览..."
  QLineEdit* edtCount = nullptr;      // "要分割的MARC文件共有" [n] "条记录" (display only)
  QButtonGroup* radSplit = nullptr;   // items 0 (records per file) and 1 (number of files)
  QLineEdit* edtPerFile = nullptr;    // the box of item 0
  QLineEdit* edtFiles = nullptr;      // the box of item 1
  QLineEdit* edtOutput = nullptr;     // "请指定分割后的存放文件名："
  QPushButton* btnSaveAs = nullptr;   // "存为..."
  QPushButton* btnStart = nullptr;    // "开  始"
  QPlainTextEdit* memHelp = nullptr;  // in the frame "功能说明："

  // The record count of the file named in the input box (0 when missing).
  void ShowRecordCount();
  void Start();
  void Activated() override;

 private:
  // Counts the file named in the input box unless it was counted last.
  void CountTypedFile();
  void ChooseMode(int mode);
  void ModeBoxChanged(QLineEdit* box);
  QTimer* typingPause_ = nullptr;
  SplitInputCount inputCount_;
};

}  // namespace lumarin
