// lumarin-cli db copy FROM TO [--holdings] [--tally] [--yes]
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/terminal_shell.h"
#include "features/db_copy.h"

namespace lumarin {

namespace {

// Registers "db", whose only subcommand is "copy". Its options write into the same settings_ and
// yes_ that Execute reads.
class DbCommand : public Command {
 public:
  std::string Name() const override { return "db"; }
  std::string Description() const override { return "数据库：在两个数据库（本机文件或数据库服务器）之间复制数据"; }
  void Setup(CLI::App& sub) override {
    // Exactly one subcommand must be given, so "db" on its own is refused at parse time.
    sub.require_subcommand(1);
    CLI::App* copy = sub.add_subcommand(
        "copy", "把采购方数据和/或现采数据从 FROM 复制到 TO（文件路径或 postgresql://用户@主机:端口/数据库）");
    copy->add_option("FROM", settings_.from, "源数据库")->required();
    copy->add_option("TO", settings_.to, "目标数据库")->required();
    copy->add_flag("--holdings", settings_.holdings, "复制采购方数据（目标中已有的被替换）");
    copy->add_flag("--tally", settings_.tally, "复制现采数据（按ISBN加到目标的采购数量上）；两项都不指定时都复制");
    copy->add_flag("--yes", yes_, "目标中已有数据时不询问，继续复制");
  }
  int Execute(CliRun& run) override {
    // The answer is set on the shell before the copy starts, so it is already in place for any
    // question asked during CopyDatabase.
    run.shell.SetQuestionAnswer(yes_);
    return ExitCodeOf(CopyDatabase(run.ctx, settings_));
  }

 private:
  DbCopySettings settings_;
  bool yes_ = false;
};

}  // namespace

LUMARIN_REGISTER_COMMAND(DbCommand)

}  // namespace lumarin
