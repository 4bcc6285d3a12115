/*
 * Writes the purchase tally, plain or split by clerk, as a text grid and saves it as a new
 * workbook through the WorkbookStore. The rows are read first, then the save target is checked
 * against the job-file rules. The grid is then filled while busy, under a progress bar that the
 * save itself goes on driving.
 */
#include "features/tally_sheet_export.h"

#include <vector>

#include "core/common.h"
#include "core/context.h"
#include "core/output_rule.h"
#include "core/progress.h"
#include "data/database.h"
#include "features/tally_maintenance.h"
#include "features/workbook_job.h"

namespace lumarin {

JobOutcome ExportTallySheet(Context& ctx, WorkbookStore& store, const TallySheetExportSettings& s) {
  // Both forms as rows of the clerk listing: the plain one has no clerk.
  std::vector<ClerkTallyRow> rows;
  if (s.byClerk) {
    rows = ReadClerkTallyRows(ctx);
  } else {
    for (const TallyRow& r : MainData(ctx, DbAccess::Read).TallyRows())
      rows.push_back({r.recno, r.isbn, std::string(), r.rsnumber, r.indate});
  }
  if (rows.empty()) return JobOutcome::Done;
  // The file written: a name ending in .xls is saved as the .xlsx beside it.
  const std::string target = WorkbookSaveTarget(s.path).path;
  if (ShowRefusal(ctx.shell, MessageStyle::Information, CheckJobFiles(ctx, {{}, {target}, {}})))
    return JobOutcome::Refused;
  SavedWorkbook saved;
  {
    Shell& shell = ctx.shell;
    BusyGuard busy(shell);
    const auto total = static_cast<int64_t>(rows.size());
    ProgressScope progress(shell, total);
    EventPump pump(shell);
    const int columns = s.byClerk ? 5 : 4;
    // One header row plus one row per tally row: 3 rows give a 4-by-4 block, or 4-by-5 by clerk.
    SheetGrid block(total + 1, columns);
    const char* header[] = {"序号", "ISBN", "采购数量", "时间", "采购员"};
    for (int c = 0; c < columns; ++c) block.at(0, c) = Gbk(header[c]);
    for (int64_t i = 0; i < total; ++i) {
      const ClerkTallyRow& row = rows[static_cast<size_t>(i)];
      block.at(i + 1, 0) = ToDecimal(row.recno);
      block.at(i + 1, 1) = row.isbn;
      block.at(i + 1, 2) = ToDecimal(row.rsnumber);
      block.at(i + 1, 3) = row.indate;
      if (s.byClerk) block.at(i + 1, 4) = ClerkText(row.clerk);
      progress.Set(i + 1);
      pump.Tick();
    }
    GridSaveOptions options;
    options.replaceRedirectedTarget = s.replaceRedirected;
    // The save reports to the same bar; ScopeProgress sets the bar's total again when the save
    // states its own.
    options.progress = ScopeProgress(progress, pump);
    try {
      saved = SaveGridToNewWorkbook(store, block, s.path, options);
    } catch (const EWorkbookError& e) {
      throw EWorkbookError(e.reason(), WorkbookFailureText(Gbk("Excel无法启动！"), e));
    }
  }
  ctx.shell.ShowResult(MessageStyle::Information, Gbk("导出完成!") + RedirectNote(saved));
  return JobOutcome::Done;
}

}  // namespace lumarin
