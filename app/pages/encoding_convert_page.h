// "转换MARC文件编码": a record file written again in UTF-8 or GBK over
// RunEncodingConvert (features/encoding_convert.h).
#pragma once

#include "app/page.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace lumarin {

class EncodingConvertPage : public LumarinPage {
  Q_OBJECT
 public:
  EncodingConvertPage(PageEnv& env, QWidget* parent);

  QLineEdit* edtInput = nullptr;      // "原始MARC文件："
  QPushButton* btnBrowse = nullptr;   // "浏览..."
  QButtonGroup* radTarget = nullptr;  // "转换为：" item 0 UTF-8 (default), item 1 GBK
  QCheckBox* chkReplace = nullptr;    // "无法转换的字符用替代符写出", unticked
  QLineEdit* edtOutput = nullptr;     // "转换后的MARC文件："
  QPushButton* btnSaveAs = nullptr;   // "另存..."
  QPushButton* btnStart = nullptr;    // "开  始"

  void Start();
};

}  // namespace lumarin
