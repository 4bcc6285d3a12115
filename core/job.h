// How a page's job ended, for the front ends: the window shows nothing more,
// lumarin-cli turns it into its exit code.
#pragma once

#include <string>

#include "core/shell.h"

namespace lumarin {

enum class JobOutcome {
  Refused,  // an input check refused the job; its message has been shown
  Done,     // the job ran to its end (also when the user cancelled a scan)
};

// An input check's refusal: shows its text (GBK) in the page's style and
// gives the outcome the engine returns with it.
inline JobOutcome Refuse(Shell& shell, const std::string& gbk, MessageStyle style = MessageStyle::Information) {
  shell.ShowMessage(style, gbk);
  return JobOutcome::Refused;
}
// A bare literal is the source's UTF-8, never the shell's GBK: pass Gbk("...").
JobOutcome Refuse(Shell& shell, const char* utf8, MessageStyle style = MessageStyle::Information) = delete;

}  // namespace lumarin
