// lumarin-cli convert-isbn-sheet BOOK [--column N] [--form hyphen|plain|ean13]
//                               [--out BOOK] [--mark-source]
#include <CLI/CLI.hpp>
#include <map>

#include "cli/command.h"
#include "core/context.h"
#include "features/isbn_sheet_convert.h"
#include "sheet/workbook_files.h"

namespace {

// Registers "convert-isbn-sheet". Execute first loads the current worksheet into a SheetGrid
// through a file-backed store. It then converts the chosen column with the same store and grid, so
// loading always comes before conversion.
class ConvertIsbnSheetCommand : public Command {
 public:
  std::string Name() const override { return "convert-isbn-sheet"; }
  std::string Description() const override {
    return "对ISBN列格式进行转换（EXCEL文件）：把工作簿当前工作表中的ISBN列转换为指定格式，结果放在新增的一列"
           "“转换后的ISBN”";
  }
  void Setup(CLI::App& sub) override {
    sub.add_option("BOOK", settings_.sourceBook, "EXCEL文件（.xls 或 .xlsx）")->required();
    // PositiveNumber keeps column_ at 1 or more, so the zero-based index passed on the last line
    // of Execute is never negative.
    sub.add_option("--column", column_, "ISBN所在的列，从1数起（默认1）")->check(CLI::PositiveNumber);
    sub.add_option("--form", form_,
                   "hyphen = 转换为ISBN/ISSN带\"-\"（默认）；plain = 转换为ISBN（10位）/ISSN（8位）；"
                   "ean13 = 转换为13位EAN条形码")
        ->check(CLI::IsMember({"hyphen", "plain", "ean13"}));
    // --out is optional; when it is absent, targetBook keeps whatever default the settings type
    // gives it.
    sub.add_option("--out", settings_.targetBook, "转换后EXCEL文件（保存为 .xlsx）");
    sub.add_flag("--mark-source", settings_.markSource,
                 "在原文件上增加字段标记并保存（工作表“转换后的表”；.xls 原文件另存为同名 .xlsx）");
  }
  int Execute(CliRun& run) override {
    static const std::map<std::string, IsbnTargetForm> kForms = {
        {"hyphen", IsbnTargetForm::Hyphenated}, {"plain", IsbnTargetForm::Plain}, {"ean13", IsbnTargetForm::Ean13}};
    settings_.form = kForms.at(form_);
    lumarin::FileWorkbookStore store;
    lumarin::SheetGrid table;
    // Any load outcome other than Done ends the run with exit code 1, and the conversion is never
    // attempted.
    if (lumarin::LoadIsbnSheet(run.ctx, store, settings_.sourceBook, &table) != JobOutcome::Done) return 1;
    // An existing .xlsx beside a named .xls is never replaced from here.
    settings_.replaceRedirected = false;
    // The user counts columns from 1 and the conversion counts from 0: --column 3 becomes index 2.
    return ExitCodeOf(lumarin::RunIsbnSheetConversion(run.ctx, store, settings_, &table, column_ - 1));
  }

 private:
  lumarin::IsbnSheetConvertSettings settings_;
  int64_t column_ = 1;
  std::string form_ = "hyphen";
};

}  // namespace

LUMARIN_REGISTER_COMMAND(ConvertIsbnSheetCommand)
