/*
 * Builds the GBK messages of the workbook layer's errors. Each failure reason has its own sentence
 * around the quoted file name, and an optional detail follows after a colon.
 */
#include "sheet/workbook_errors.h"

#include "core/text.h"

namespace lumarin {

EWorkbookError WorkbookErrorFor(WorkbookFailure reason, const std::string& path, const std::string& gbkDetail) {
  // The path comes in as UTF-8 and is turned into GBK, so the whole message is in one encoding.
  const std::string file = Gbk("“") + Utf8ToGbk(path) + Gbk("”");
  std::string text;
  switch (reason) {
    case WorkbookFailure::Missing:
      text = Gbk("找不到工作簿文件") + file;
      break;
    case WorkbookFailure::NotAWorkbook:
      text = Gbk("文件") + file + Gbk("不是EXCEL工作簿");
      break;
    case WorkbookFailure::Damaged:
      text = Gbk("工作簿") + file + Gbk("已损坏，无法读取");
      break;
    case WorkbookFailure::TooLarge:
      text = Gbk("工作簿") + file + Gbk("超出了可以处理的大小");
      break;
    case WorkbookFailure::Locked:
      text = Gbk("工作簿") + file + Gbk("被锁定或没有访问权限");
      break;
    case WorkbookFailure::WriteFailed:
      text = Gbk("无法写入工作簿") + file;
      break;
    case WorkbookFailure::TargetExists:
      text = Gbk("文件") + file + Gbk("已经存在，没有覆盖它");
      break;
    case WorkbookFailure::BadSheetName:
      text = Gbk("工作表名") + file + Gbk("不合法");
      break;
  }
  // The detail is taken as already GBK and is joined only when non-empty, so an omitted detail
  // leaves the sentence without a trailing colon.
  if (!gbkDetail.empty()) text += Gbk("：") + gbkDetail;
  return EWorkbookError(reason, text);
}

// Takes the name already in GBK, unlike WorkbookErrorFor's path, and spells out the naming rule
// inside the message itself.
EWorkbookError BadSheetNameError(const std::string& gbkName) {
  return EWorkbookError(WorkbookFailure::BadSheetName,
                        Gbk("工作表名“") + gbkName + Gbk("”不合法（1到31个字符，不能含有 : \\ / ? * [ ]）"));
}

}  // namespace lumarin
