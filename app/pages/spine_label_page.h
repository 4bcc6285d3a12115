// "书标打印": the label table loaded from a MARC file (LoadLabels,
// features/spine_labels.h), sorted by a click on a column title, and printed
// through the label report window.
#pragma once

#include <string>
#include <vector>

#include "app/page.h"
#include "features/spine_labels.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace lumarin {

class SpineLabelPage : public LumarinPage {
  Q_OBJECT
 public:
  SpineLabelPage(PageEnv& env, QWidget* parent);

  QLineEdit* edtFile = nullptr;       // "ISO文件："
  QPushButton* btnBrowse = nullptr;   // "浏览..."
  QTableWidget* grdLabels = nullptr;  // the label table
  QLabel* lblStatus = nullptr;        // the status text under the grid
  QCheckBox* chkRenumber = nullptr;  // "905b（登录号）根据给定起始号和905f（复本数）重新自动生成。"
  QLabel* lblStartNumber = nullptr;  // "起始号："
  QLineEdit* edtStartNumber = nullptr;
  QCheckBox* chkPerCopy = nullptr;  // "根据复本数生成记录。"
  QCheckBox* chkSplit = nullptr;    // "并将905b（登录号）进行拆分。"
  QLabel* lblExample = nullptr;     // "例如：将“L0001-3”拆为，L0001、L0002、L0003。"
  QPushButton* btnPrint = nullptr;  // "打印书标"

  // What "浏览..." does once a file is chosen.
  void LoadFile(const QString& path);
  // A click on a column title.
  void SortBy(int column);
  void Print();
  const std::vector<LabelRow>& rows() const { return rows_; }

 private:
  void CheckBoxClicked(QCheckBox* box);
  // The start number with its box's option, the split with the copies'.
  void EnableOptions();
  void ShowRows();

  std::vector<LabelRow> rows_;
  std::string loadedFile_;  // the file rows_ came from
  LabelSort sort_;
};

}  // namespace lumarin
