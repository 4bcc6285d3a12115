/*
 * Turns GBK text into UTF-8 for a terminal and implements the Shell for command-line runs.
 * ForTerminal gathers printable ASCII and GBK pairs into a run, converts each run as a whole with
 * AppendRun, writes convertible four-byte GB18030 codes directly and escapes every other byte as
 * \xNN. Messages and questions go to err_, results to out_. Each output first erases any progress
 * bar drawn on stderr. progressShown_ records that progress was asked for, and progressDrawn_
 * records that a bar is on the line and must be erased before other output.
 */
#include "cli/terminal_shell.h"

#include <iostream>

#include "core/text.h"

namespace lumarin {

TerminalShell::TerminalShell(std::istream& in, std::ostream& out, std::ostream& err, bool errIsTerminal)
    : in_(in), out_(out), err_(err), errIsTerminal_(errIsTerminal) {}

namespace {

void AppendEscaped(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  // Always four characters, in lowercase hex: byte 0x1B becomes "\x1b".
  out += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
}

bool IsGbkPair(unsigned char lead, unsigned char trail) {
  // The lead byte must be 0x81 to 0xFE and the trail byte 0x40 to 0xFE except 0x7F, so an ASCII
  // byte never starts a pair.
  return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// A four-byte GB18030 code: lead byte, digit, lead byte, digit.
bool IsFourByteCode(std::string_view t) {
  auto lead = [](char c) { return static_cast<unsigned char>(c) >= 0x81 && static_cast<unsigned char>(c) <= 0xFE; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return t.size() >= 4 && lead(t[0]) && digit(t[1]) && lead(t[2]) && digit(t[3]);
}

// Converts a run of printable ASCII and well-formed GBK pairs; a pair the
// code page leaves unassigned is shown byte by byte.
void AppendRun(std::string& out, std::string_view run) {
  std::string utf8 = GbkToUtf8(run);
  // The code takes kReplacement in the output to mean some pair did not convert. Only then is the
  // run redone pair by pair.
  if (utf8.find(kReplacement) == std::string::npos) {
    out += utf8;
    return;
  }
  // A byte below 0x80 in a run was added as ASCII, LF or TAB. Any other byte starts a pair already
  // checked by IsGbkPair, so run[i + 1] exists.
  for (size_t i = 0; i < run.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(run[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    std::string one = GbkToUtf8(run.substr(i, 2));
    if (one.find(kReplacement) == std::string::npos) {
      out += one;
    } else {
      AppendEscaped(out, c);
      AppendEscaped(out, static_cast<unsigned char>(run[i + 1]));
    }
    ++i;
  }
}

}  // namespace

std::string TerminalShell::ForTerminal(std::string_view gbk, TerminalLayout layout) {
  std::string out, run;
  const bool lines = layout == TerminalLayout::Lines;
  for (size_t i = 0; i < gbk.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(gbk[i]);
    // In Field layout LF and TAB are not kept here; they fall through and are escaped, so a cell
    // stays on one line.
    if ((c >= 0x20 && c < 0x7F) || (lines && (c == '\n' || c == '\t'))) {
      run += static_cast<char>(c);
    } else if (lines && c == '\r') {
      run += '\n';
      // CR LF becomes a single LF, and a lone CR also becomes LF.
      if (i + 1 < gbk.size() && gbk[i + 1] == '\n') ++i;
    } else if (IsFourByteCode(gbk.substr(i)) && GbkToUtf8(gbk.substr(i, 4)).find(kReplacement) == std::string::npos) {
      // A character GBK lacks, carried in the program's text as its GB18030
      // code (a UTF-8 record's title in the tally), shows as the character.
      AppendRun(out, run);
      run.clear();
      out += GbkToUtf8(gbk.substr(i, 4));
      i += 3;
    } else if (i + 1 < gbk.size() && IsGbkPair(c, static_cast<unsigned char>(gbk[i + 1]))) {
      run.append(gbk.substr(i, 2));
      ++i;
    } else {
      AppendRun(out, run);
      run.clear();
      AppendEscaped(out, c);
    }
  }
  // Converts the run still pending at the end.
  AppendRun(out, run);
  return out;
}

void TerminalShell::ShowMessage(MessageStyle, const std::string& text, const std::string&) {
  ClearProgressLine();
  err_ << ForTerminal(text) << '\n' << std::flush;
}

void TerminalShell::ShowResult(MessageStyle, const std::string& text, const std::string&) {
  ClearProgressLine();
  out_ << ForTerminal(text) << '\n' << std::flush;
}

bool TerminalShell::Ask(const std::string& text, const std::string&) {
  ClearProgressLine();
  // The question is echoed together with the preset answer, so a log shows what was decided.
  err_ << ForTerminal(text) << '\n' << (answer_ ? "-> yes\n" : "-> no\n") << std::flush;
  return answer_;
}

void TerminalShell::ShowProgress() {
  progressShown_ = true;
  DrawProgress();
}

void TerminalShell::HideProgress() {
  ClearProgressLine();
  progressShown_ = false;
}

void TerminalShell::ProcessEvents() {
  // While progress is shown, every event pump redraws the bar with the current position.
  if (progressShown_) DrawProgress();
}

void TerminalShell::DrawProgress() {
  // When stderr is not a terminal nothing is drawn, so redirected output holds no bar.
  if (!errIsTerminal_ || !progressShown_) return;
  // Position 30 of total 120 gives 25% and 10 of 40 '#'. A zero total shows 0%, and a position
  // past the total is capped at 100%.
  int percent = total_ > 0 ? static_cast<int>(position_ * 100 / total_) : 0;
  if (percent > 100) percent = 100;
  constexpr int kWidth = 40;
  int filled = percent * kWidth / 100;
  err_ << '\r' << '[' << std::string(filled, '#') << std::string(kWidth - filled, ' ') << "] " << percent << "% "
       << position_ << '/' << total_ << std::flush;
  progressDrawn_ = true;
}

void TerminalShell::ClearProgressLine() {
  if (!progressDrawn_) return;
  // CR returns to column 0 and ESC [K erases to the end of the line, removing the bar.
  err_ << "\r\033[K" << std::flush;
  progressDrawn_ = false;
}

bool TerminalShell::AskContinueAfterRecordError(const std::string& fileName, int64_t recordNo, const std::string&) {
  ClearProgressLine();
  err_ << ForTerminal(Gbk("出错了，是否继续处理？")) << ' ' << ForTerminal(PathText(fileName), TerminalLayout::Field)
       << ' ' << ForTerminal(Gbk("记录：")) << recordNo << " -> " << (continueOnError_ ? "continue" : "cancel") << '\n'
       << std::flush;
  return continueOnError_;
}

}  // namespace lumarin
