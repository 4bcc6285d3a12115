// lumarin-cli verify FILE
#include <CLI/CLI.hpp>
#include <ostream>

#include "cli/command.h"
#include "cli/terminal_shell.h"
#include "core/text.h"
#include "features/marc_verify.h"

namespace {

using namespace lumarin;

class VerifyCommand : public Command {
 public:
  std::string Name() const override { return "verify"; }
  std::string Description() const override {
    return "检查MARC文件：列出读取时跳过、补齐或重读的每一处损坏（偏移、问题、处理）；有损坏时退出码为1";
  }
  void Setup(CLI::App& sub) override { sub.add_option("FILE", settings_.marcFile, "MARC文件")->required(); }
  int Execute(CliRun& run) override {
    MarcVerifyReport report;
    // A refused job exits 1 without listing any place.
    if (RunMarcVerify(run.ctx, settings_, &report) == JobOutcome::Refused) return 1;
    // One line per place after the summary: offset, what was wrong, how the reader went on.
    for (const DamagePlace& p : report.check.places)
      run.io.out << p.offset << '\t' << TerminalShell::ForTerminal(DamageWhat(p)) << '\t'
                 << TerminalShell::ForTerminal(DamageHow(p)) << '\n';
    // The listing is flushed before the exit code is decided.
    run.io.out.flush();
    // The exit code is 0 only when the check found no damaged place, so a script can tell a sound
    // file from a damaged one.
    return report.check.places.empty() ? 0 : 1;
  }

 private:
  MarcVerifySettings settings_;
};

}  // namespace

LUMARIN_REGISTER_COMMAND(VerifyCommand)
