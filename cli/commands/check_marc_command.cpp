// lumarin-cli check-marc --supplier FILE (--buyer FILE | --buyer-db) [--rule identical|fields|isbn|isbn-any]
//   [--fields SPEC] [--min N] [--new FILE] [--common FILE] [--common-side buyer|supplier]
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/options.h"
#include "features/marc_check.h"

namespace lumarin {

namespace {

class CheckMarcCommand : public Command {
 public:
  std::string Name() const override { return "check-marc"; }
  std::string Description() const override {
    return "利用双方MARC数据自动匹配查重：供应商MARC文件与采购方数据（MARC文件或导入的采购方数据）查重";
  }
  void Setup(CLI::App& sub) override {
    sub.add_option("--supplier", s_.supplierFile, "供应商的MARC文件");
    auto* file = sub.add_option("--buyer", s_.buyerFile, "采购方的MARC文件（使用指定的MARC文件作为数据源）");
    auto* db = sub.add_flag("--buyer-db", fromDb_, "使用“现场采购”模块导入的采购方MARC数据作为数据源");
    // CLI11 refuses a command line giving both, which ends the run with exit code 2.
    file->excludes(db);
    rule_.AddTo(sub, "查重");
    sub.add_option("--new", s_.newTitlesFile, "输出采购方没有，供应商有的图书（MARC文件）");
    sub.add_option("--common", s_.commonTitlesFile, "输出双方都有的图书（MARC文件）");
    sub.add_option("--common-side", side_, "双方都有的图书：buyer = 以采购方为准（默认），supplier = 以供应方为准")
        ->check(CLI::IsMember({"buyer", "supplier"}));
  }
  int Execute(CliRun& run) override {
    // The rule options hold parsed text until now, so they are turned into mode, field list and
    // minimum only when the command runs.
    rule_.ApplyTo(&s_.mode, &s_.fieldSpecList, &s_.minimum);
    s_.commonSide = side_ == "supplier" ? CommonSide::Supplier : CommonSide::Buyer;
    // The database choice passes through ConfirmBuyerSource, whose answer is stored; with neither
    // flag nor file, buyerSource keeps the settings' default.
    if (fromDb_) {
      s_.buyerSource = ConfirmBuyerSource(run.ctx, BuyerSource::Database);
    } else if (!s_.buyerFile.empty()) {
      s_.buyerSource = BuyerSource::File;
    }
    return ExitCodeOf(RunMarcCheck(run.ctx, s_));
  }

 private:
  MarcCheckSettings s_;
  bool fromDb_ = false;
  lumarin::RuleOptions rule_;
  // Defaults to "buyer", so leaving out --common-side keeps the buyer's copy of the books found on
  // both sides.
  std::string side_ = "buyer";
};

}  // namespace

LUMARIN_REGISTER_COMMAND(CheckMarcCommand)

}  // namespace lumarin
