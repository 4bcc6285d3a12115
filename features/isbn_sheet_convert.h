// The spreadsheet panel of "对ISBN列格式进行转换" ("对EXCEL文件的ISBN列进行格式
// 转换："): one column of a workbook's table converted with ConvertIsbnCode
// (features/isbn_convert.h) into a new result column.
#pragma once

#include <cstdint>
#include <string>

#include "core/context.h"
#include "core/job.h"
#include "features/isbn_convert.h"
#include "sheet/workbook.h"

namespace lumarin {

// "浏览..." beside "请选择EXCEL文件：" after the open box: with no file at the
// path, the plain message "找不到'%s'文件，请确定该文件是否存在？！" (the path in
// place of %s) and JobOutcome::Refused, the table left as it was; otherwise
// *table is replaced by the active sheet's used range (row 0 the header row)
// with the status bar's progress while it reads. A workbook that cannot be
// read throws EWorkbookError ("Excel OLE server not found" and the reason).
JobOutcome LoadIsbnSheet(Context& ctx, WorkbookStore& store, const std::string& path, SheetGrid* table);

// The panel's fields.
struct IsbnSheetConvertSettings {
  std::string sourceBook;   // "请选择EXCEL文件：", the workbook the table came from
  std::string targetBook;   // "转换后EXCEL文件："; empty by default
  bool markSource = false;  // "在原文件上增加字段标记并保存", unticked
  IsbnTargetForm form = IsbnTargetForm::Hyphenated;
  // Replace an existing .xlsx that a workbook named .xls is saved as (the
  // window asks first; the command line refuses).
  bool replaceRedirected = false;
};

// What a run did, for the page.
struct IsbnSheetConvertReport {
  int64_t resultColumn = -1;     // the appended column "转换后的ISBN"
  SavedWorkbook source, target;  // where the workbooks went (path empty when not written)
};

// "开  始" of the spreadsheet panel on the loaded table; `column` (0-based)
// is the table's current column, the ISBN column. Checks in page order,
// each refusal a message and JobOutcome::Refused:
//   every header cell empty      -> "请指定带有ISBN列的EXCEL文件!" (warning)
//   no target and no marking     -> "请指定转换后的结果\n\n是输出到文件，还是保存到原文件!" (warning)
//   a column outside the table   -> "请将表格焦点指向ISBN所在的列！" (warning)
//   the files (CheckJobFiles)    -> the target is neither the source nor the
//                                   marked source ("转换后的EXCEL文件“…”不能是
//                                   原EXCEL文件，请另选一个文件。"), no written
//                                   workbook is the database or the error log.
// Then, busy with progress over the data rows, appends the column
// "转换后的ISBN" to *table and fills each data row with the conversion of its
// cell in `column` (a code that is not a valid ISBN/ISSN is copied as it
// is). With markSource the whole table goes into the sheet "转换后的表" of the
// source workbook (SaveGridToSheet: its other sheets kept; an .xls gets an
// .xlsx beside it); with a target it goes into a new workbook. Reports
// "转换完成!" with a line for each workbook saved under a changed name.
// Workbook failures throw EWorkbookError ("Excel OLE server not found" and
// the reason); the table keeps its new column. A stop (EJobStopped, passed
// on) takes the new column out again.
JobOutcome RunIsbnSheetConversion(Context& ctx, WorkbookStore& store, const IsbnSheetConvertSettings& settings,
                                  SheetGrid* table, int64_t column, IsbnSheetConvertReport* report = nullptr);

}  // namespace lumarin
