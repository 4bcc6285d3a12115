// The shell on a terminal: messages on stderr (the completion message on
// stdout), converted from GBK to UTF-8, a progress bar on stderr when it is
// a terminal, and the record reader's question answered by --on-error.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "core/shell.h"

// How ForTerminal treats line breaks: a message keeps its lines; a field (a
// value printed inside one line of a listing or an answer) shows them too.
enum class TerminalLayout { Lines, Field };

class TerminalShell : public Shell {
 public:
  TerminalShell(std::istream& in, std::ostream& out, std::ostream& err, bool errIsTerminal);

  // The answer to "出错了，是否继续处理？" (--on-error); default: continue.
  void SetContinueOnRecordError(bool goOn) { continueOnError_ = goOn; }
  // The answer to Yes/No questions (--yes); default: No.
  void SetQuestionAnswer(bool yes) { answer_ = yes; }

  void ShowMessage(MessageStyle style, const std::string& text, const std::string& caption) override;
  void ShowResult(MessageStyle style, const std::string& text, const std::string& caption) override;
  bool Ask(const std::string& text, const std::string& caption) override;
  void EnterBusy() override { ++busy_; }
  void LeaveBusy() override {
    if (busy_ > 0) --busy_;
  }
  void SetProgressTotal(int64_t total) override { total_ = total; }
  void SetProgressPosition(int64_t position) override { position_ = position; }
  void ShowProgress() override;
  void HideProgress() override;
  void ProcessEvents() override;
  bool AskContinueAfterRecordError(const std::string& fileName, int64_t recordNo,
                                   const std::string& recordText) override;

  // Everything lumarin-cli prints passes here: GBK text as UTF-8 for the
  // terminal. Control bytes and bytes that are not GBK are shown as \xNN,
  // so that no escape sequence from a record, a scan or a file name reaches
  // the terminal and damaged text stays visible; files keep their bytes.
  // With Lines, CR LF and a lone CR become LF, and LF and TAB are kept; with
  // Field every control byte is shown. File names go through PathText
  // (core/text.h) first.
  static std::string ForTerminal(std::string_view gbk, TerminalLayout layout = TerminalLayout::Lines);

 private:
  void DrawProgress();
  void ClearProgressLine();
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  bool errIsTerminal_;
  bool continueOnError_ = true;
  bool answer_ = false;
  int busy_ = 0;
  bool progressShown_ = false;
  bool progressDrawn_ = false;
  int64_t total_ = 0, position_ = 0;
};
