// lumarin-cli check-sheet --buyer BOOK --supplier BOOK --pair BUYERCOL=SUPPLIERCOL[:isbn] ...
//   [--any] [--no-header-buyer] [--no-header-supplier] [--result BOOK] [--mark-sources]
#include <CLI/CLI.hpp>
#include <string_view>

#include "cli/command.h"
#include "core/context.h"
#include "core/text.h"
#include "features/sheet_check.h"
#include "sheet/workbook_files.h"

namespace lumarin {
namespace {

// The suffix of a --pair compared by ISBN key.
constexpr std::string_view kByIsbn = ":isbn";

class CheckSheetCommand : public Command {
 public:
  std::string Name() const override { return "check-sheet"; }
  std::string Description() const override { return "利用双方EXCEL文件自动匹配查重：按配对的列比较两个工作簿的行"; }
  void Setup(CLI::App& sub) override {
    sub.add_option("--buyer", buyer_, "采购方EXCEL文件");
    sub.add_option("--supplier", supplier_, "供应方EXCEL文件");
    sub.add_option("--pair", pairs_,
                   "匹配字段：采购方列名=供应方列名（可重复）；后面加 :isbn 则按ISBN号比较这一对，不论10位/13位、"
                   "有无“-”（如 7-5006-3772-1、7500637721、978-7-5006-3772-1 都相同）")
        ->check(
            [](const std::string& v) { return v.find('=') == std::string::npos ? "需要 采购方列名=供应方列名" : ""; });
    sub.add_flag("--any", any_, "任一对字段相同即匹配（“或”；默认“且”）");
    sub.add_flag("--no-header-buyer", noBuyerHeader_, "采购方表的第一行不是字段名称");
    sub.add_flag("--no-header-supplier", noSupplierHeader_, "供应方表的第一行不是字段名称");
    sub.add_option("--result", s_.resultFile, "查重结果工作簿");
    sub.add_flag("--mark-sources", s_.markSources, "在双方原文件上增加字段标记并保存");
  }
  int Execute(CliRun& run) override {
    // The same store loads both sides here and is handed to RunSheetCheck for the result and any
    // marking.
    FileWorkbookStore store;
    SheetCheckTables tables;
    // An empty path skips loading and is left to RunSheetCheck to judge; a side that fails to load
    // ends the command with 1 before any settings are filled.
    if (!buyer_.empty() && !LoadSheetSide(run.ctx, store, buyer_, &tables.buyer)) return 1;
    if (!supplier_.empty() && !LoadSheetSide(run.ctx, store, supplier_, &tables.supplier)) return 1;
    s_.buyerFile = buyer_;
    s_.supplierFile = supplier_;
    s_.buyerHeader = !noBuyerHeader_;
    s_.supplierHeader = !noSupplierHeader_;
    s_.mode = any_ ? PairMode::Any : PairMode::All;
    // Taken by value because the suffix is cut off the copy.
    for (std::string p : pairs_) {
      // The length test keeps a bare ":isbn" from being stripped to nothing; "书名=题名:isbn" becomes
      // "书名=题名" with byIsbn true.
      const bool byIsbn =
          p.size() > kByIsbn.size() && p.compare(p.size() - kByIsbn.size(), kByIsbn.size(), kByIsbn) == 0;
      if (byIsbn) p.resize(p.size() - kByIsbn.size());
      const size_t eq = p.find('=');
      // Splits at the first '=', so "a=b=c" pairs column "a" with "b=c"; names are turned to GBK
      // to match the GBK text of the sheets.
      s_.pairs.push_back({Utf8ToGbk(p.substr(0, eq)), Utf8ToGbk(p.substr(eq + 1)), byIsbn});
    }
    return ExitCodeOf(RunSheetCheck(run.ctx, store, s_, &tables));
  }

 private:
  SheetCheckSettings s_;
  std::string buyer_, supplier_;
  std::vector<std::string> pairs_;
  bool any_ = false, noBuyerHeader_ = false, noSupplierHeader_ = false;
};

}  // namespace

LUMARIN_REGISTER_COMMAND(CheckSheetCommand)

}  // namespace lumarin
