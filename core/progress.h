// The progress of a job: the status bar's progress bar through the Shell,
// or a page's own count label and bar (the list exports show theirs on the
// page), shown for a run and hidden again on every way out.
//
// The scaffold of a job, in the order of the page:
//   if (refused by an input check) { shell.ShowMessage(...); return JobOutcome::Refused; }
//   {
//     BusyGuard busy(shell);                  // hourglass, input refused
//     ProgressScope progress(shell, total);    // bar sized and shown
//     EventPump pump(shell);                   // loops that do not scan records
//     for (...) { ...; progress.Set(n); pump.Tick(); }
//   }                                          // bar hidden, busy state left
//   shell.ShowResult(...);
// ScanMarcFile lets events run itself; a loop over lines or rows ticks an
// EventPump. Output files are checked first with CheckJobFiles
// (core/output_rule.h).
#pragma once

#include <cstdint>

#include "core/shell.h"

namespace lumarin {

class PageProgress {
 public:
  virtual ~PageProgress() = default;
  // Shows the bar with this total and the count label "共 " + total + " 条".
  virtual void Show(int64_t total) = 0;
  virtual void SetPosition(int64_t position) = 0;
  // Hides the bar and the label.
  virtual void Hide() = 0;
};

// Shows a job's progress (the page's, when given, else the shell's bar)
// with its total at position 0, and hides it when it goes out of scope.
class ProgressScope {
 public:
  ProgressScope(Shell& shell, int64_t total, PageProgress* page = nullptr) : shell_(shell), page_(page) {
    if (page_) {
      page_->Show(total);
    } else {
      shell_.SetProgressTotal(total);
      shell_.SetProgressPosition(0);
      shell_.ShowProgress();
    }
  }
  ~ProgressScope() {
    if (page_)
      page_->Hide();
    else
      shell_.HideProgress();
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

  // A new total, at position 0: for a phase whose size is learnt while it
  // runs (a workbook's rows once its file is open).
  void SetTotal(int64_t total) {
    if (page_) {
      page_->Show(total);
    } else {
      shell_.SetProgressTotal(total);
      shell_.SetProgressPosition(0);
    }
  }

  // Cheap: called once per record, line or row.
  void Set(int64_t position) {
    if (page_)
      page_->SetPosition(position);
    else
      shell_.SetProgressPosition(position);
  }

 private:
  Shell& shell_;
  PageProgress* page_;
};

}  // namespace lumarin
