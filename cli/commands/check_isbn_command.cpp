// lumarin-cli check-isbn --buyer FILE --supplier FILE [--new FILE] [--common FILE] [--any-form]
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "features/isbn_check.h"

namespace lumarin {

namespace {

// Binds each option straight to a field of the settings; Execute hands them unchanged to
// RunIsbnCheck and turns Done into 0, anything else into 1.
class CheckIsbnCommand : public Command {
 public:
  std::string Name() const override { return "check-isbn"; }
  std::string Description() const override {
    return "利用双方ISBN文件自动匹配查重：逐行（逐字节，或 --any-form 按ISBN号）比较两个ISBN文件";
  }
  void Setup(CLI::App& sub) override {
    sub.add_option("--buyer", s_.buyerFile, "采购方ISBN文件");
    sub.add_option("--supplier", s_.supplierFile, "供应方ISBN文件");
    sub.add_option("--new", s_.newFile, "输出采购方没有，供应商有的图书");
    sub.add_option("--common", s_.commonFile, "输出双方都有的图书");
    sub.add_flag("--any-form", s_.anyForm,
                 "按ISBN号自动匹配：不论10位/13位、有无“-”，如 7-5006-3772-1、7500637721、978-7-5006-3772-1 "
                 "都是同一条；没有ISBN的行不与任何行匹配");
  }
  int Execute(CliRun& run) override { return ExitCodeOf(RunIsbnCheck(run.ctx, s_)); }

 private:
  // CLI11 writes into these fields during parsing, which ends before Execute reads them.
  IsbnCheckSettings s_;
};

}  // namespace

LUMARIN_REGISTER_COMMAND(CheckIsbnCommand)

}  // namespace lumarin
