// lumarin-cli tally list | export OUT [--with-copies] | export-text OUT |
//                   export-sheet BOOK | set N | adjust N | delete-zero |
//                   delete RECNO | clear
// lumarin-cli buyer list | set N | adjust N | clear
#include <CLI/CLI.hpp>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "cli/command.h"
#include "cli/options.h"
#include "cli/terminal_shell.h"
#include "core/context.h"
#include "core/shell.h"
#include "core/text.h"
#include "features/tally_maintenance.h"
#include "features/tally_sheet_export.h"
#include "sheet/workbook_files.h"

namespace lumarin {

namespace {

// The actions both tables offer: list, set N, adjust N, clear.
class TableCommand : public Command {
 protected:
  explicit TableCommand(MainTable table) : table_(table) {}

  void SetupCommon(CLI::App& sub) {
    sub.require_subcommand(1);
    list_ = sub.add_subcommand("list", "列出表中所有行（制表符分隔，首行为列标题）");
    set_ = sub.add_subcommand("set", "设置：把所有行的数量设为 N");
    set_->add_option("N", number_, "数量（整数）")->required()->check(lumarin::WholeNumber(INT32_MIN, INT32_MAX));
    adjust_ = sub.add_subcommand("adjust", "增减：所有行的数量统一加上 N（可为负）");
    adjust_->add_option("N", number_, "增减的数量（整数）")
        ->required()
        ->check(lumarin::WholeNumber(INT32_MIN, INT32_MAX));
    clear_ = sub.add_subcommand("clear", "清空表中所有数据（立即执行，不再询问）");
  }

  // Runs the common action that was chosen; -1 when none was.
  int ExecuteCommon(CliRun& run) {
    if (list_->parsed()) {
      List(run);
      return 0;
    }
    if (set_->parsed()) return ExitCodeOf(SetAllCounts(run.ctx, table_, number_));
    if (adjust_->parsed()) return ExitCodeOf(AdjustAllCounts(run.ctx, table_, number_));
    if (clear_->parsed()) {
      ClearAllRows(run.ctx, table_, ClearQuestion::None);
      return 0;
    }
    return -1;
  }

  // One line of tab-separated cells; each cell is shown on its own, so that
  // a tab or line break inside a title cannot shift the columns.
  static void Line(CliRun& run, std::initializer_list<std::string> cells) {
    std::string line;
    for (const std::string& cell : cells) {
      if (!line.empty()) line += '\t';
      line += TerminalShell::ForTerminal(cell, TerminalLayout::Field);
    }
    run.io.out << line << '\n';
  }

  // The column titles come once the table has answered (its first row, or
  // its end): a database that cannot be opened or read fails before
  // anything is printed.
  void List(CliRun& run) {
    const bool buyer = table_ == MainTable::Buyer;
    bool titled = false;
    auto titles = [&] {
      if (titled) return;
      titled = true;
      if (buyer) {
        Line(run, {Gbk("序号"), Gbk("书名"), "ISBN", Gbk("复本")});
      } else {
        Line(run, {Gbk("序号"), "ISBN", Gbk("采购数量"), Gbk("时间")});
      }
    };
    if (buyer) {
      ForEachStoredBuyerRow(run.ctx, [&](const BuyerRow& r) {
        titles();
        Line(run, {ToDecimal(r.recno), r.title, r.isbn, ToDecimal(r.rsnumber)});
      });
    } else {
      ForEachStoredTallyRow(run.ctx, [&](const TallyRow& r) {
        titles();
        Line(run, {ToDecimal(r.recno), r.isbn, ToDecimal(r.rsnumber), r.indate});
      });
    }
    titles();
  }

  MainTable table_;
  std::string number_;
  CLI::App *list_ = nullptr, *set_ = nullptr, *adjust_ = nullptr, *clear_ = nullptr;
};

class TallyCommand : public TableCommand {
 public:
  TallyCommand() : TableCommand(MainTable::Locale) {}
  std::string Name() const override { return "tally"; }
  std::string Description() const override { return "现场采购数据维护（浏览现采数据）与现采结果输出"; }
  void Setup(CLI::App& sub) override {
    SetupCommon(sub);
    export_ = sub.add_subcommand("export", "将现采结果输出：每行一个ISBN");
    export_->add_option("OUT", exportSettings_.isbnFile, "ISBN文件")->required();
    export_->add_flag("--with-copies", exportSettings_.withCopies, "带复本输出（ISBN、一个空格、采购数量）");
    exportText_ = sub.add_subcommand("export-text", "导出文本：每行 ISBN、两个空格、采购数量");
    exportText_->add_option("OUT", textFile_, "文本文件")->required();
    exportSheet_ = sub.add_subcommand("export-sheet", "导出EXCEL：序号、ISBN、采购数量、时间（保存为 .xlsx）");
    exportSheet_->add_option("BOOK", sheetFile_, "EXCEL文件；以 .xls 结尾时另存为同名 .xlsx，已有该文件则不覆盖")
        ->required();
    exportSheet_->add_flag("--by-clerk", sheetByClerk_, "按采购员分行，加一列“采购员”（E列）");
    list_->add_flag("--by-clerk", listByClerk_, "按书和采购员分行列出：序号、ISBN、采购员、采购数量、时间");
    deleteZero_ = sub.add_subcommand("delete-zero", "删除所有数量为零的行");
    delete_ = sub.add_subcommand("delete", "删除序号为 RECNO 的行");
    delete_->add_option("RECNO", recno_, "序号")->required()->check(lumarin::WholeNumber(1, INT64_MAX));
  }
  int Execute(CliRun& run) override {
    if (list_->parsed() && listByClerk_) {
      ListByClerk(run);
      return 0;
    }
    if (int rc = ExecuteCommon(run); rc >= 0) return rc;
    if (export_->parsed()) return ExitCodeOf(ExportTally(run.ctx, exportSettings_));
    if (exportText_->parsed()) {
      if (TallyRowCount(run.ctx) == 0) return 0;  // the page does nothing then
      return ExitCodeOf(ExportTallyText(run.ctx, textFile_));
    }
    if (exportSheet_->parsed()) {
      lumarin::FileWorkbookStore store;
      return ExitCodeOf(lumarin::ExportTallySheet(run.ctx, store, {sheetFile_, false, sheetByClerk_}));
    }
    if (deleteZero_->parsed()) {
      DeleteZeroCountRows(run.ctx);
      return 0;
    }
    if (delete_->parsed()) {
      const int64_t recno = lumarin::WholeNumberValue(recno_);
      if (DeleteTallyRowByRecno(run.ctx, recno)) return 0;
      run.ctx.shell.ShowMessage(MessageStyle::Information, Gbk("没有序号为") + ToDecimal(recno) + Gbk("的现采数据"));
      return 1;
    }
    return 2;
  }

 private:
  // The tally per title and clerk; the titles come once the table has
  // answered, as in List.
  void ListByClerk(CliRun& run) {
    const std::vector<ClerkTallyRow> rows = ReadClerkTallyRows(run.ctx);
    Line(run, {Gbk("序号"), "ISBN", Gbk("采购员"), Gbk("采购数量"), Gbk("时间")});
    for (const ClerkTallyRow& r : rows)
      Line(run, {ToDecimal(r.recno), r.isbn, ClerkText(r.clerk), ToDecimal(r.rsnumber), r.indate});
  }

  bool listByClerk_ = false, sheetByClerk_ = false;
  TallyExportSettings exportSettings_;
  std::string textFile_, sheetFile_;
  std::string recno_;
  CLI::App *export_ = nullptr, *exportText_ = nullptr, *exportSheet_ = nullptr, *deleteZero_ = nullptr,
           *delete_ = nullptr;
};

class BuyerCommand : public TableCommand {
 public:
  BuyerCommand() : TableCommand(MainTable::Buyer) {}
  std::string Name() const override { return "buyer"; }
  std::string Description() const override { return "现场采购数据维护（浏览采购方数据）"; }
  void Setup(CLI::App& sub) override { SetupCommon(sub); }
  int Execute(CliRun& run) override {
    int rc = ExecuteCommon(run);
    return rc >= 0 ? rc : 2;
  }
};

}  // namespace

LUMARIN_REGISTER_COMMAND(TallyCommand)
LUMARIN_REGISTER_COMMAND(BuyerCommand)

}  // namespace lumarin
