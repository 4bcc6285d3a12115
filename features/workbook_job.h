// What the workbook jobs share on top of the job scaffold (core/progress.h,
// core/output_rule.h): the status bar driven by the workbook layer's own
// progress, and the page texts of a refused file naming it.
#pragma once

#include <functional>
#include <string>

#include "core/context.h"
#include "core/progress.h"
#include "core/shell.h"
#include "sheet/workbook.h"

namespace lumarin {

// A sink for the workbook layer's progress (rows or bytes done of a total)
// that moves `scope` and lets the window's events run through `pump`. The
// total is taken as the layer states it, at its first report and whenever
// it changes. Both must outlive the returned function.
WorkbookProgress ScopeProgress(ProgressScope& scope, EventPump& pump);

// `before` + “path” + `after` (GBK texts; the file name turned into GBK):
// a page's refusal that names the file it is about.
std::string NamingFile(const std::string& before, const std::string& path, const std::string& after);

// The "打开..." of a workbook page. A file that is not there gets the pages'
// message "找不到'…'文件，请确定该文件是否存在？！" and false; a name that is
// no regular file (a FIFO, a device) gets the input rule's message
// (CheckInputFile, core/output_rule.h) and false. Otherwise, busy
// with the status bar following the reading, `read` reads it through the
// progress sink it is given, and the answer is true. A workbook that cannot
// be read raises EWorkbookError: `failureText` (GBK) and the reason.
bool ReadPageWorkbook(Context& ctx, WorkbookStore& store, const std::string& path, const std::string& failureText,
                      const std::function<void(const WorkbookProgress&)>& read);

// The question before a workbook is saved: a name ending in .xls is written
// as the .xlsx beside it (WorkbookSaveTarget), and when a file of that name
// exists the user is asked "文件“…”已经存在，要替换它吗？". False when the
// user said no (the job must not run); *replace is true when the user said
// yes, false when nothing was asked.
bool MayReplaceSaveTarget(Shell& shell, const WorkbookStore& store, const std::string& path, bool* replace);

}  // namespace lumarin
