// "合并ISO文件": joining a list of files into one over RunMerge
// (features/split_merge.h).
#pragma once

#include "app/page.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace lumarin {

class MergePage : public LumarinPage {
  Q_OBJECT
 public:
  MergePage(PageEnv& env, QWidget* parent);

  QTreeWidget* lstFiles = nullptr;   // "要合并的MARC文件", one column "文件 "
  QPushButton* btnAdd = nullptr;     // "《 浏览加入"
  QPushButton* btnRemove = nullptr;  // "剔除选择文件 》》》"
  QPushButton* btnClear = nullptr;   // "清空"
  QLineEdit* edtOutput = nullptr;    // "合并后的MARC文件："
  QPushButton* btnSaveAs = nullptr;  // "存为..."
  QPushButton* btnStart = nullptr;   // "开始合并"

  // Appends the files to the list in the order given ("《 浏览加入").
  void AddFiles(const QStringList& files);
  void RemoveSelected();
  void Start();
};

}  // namespace lumarin
