// The messages of the workbook layer's failures, shared by its stores.
#pragma once

#include <string>

#include "sheet/workbook.h"

namespace lumarin {

// An EWorkbookError for `path` (the operating system's file name) with the
// reason's own sentence, and `gbkDetail` after it when given.
EWorkbookError WorkbookErrorFor(WorkbookFailure reason, const std::string& path, const std::string& gbkDetail = {});

// Sheet names a workbook can take (GBK): 1 to 31 characters, none of
// : \ / ? * [ ], not starting or ending with an apostrophe.
bool IsGoodSheetName(const std::string& gbk);
// Two sheet names a workbook takes for the same (letters compared without
// regard to case).
bool SameSheetName(const std::string& a, const std::string& b);

// The error for a sheet name a workbook cannot take.
EWorkbookError BadSheetNameError(const std::string& gbkName);

}  // namespace lumarin
