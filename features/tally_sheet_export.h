// "导出EXCEL >>>" of "现场采购数据维护": the purchase tally as a workbook.
#pragma once

#include <string>

#include "core/context.h"
#include "core/job.h"
#include "sheet/workbook.h"

namespace lumarin {

// Where the export goes and what it may replace.
struct TallySheetExportSettings {
  // The file the user chose; a name ending in ".xls" is saved as .xlsx
  // beside it (WorkbookSaveTarget).
  std::string path;
  // Replace an existing .xlsx of that changed name (the window asks first;
  // the command line refuses).
  bool replaceRedirected = false;
  // One row per title and clerk (Database::ForEachClerkTallyRow) with the
  // clerk as a fifth column "采购员" (E); off, the specified four columns.
  bool byClerk = false;
};

// After the file box: nothing when the tally is empty (no message). The
// workbook written (the .xlsx of an .xls name) must pass CheckJobFiles (not
// the database, not the error log, a folder that takes it). Otherwise, busy with the status
// bar's progress over the tally rows, writes a new workbook whose first
// sheet holds, from A1 (the block A1:D(n + 1)), the header row "序号",
// "ISBN", "采购数量", "时间" and one row per tally row in recno order: recno,
// isbn, rsnumber, indate, all as text (with byClerk: A1:E(n + 1), one row
// per part of ForEachClerkTallyRow, its clerk in E, "（未知）" for the part
// no clerk is known for, indate the clerk's last change). Reports "导出完成!" (with a line
// saying where the workbook went when its name was changed to .xlsx).
// A workbook that cannot be written throws EWorkbookError with the text
// "Excel无法启动！" and the reason; nothing is left half-written.
JobOutcome ExportTallySheet(Context& ctx, WorkbookStore& store, const TallySheetExportSettings& settings);

}  // namespace lumarin
