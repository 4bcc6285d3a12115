#include "features/workbook_job.h"

#include "core/text.h"

namespace lumarin {

WorkbookProgress ScopeProgress(ProgressScope& scope, EventPump& pump) {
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

}  // namespace lumarin
