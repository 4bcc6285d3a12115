// The messages of the workbook layer's failures, shared by its stores.
#pragma once

#include <string>

#include "sheet/workbook.h"

namespace lumarin {

// An EWorkbookError for `path` (the operating system's file name) with the
// reason's own sentence, and `gbkDetail` after it when given.
EWorkbookError WorkbookErrorFor(WorkbookFailure reason, const std::string& path, const std::string& gbkDetail = {});

// The error for a sheet name a workbook cannot take.
EWorkbookError BadSheetNameError(const std::string& gbkName);

}  // namespace lumarin
