/*
 * Decides the window's close: it is refused while a job runs, and once the user agrees the stop is
 * requested and JobEnds reports the close.
 */
#include "core/job_stop.h"

#include "core/shell.h"
#include "core/text.h"

namespace lumarin {

bool JobStop::MayClose(Shell& shell, bool jobRunning) {
  if (!jobRunning) return true;
  if (!closeAfterJob_ && shell.AskDefaultNo(Gbk("有任务正在运行，要停止它并关闭窗口吗？"))) {
    closeAfterJob_ = true;
    Request(jobRunning);
  }
  return false;
}

}  // namespace lumarin
