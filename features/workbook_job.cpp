/*
 * Joins the workbook layer to the window. ScopeProgress turns the layer's progress reports into
 * status-bar moves and event pumping, and ReadPageWorkbook and MayReplaceSaveTarget do the file
 * checks and questions around a read or a save.
 */
#include "features/workbook_job.h"

#include "core/output_rule.h"
#include "core/text.h"
#include "sheet/workbook_errors.h"

namespace lumarin {

WorkbookProgress ScopeProgress(ProgressScope& scope, EventPump& pump) {
  // The lambda keeps the last total it passed on, starting at -1, and calls SetTotal only when a
  // report brings a different one.
  return [&scope, &pump, total = int64_t{-1}](int64_t done, int64_t newTotal) mutable {
    if (newTotal != total) {
      total = newTotal;
      scope.SetTotal(total);
    }
    scope.Set(done);
    pump.Tick();
  };
}

std::string NamingFile(const std::string& before, const std::string& path, const std::string& after) {
  return before + Gbk("“") + Utf8ToGbk(path) + Gbk("”") + after;
}

bool ReadPageWorkbook(Context& ctx, WorkbookStore& store, const std::string& path, const std::string& failureText,
                      const std::function<void(const WorkbookProgress&)>& read) {
  if (!store.Exists(path)) {
    ctx.shell.ShowMessage(MessageStyle::Plain,
                          Gbk("找不到'") + Utf8ToGbk(path) + Gbk("'文件，请确定该文件是否存在？！"));
    return false;
  }
  if (ShowRefusal(ctx.shell, MessageStyle::Plain, CheckInputFile(path))) return false;
  BusyGuard busy(ctx.shell);
  // The bar starts with total 0; the reader's first report sets the real one.
  ProgressScope progress(ctx.shell, 0);
  EventPump pump(ctx.shell);
  try {
    read(ScopeProgress(progress, pump));
  } catch (const EWorkbookError& e) {
    throw EWorkbookError(e.reason(), WorkbookFailureText(failureText, e));
  }
  return true;
}

bool MayReplaceSaveTarget(Shell& shell, const WorkbookStore& store, const std::string& path, bool* replace) {
  *replace = false;
  const SaveTarget target = WorkbookSaveTarget(path);
  if (!target.redirected || !store.Exists(target.path)) return true;
  *replace = shell.Ask(Gbk("文件“") + Utf8ToGbk(target.path) + Gbk("”已经存在，要替换它吗？"));
  return *replace;
}

}  // namespace lumarin
