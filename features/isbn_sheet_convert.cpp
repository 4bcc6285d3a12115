#include "features/isbn_sheet_convert.h"

#include "core/common.h"

namespace lumarin {

namespace {

// The grid operations' failure text, with the reason after it.
[[noreturn]] void Rethrow(const EWorkbookError& e) {
  throw EWorkbookError(e.reason(), WorkbookFailureText("Excel OLE server not found", e));
}

JobOutcome Warn(Shell& shell, const std::string& gbk) {
  shell.ShowMessage(MessageStyle::Warning, gbk);
  return JobOutcome::Refused;
}

bool HeaderEmpty(const SheetGrid& table) {
  if (table.rowCount() == 0) return true;
  for (int64_t c = 0; c < table.columnCount(); ++c)
    if (!table.at(0, c).empty()) return false;
  return true;
}

// A sink for the grid operations' progress that moves the status bar.
WorkbookProgress BarProgress(Shell& shell, EventPump& pump) {
  return [&shell, &pump](int64_t done, int64_t total) {
    if (total > 0) shell.SetProgressTotal(total);
    shell.SetProgressPosition(done);
    pump.Tick();
  };
}

}  // namespace

JobOutcome LoadIsbnSheet(Context& ctx, WorkbookStore& store, const std::string& path, SheetGrid* table) {
  if (!store.Exists(path)) {
    ctx.shell.ShowMessage(MessageStyle::Plain,
                          ReplaceAll(Gbk("找不到'%s'文件，请确定该文件是否存在？！"), "%s", Utf8ToGbk(path)));
    return JobOutcome::Refused;
  }
  BusyGuard busy(ctx.shell);
  ctx.shell.SetProgressPosition(0);
  ctx.shell.ShowProgress();
  EventPump pump(ctx.shell);
  try {
    *table = LoadSheetToGrid(store, path, BarProgress(ctx.shell, pump));
  } catch (const EWorkbookError& e) {
    Rethrow(e);
  }
  return JobOutcome::Done;
}

namespace {

JobOutcome CheckInputs(Context& ctx, WorkbookStore& store, const IsbnSheetConvertSettings& s, const SheetGrid& table,
                       int64_t column) {
  Shell& shell = ctx.shell;
  if (HeaderEmpty(table)) return Warn(shell, Gbk("请指定带有ISBN列的EXCEL文件!"));
  const bool hasTarget = !TrimBlanks(s.targetBook).empty();
  if (!hasTarget && !s.markSource) return Warn(shell, Gbk("请指定转换后的结果\n\n是输出到文件，还是保存到原文件!"));
  if (column < 0 || column >= table.columnCount()) return Warn(shell, Gbk("请将表格焦点指向ISBN所在的列！"));
  if (hasTarget) {
    const std::string target = WorkbookSaveTarget(s.targetBook).path;
    const bool onSource =
        SamePath(target, s.sourceBook) || (s.markSource && (target == WorkbookSaveTarget(s.sourceBook).path ||
                                                            SamePath(target, WorkbookSaveTarget(s.sourceBook).path)));
    if (onSource && store.Exists(s.sourceBook))
      return Warn(shell, Gbk("转换后的EXCEL文件不能是原EXCEL文件，请另选一个文件。"));
  }
  return JobOutcome::Done;
}

}  // namespace

JobOutcome RunIsbnSheetConversion(Context& ctx, WorkbookStore& store, const IsbnSheetConvertSettings& s,
                                  SheetGrid* table, int64_t column, IsbnSheetConvertReport* report) {
  IsbnSheetConvertReport ignored;
  if (!report) report = &ignored;
  if (CheckInputs(ctx, store, s, *table, column) == JobOutcome::Refused) return JobOutcome::Refused;
  Shell& shell = ctx.shell;
  {
    BusyGuard busy(shell);
    const int64_t rows = table->rowCount() - 1;
    shell.SetProgressTotal(rows);
    shell.SetProgressPosition(0);
    shell.ShowProgress();
    EventPump pump(shell);
    const int64_t result = table->AppendColumn();
    report->resultColumn = result;
    table->at(0, result) = Gbk("转换后的ISBN");
    for (int64_t r = 1; r <= rows; ++r) {
      table->at(r, result) = ConvertIsbnCode(table->at(r, column), s.form);
      shell.SetProgressPosition(r);
      pump.Tick();
    }
    GridSaveOptions options;
    options.replaceRedirectedTarget = s.replaceRedirected;
    options.progress = BarProgress(shell, pump);
    try {
      if (s.markSource) report->source = SaveGridToSheet(store, *table, s.sourceBook, Gbk("转换后的表"), options);
      if (!TrimBlanks(s.targetBook).empty())
        report->target = SaveGridToNewWorkbook(store, *table, s.targetBook, options);
    } catch (const EWorkbookError& e) {
      Rethrow(e);
    }
  }
  shell.ShowResult(MessageStyle::Information,
                   Gbk("转换完成!") + RedirectNote(report->source) + RedirectNote(report->target));
  return JobOutcome::Done;
}

}  // namespace lumarin
