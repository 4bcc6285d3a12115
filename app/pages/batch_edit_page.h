// "对MARC文件批量修改": the instruction table, the renumbering box and the
// start button over RunBatchEdit (features/batch_edit.h).
#pragma once

#include "app/page.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace lumarin {

class BatchEditPage : public LumarinPage {
  Q_OBJECT
 public:
  BatchEditPage(PageEnv& env, QWidget* parent);

  QLineEdit* edtSource = nullptr;       // "原始MARC文件："
  QPushButton* btnBrowse = nullptr;     // "浏览..."
  QLineEdit* edtOutput = nullptr;       // "修改后的文件："
  QPushButton* btnSaveAs = nullptr;     // "另存..."
  QTableWidget* grdEdit = nullptr;      // the instruction table
  QPushButton* btnAddRow = nullptr;     // "增加一行"
  QPushButton* btnDeleteRow = nullptr;  // "删除本行"
  QPushButton* btnSaveTable = nullptr;  // "保存内容至文件"
  QPushButton* btnLoadTable = nullptr;  // "从文件载入内容"
  QCheckBox* chkRenumber = nullptr;  // "905b（登录号）根据给定起始号和905f（复本数）重新自动生成。"
  QLabel* lblStartNumber = nullptr;  // "起始号："
  QLineEdit* edtStartNumber = nullptr;
  QPushButton* btnStart = nullptr;    // "开  始"
  QPlainTextEdit* memHelp = nullptr;  // in the frame "功能说明："

  void Start();
  void AddRow();
  void DeleteRow();
  // What "保存内容至文件" and "从文件载入内容" do once a file is chosen.
  void SaveTableTo(const QString& path);
  void LoadTableFrom(const QString& path);

 private:
  void FitColumns(const std::vector<int>& atLeast = {});
  void ShowRowOperation(int row);
};

}  // namespace lumarin
