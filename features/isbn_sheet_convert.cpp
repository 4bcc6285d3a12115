/*
 * Loads a workbook sheet into a table, converts one of its columns into an appended result column,
 * and saves the table into the source workbook, a new workbook, or both. LoadIsbnSheet only wraps
 * the page's workbook reader. RunIsbnSheetConversion works on the table that LoadIsbnSheet
 * produced and on the current column. It runs CheckInputs, fills the new column from row 1 down,
 * and then saves. Workbook failures are rethrown with the grid failure text. A stop takes the
 * appended column out again before it is passed on.
 */
#include "features/isbn_sheet_convert.h"

#include "core/common.h"
#include "core/output_rule.h"
#include "core/progress.h"
#include "features/workbook_job.h"

namespace lumarin {

namespace {

// The grid operations' failure text, with the reason after it.
[[noreturn]] void Rethrow(const EWorkbookError& e) {
  // Keeps the original reason and adds the failure text in front of it, so the message carries
  // both.
  throw EWorkbookError(e.reason(), WorkbookFailureText("Excel OLE server not found", e));
}

bool HeaderEmpty(const SheetGrid& table) {
  // A table with no rows has no header, so it counts as empty.
  if (table.rowCount() == 0) return true;
  for (int64_t c = 0; c < table.columnCount(); ++c)
    if (!table.at(0, c).empty()) return false;
  return true;
}

}  // namespace

JobOutcome LoadIsbnSheet(Context& ctx, WorkbookStore& store, const std::string& path, SheetGrid* table) {
  const bool read =
      ReadPageWorkbook(ctx, store, path, "Excel OLE server not found",
                       [&](const WorkbookProgress& progress) { *table = LoadSheetToGrid(store, path, progress); });
  return read ? JobOutcome::Done : JobOutcome::Refused;
}

namespace {

JobOutcome CheckInputs(Context& ctx, const IsbnSheetConvertSettings& s, const SheetGrid& table, int64_t column) {
  Shell& shell = ctx.shell;
  if (HeaderEmpty(table)) return Refuse(shell, Gbk("请指定带有ISBN列的EXCEL文件!"), MessageStyle::Warning);
  const bool hasTarget = !TrimBlanks(s.targetBook).empty();
  if (!hasTarget && !s.markSource)
    return Refuse(shell, Gbk("请指定转换后的结果\n\n是输出到文件，还是保存到原文件!"), MessageStyle::Warning);
  // The column comes from the page's focus and may be negative or past the last column; it is
  // refused here, before AppendColumn changes the column count.
  if (column < 0 || column >= table.columnCount())
    return Refuse(shell, Gbk("请将表格焦点指向ISBN所在的列！"), MessageStyle::Warning);
  // The marked source is written in place (an .xlsx) or beside it (the
  // .xlsx of an .xls, which is then only read).
  const std::string marked = s.markSource ? WorkbookSaveTarget(s.sourceBook).path : std::string();
  const std::string target = hasTarget ? WorkbookSaveTarget(std::string(TrimBlanks(s.targetBook))).path : "";
  JobFiles files{{}, {marked, target}, {}};
  // When marking sends an .xls to an .xlsx beside it, the .xls is only read and is checked as an
  // input. When marking writes in place, the source is already listed as an output and is not
  // listed again.
  if (marked != s.sourceBook) files.inputs.push_back(s.sourceBook);
  const std::string onSource = NamingFile(Gbk("转换后的EXCEL文件"), target, Gbk("不能是原EXCEL文件，请另选一个文件。"));
  if (ShowRefusal(shell, MessageStyle::Warning, CheckJobFiles(ctx, files),
                  {{OutputFault::IsInput, onSource}, {OutputFault::IsOtherOutput, onSource}}))
    return JobOutcome::Refused;
  return JobOutcome::Done;
}

}  // namespace

JobOutcome RunIsbnSheetConversion(Context& ctx, WorkbookStore& store, const IsbnSheetConvertSettings& s,
                                  SheetGrid* table, int64_t column, IsbnSheetConvertReport* report) {
  IsbnSheetConvertReport ignored;
  if (!report) report = &ignored;
  if (CheckInputs(ctx, s, *table, column) == JobOutcome::Refused) return JobOutcome::Refused;
  Shell& shell = ctx.shell;
  {
    BusyGuard busy(shell);
    // Row 0 is the header, so a table of one row has zero data rows and the loop does nothing.
    const int64_t rows = table->rowCount() - 1;
    ProgressScope progress(shell, rows);
    EventPump pump(shell);
    // The stop handler resizes the table to `result` columns, which takes exactly this appended
    // column out again.
    const int64_t result = table->AppendColumn();
    report->resultColumn = result;
    table->at(0, result) = Gbk("转换后的ISBN");
    try {
      for (int64_t r = 1; r <= rows; ++r) {
        table->at(r, result) = ConvertIsbnCode(table->at(r, column), s.form);
        progress.Set(r);
        pump.Tick();
      }
      GridSaveOptions options;
      options.replaceRedirectedTarget = s.replaceRedirected;
      options.progress = ScopeProgress(progress, pump);
      try {
        // With both markSource and a target, the source is saved first; a failure there throws
        // before the new workbook is written.
        if (s.markSource) report->source = SaveGridToSheet(store, *table, s.sourceBook, Gbk("转换后的表"), options);
        if (!TrimBlanks(s.targetBook).empty())
          report->target = SaveGridToNewWorkbook(store, *table, s.targetBook, options);
      } catch (const EWorkbookError& e) {
        Rethrow(e);
      }
    } catch (const EJobStopped&) {
      // A stopped run leaves the table as it was loaded.
      table->Resize(table->rowCount(), result);
      // -1 tells the page that no result column remains.
      report->resultColumn = -1;
      throw;
    }
  }
  shell.ShowResult(MessageStyle::Information,
                   Gbk("转换完成!") + RedirectNote(report->source) + RedirectNote(report->target));
  return JobOutcome::Done;
}

}  // namespace lumarin
