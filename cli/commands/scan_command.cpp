// lumarin-cli scan [--mode confirm|continuous|reminder] [--convert hyphen|plain|none|any]
//                  [--target N] [--sound-held] [--sound-new] [--rebuild-indexes]
//
// The database is checked whole before the first scan is read; a damaged
// file ends the run with the damage and the way to recover.
// Standard input stands in for the barcode scanner: every line is one scan
// ended by Enter, in the mode's purchase field; "rm CODE" is a scan in the
// remove field. In the confirm mode the line after a purchase scan is what is
// typed into the quantity field before its Enter (an empty line accepts the
// suggestion), unless it is an ISBN/ISSN code: then the waiting title is not
// bought and the code is the next purchase scan. Every panel text the Enter
// sets is printed as one line.
#include <CLI/CLI.hpp>
#include <istream>
#include <ostream>

#include "cli/command.h"
#include "cli/options.h"
#include "cli/terminal_shell.h"
#include "core/alsa_beeper.h"
#include "core/context.h"
#include "core/errors.h"
#include "core/text.h"
#include "features/onsite_scan.h"

namespace lumarin {

namespace {

// No scan, remove line or quantity is anywhere near this long; a longer
// line (a stuck scanner, a file piped by mistake) is cut here, before any
// conversion, and then refused by the engine as too long.
constexpr size_t kLineBytesKept = 256;

// std::getline that keeps at most `keep` bytes of a line and passes over
// the rest, so that a line of any length costs no memory.
bool ReadLine(std::istream& in, std::string* line, size_t keep) {
  line->clear();
  std::streambuf* buf = in.rdbuf();
  bool any = false;
  for (int c = buf->sbumpc(); c != std::char_traits<char>::eof(); c = buf->sbumpc()) {
    any = true;
    if (c == '\n') return true;
    if (line->size() < keep) line->push_back(static_cast<char>(c));
  }
  in.setstate(std::ios::eofbit);
  return any;
}

// "rm CODE": the code is everything after "rm " (kept as typed).
bool IsRemoveLine(const std::string& line, std::string* code) {
  if (line == "rm") {
    code->clear();
    return true;
  }
  if (line.rfind("rm ", 0) != 0) return false;
  *code = line.substr(3);
  return true;
}

class ScanCommand : public Command {
 public:
  std::string Name() const override { return "scan"; }
  std::string Description() const override {
    return "现场采购：从标准输入逐行读入扫描的ISBN/ISSN（每行一次扫描加回车；\"rm 号码\"为扫入剔除栏；"
           "逐条确认模式下，采购扫描后的下一行为采购数量，空行即按建议数量确认；该行若是ISBN/"
           "ISSN条码，则上一种书不采购，该条码作为新的采购扫描），每次回答的面板文字各占一行输出";
  }
  void Setup(CLI::App& sub) override {
    sub.add_option("--mode", mode_,
                   "confirm = 逐条确认模式（默认），continuous = 连续扫描模式，reminder = 简单提醒模式")
        ->check(CLI::IsMember({"confirm", "continuous", "reminder"}));
    sub.add_option("--convert", convert_,
                   "hyphen = 转换为ISBN/ISSN带\"-\"符号格式查重（默认），plain = 按ISBN（10位）/ISSN（8位）查重，"
                   "none = 不作任何转换进行查重，any = 按ISBN号自动匹配（不论10位/13位、有无“-”：7-5006-3772-1、"
                   "7500637721、978-7-5006-3772-1 都算同一本书；采购数据记为不带“-”的13位ISBN，ISSN记为8位）")
        ->check(CLI::IsMember({"hyphen", "plain", "none", "any"}));
    sub.add_option("--target", settings_.target, "已有数 + 采购 =（1-100，默认1）")
        ->check(lumarin::WholeNumber(1, 100));
    sub.add_flag("--sound-held", settings_.soundHeld, "重复时发出声音提醒（800 Hz，50 ms）");
    sub.add_flag("--sound-new", settings_.soundNew, "不重复时发出声音提醒");
    sub.add_flag("--rebuild-indexes", rebuildIndexes_,
                 "开始前的完整性检查若只发现索引损坏（表中数据完好），重建索引后再检查，通过后开始扫描");
  }

  int Execute(CliRun& run) override {
    settings_.conversion = convert_ == "plain"  ? ScanConversion::Plain
                           : convert_ == "none" ? ScanConversion::None
                           : convert_ == "any"  ? ScanConversion::AnyForm
                                                : ScanConversion::Hyphenated;
    // A database that is damaged, cannot be opened (or written, where the
    // mode keeps the tally) ends the run before the first scan. The check
    // comes first: the ISBN keys are made from the file's index.
    AlsaBeeper beeper;
    OnsiteScan scan(run.ctx, beeper);
    scan.CheckDatabase(rebuildIndexes_);
    OpenScanDatabase(run.ctx, PurchaseField(), settings_.conversion);
    bool failed = false;
    std::string line;
    while (ReadLine(run.io.in, &line, kLineBytesKept)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!Answer(run, scan, Utf8ToGbk(line))) failed = true;
    }
    return failed ? 1 : 0;
  }

 private:
  // Hands one line to the engine and prints the answer; false when the line
  // failed (the error is on stderr).
  bool Answer(CliRun& run, OnsiteScan& scan, const std::string& line) {
    ScanField field = PurchaseField();
    std::string text = line;
    std::string code;
    if (IsRemoveLine(line, &code)) {
      if (mode_ == "reminder") {
        run.ctx.shell.ShowMessage(MessageStyle::Information, Gbk("简单提醒模式没有剔除栏，不能剔除采购数据"));
        return false;
      }
      field = mode_ == "confirm" ? ScanField::ConfirmRemove : ScanField::ContinuousRemove;
      text = code;
    } else if (scan.AwaitingQuantity()) {
      // A code on the quantity line is the next book (the engine reads it
      // as a new purchase scan); it goes whole, its X or hyphens included.
      field = ScanField::ConfirmQuantity;
      text = OnsiteScan::IsScannedCode(line, settings_.conversion)
                 ? line
                 : OnsiteScan::TypeIntoQuantity(scan.view().field(ScanField::ConfirmQuantity), line);
    }
    bool ok = true;
    bool acted = true;
    try {
      acted = scan.Enter(settings_, field, text);
    } catch (const std::exception& e) {
      run.io.err << TerminalShell::ForTerminal(ErrorDisplayText(e.what())) << "\n";
      ok = false;
    }
    if (acted) {
      // A panel may hold two lines (a dropped title, then the next answer).
      for (ScanPanel p : scan.view().updated) run.io.out << TerminalShell::ForTerminal(scan.PanelText(p)) << "\n";
      if (field != ScanField::ConfirmQuantity && scan.view().isInvalid(field))
        run.io.out << TerminalShell::ForTerminal(OnsiteScan::InvalidLabelText()) << "\n";
    }
    run.io.out.flush();  // each answer as soon as it is known
    return ok;
  }

  ScanField PurchaseField() const {
    if (mode_ == "continuous") return ScanField::ContinuousPurchase;
    if (mode_ == "reminder") return ScanField::Reminder;
    return ScanField::ConfirmPurchase;
  }

  std::string mode_ = "confirm";
  std::string convert_ = "hyphen";
  bool rebuildIndexes_ = false;
  OnsiteScanSettings settings_;
};

}  // namespace

LUMARIN_REGISTER_COMMAND(ScanCommand)

}  // namespace lumarin
