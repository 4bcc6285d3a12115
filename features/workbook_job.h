// What the workbook jobs share on top of the job scaffold (core/progress.h,
// core/output_rule.h): the status bar driven by the workbook layer's own
// progress, and the page texts of a refused file naming it.
#pragma once

#include <string>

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

}  // namespace lumarin
