// lumarin-cli batch-edit IN OUT --rules FILE [--renumber START]
// lumarin-cli split IN OUT (--per N | --files N) [--yes]
// lumarin-cli merge OUT IN ... [--to-encoding gbk|utf-8|keep] [--replace]
#include <CLI/CLI.hpp>
#include <ostream>

#include "cli/command.h"
#include "cli/terminal_shell.h"
#include "core/context.h"
#include "core/text.h"
#include "features/batch_edit.h"
#include "features/split_merge.h"

namespace lumarin {
namespace {

// Registers "batch-edit". Execute first loads the rules file into an InstructionTable, copies its
// rows into s_, runs RunBatchEdit, and prints s_.startNumber when renumbering succeeds.
class BatchEditCommand : public Command {
 public:
  std::string Name() const override { return "batch-edit"; }
  std::string Description() const override {
    return "对MARC文件批量修改：按修改内容文件逐条修改记录，写入修改后的文件";
  }
  void Setup(CLI::App& sub) override {
    sub.add_option("IN", s_.sourceFile, "原始MARC文件")->required();
    sub.add_option("OUT", s_.outputFile, "修改后的文件")->required();
    sub.add_option("--rules", rules_, "修改内容文件（页面“保存内容至文件”所存的格式）")->required();
    // The Option pointer is kept so Execute can tell whether --renumber was given at all. The
    // string start_ alone cannot tell an absent option from an empty one.
    renumber_ = sub.add_option("--renumber", start_,
                               "905b（登录号）根据给定起始号和905f（复本数）重新自动生成；START 为起始号，"
                               "完成后在标准输出写出最后一个登录号");
  }
  int Execute(CliRun& run) override {
    InstructionTable table;
    std::string error;
    // A rules file that fails to load is reported as an information message and ends with exit
    // code 1, before any record is read.
    if (!LoadInstructionTable(rules_, &table, &error)) {
      run.ctx.shell.ShowMessage(MessageStyle::Information, error);
      return 1;
    }
    s_.rows = table.rows;
    s_.renumber = renumber_->count() > 0;
    // The start number is typed as UTF-8 on the terminal but converted to GBK here. ForTerminal
    // converts it back when it is printed.
    s_.startNumber = Utf8ToGbk(start_);
    const JobOutcome outcome = RunBatchEdit(run.ctx, s_);
    // The last range comes from the argument: shown as every printed text is.
    if (outcome == JobOutcome::Done && s_.renumber)
      run.io.out << TerminalShell::ForTerminal(s_.startNumber, TerminalLayout::Field) << "\n";
    return ExitCodeOf(outcome);
  }

 private:
  BatchEditSettings s_;
  std::string rules_, start_;
  CLI::Option* renumber_ = nullptr;
};

// Registers "split". Execute picks the split mode from whichever of --per or --files was given and
// passes the number to the settings as decimal text.
class SplitCommand : public Command {
 public:
  std::string Name() const override { return "split"; }
  std::string Description() const override {
    return "分割MARC文件：按每个文件的记录数或平均分为几个文件，分割文件名为 OUT 去掉 .iso 后加序号和 .iso"
           "（out0.iso, out1.iso ...），已有的分割文件在末尾追加（先询问，见 --yes）";
  }
  void Setup(CLI::App& sub) override {
    sub.add_option("IN", s_.inputFile, "要分割的MARC文件")->required();
    sub.add_option("OUT", s_.outputName, "分割后的存放文件名")->required();
    auto* per = sub.add_option("--per", per_, "按每个文件存放多少条记录分割");
    auto* files = sub.add_option("--files", files_, "平均分割为多少个文件");
    // Giving both --per and --files is a parse error. Giving neither leaves s_.mode and both text
    // fields as the settings type sets them.
    per->excludes(files);
    sub.add_flag("--yes", yes_, "已有同名的分割文件时不询问，把记录追加在其末尾");
  }
  int Execute(CliRun& run) override {
    // countInput is forced on for every command-line split.
    s_.countInput = true;
    run.shell.SetQuestionAnswer(yes_);
    // Both options are optional values, so "given" means "has a value". For example, --per 500
    // sets RecordsPerFile and perFileText "500".
    if (per_) {
      s_.mode = SplitMode::RecordsPerFile;
      s_.perFileText = std::to_string(*per_);
    } else if (files_) {
      s_.mode = SplitMode::NumberOfFiles;
      s_.filesText = std::to_string(*files_);
    }
    return ExitCodeOf(RunSplit(run.ctx, s_));
  }

 private:
  SplitSettings s_;
  std::optional<long long> per_, files_;
  bool yes_ = false;
};

// Registers "merge". Execute resets the mixed-encoding policy to Refuse and changes it only when
// --to-encoding was given.
class MergeCommand : public Command {
 public:
  std::string Name() const override { return "merge"; }
  std::string Description() const override {
    return "合并ISO文件：按给出的顺序把各文件的每一行写入合并后的文件（每行以 CR LF 结束）";
  }
  void Setup(CLI::App& sub) override {
    sub.add_option("OUT", s_.outputFile, "合并后的MARC文件")->required();
    // IN is not marked required, so inputFiles may be empty after parsing.
    sub.add_option("IN", s_.inputFiles, "要合并的MARC文件（可重复）");
    sub.add_option("--to-encoding", toEncoding_,
                   "要合并的文件编码不同（GBK、UTF-8、MARC-8）时怎样写出：gbk 或 utf-8 把记录都转换为该编码，"
                   "keep 按各自原来的编码写出；不加时，编码不同的文件不合并")
        ->transform(CLI::IsMember({"gbk", "utf-8", "utf8", "keep"}, CLI::ignore_case));
    sub.add_flag("--replace", s_.replace,
                 "转换时无法转换的字符用替代符写出（GBK 用“〓”，UTF-8 用 U+FFFD）并计数；"
                 "不加时，有无法转换的字符就不写出文件");
  }
  int Execute(CliRun& run) override {
    // Refuse is set before parsing the option, so when no --to-encoding is given, files of
    // different encodings are not merged.
    s_.mixed = MixedEncodings::Refuse;
    if (!toEncoding_.empty()) ParseMixedEncodings(toEncoding_, &s_.mixed);
    return ExitCodeOf(RunMerge(run.ctx, s_));
  }

 private:
  MergeSettings s_;
  std::string toEncoding_;
};

// These registrations sit inside the anonymous namespace, unlike the registrations in the other
// command files.
LUMARIN_REGISTER_COMMAND(BatchEditCommand)
LUMARIN_REGISTER_COMMAND(SplitCommand)
LUMARIN_REGISTER_COMMAND(MergeCommand)

}  // namespace
}  // namespace lumarin
