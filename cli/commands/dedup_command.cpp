// lumarin-cli dedup-marc IN OUT [--rule identical|fields|isbn|isbn-any] [--fields SPEC] [--min N]
// lumarin-cli dedup-isbn IN OUT
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/options.h"
#include "features/dedup.h"

namespace lumarin {

namespace {

// Registers "dedup-marc". rule_ contributes the shared rule options, and Execute copies their
// parsed values into s_ before running the dedup.
class DedupMarcCommand : public Command {
 public:
  std::string Name() const override { return "dedup-marc"; }
  std::string Description() const override {
    return "数据去重（MARC）：把原始MARC文件中不重复的记录追加到去重后MARC文件（不清空，已有记录参与比较）";
  }
  void Setup(CLI::App& sub) override {
    sub.add_option("IN", s_.inputFile, "原始MARC文件")->required();
    sub.add_option("OUT", s_.outputFile, "去重后MARC文件")->required();
    rule_.AddTo(sub, "去重");
  }
  int Execute(CliRun& run) override {
    // This must run in Execute, after parsing, because the rule options hold the user's values
    // only once the command line has been parsed.
    rule_.ApplyTo(&s_.mode, &s_.fieldSpecList, &s_.minimum);
    return ExitCodeOf(RunMarcDedup(run.ctx, s_));
  }

 private:
  MarcDedupSettings s_;
  lumarin::RuleOptions rule_;
};

// Registers "dedup-isbn", which takes only the two positional paths and passes them straight to
// RunIsbnDedup.
class DedupIsbnCommand : public Command {
 public:
  std::string Name() const override { return "dedup-isbn"; }
  std::string Description() const override {
    return "数据去重（ISBN）：把原始ISBN文件中输出文件还没有的行追加到去重后ISBN文件（逐字节比较）";
  }
  void Setup(CLI::App& sub) override {
    sub.add_option("IN", s_.inputFile, "原始ISBN文件")->required();
    sub.add_option("OUT", s_.outputFile, "去重后ISBN文件")->required();
  }
  int Execute(CliRun& run) override { return ExitCodeOf(RunIsbnDedup(run.ctx, s_)); }

 private:
  IsbnDedupSettings s_;
};

}  // namespace

// Each macro registers one command class, so this file adds two commands.
LUMARIN_REGISTER_COMMAND(DedupMarcCommand)
LUMARIN_REGISTER_COMMAND(DedupIsbnCommand)

}  // namespace lumarin
