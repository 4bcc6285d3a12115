// The user's stop of the running job ("停止", or closing the window while
// it runs), as a front end with a window keeps it. It knows nothing of
// widgets: the window's shell binds its stop control, its busy state and
// its close to it.
#pragma once

namespace lumarin {

class Shell;

class JobStop {
 public:
  // The outermost busy state begins: no stop is asked yet.
  void JobBegins() { requested_ = false; }
  // It ends. True when the window is to close now: its close was agreed
  // while the job ran.
  bool JobEnds() {
    requested_ = false;
    return closeAfterJob_;
  }
  // The user's stop: the job raises EJobStopped at its next step
  // (EventPump). Nothing while no job runs.
  void Request(bool jobRunning) {
    if (jobRunning) requested_ = true;
  }
  bool Requested() const { return requested_; }
  // The window's close: true when it may close now, that is while no job
  // runs. While one runs the user is asked "有任务正在运行，要停止它并关闭窗口吗？"
  // (No the default; not asked again once agreed): No lets the job run on,
  // Yes stops it, and JobEnds then says to close.
  bool MayClose(Shell& shell, bool jobRunning);
  // Whether a stopped job says so ("已停止……"): not when the window closes
  // after it.
  bool SaysStopped() const { return !closeAfterJob_; }

 private:
  bool requested_ = false;
  bool closeAfterJob_ = false;
};

}  // namespace lumarin
