// lumarin-cli show FILE [--record N]
//
// What the count found of the file's encoding and format comes first, as
// verify says it (a file that mixes encodings or declares one and holds
// another with its first record numbers), then the position and the rows.
#include <CLI/CLI.hpp>
#include <ostream>

#include "cli/command.h"
#include "cli/terminal_shell.h"
#include "core/context.h"
#include "core/paths.h"
#include "core/record_encoding.h"
#include "core/text.h"
#include "viewer/grid_rows.h"
#include "viewer/iso_viewer.h"

namespace lumarin {
namespace {

class ShowCommand : public Command {
 public:
  std::string Name() const override { return "show"; }
  std::string Description() const override {
    return "查看ISO文件：显示文件的编码与格式，然后显示一条记录（记录：n/m，然后每个字段一行：说明、字段号、指示符、"
           "数据，以制表符分隔）";
  }
  void Setup(CLI::App& sub) override {
    sub.add_option("FILE", file_, "ISO文件")->required();
    sub.add_option("--record", record_, "要显示的记录号（默认 1）")->check(CLI::PositiveNumber);
  }
  int Execute(CliRun& run) override {
    if (!ViewerFileFound(run.ctx.shell, file_)) return 1;
    IsoFileViewer viewer;
    if (viewer.Open(run.ctx, file_, [](const std::string&, TextEncoding) {}) != JobOutcome::Done) return 1;
    if (viewer.count() > 0 && record_ > viewer.count()) {
      run.ctx.shell.ShowMessage(MessageStyle::Information, Gbk("没有第") + ToDecimal(record_) + Gbk("条记录：共") +
                                                               ToDecimal(viewer.count()) + Gbk("条记录。"));
      return 1;
    }
    std::vector<GridRow> rows;
    bool loaded = false;
    viewer.GoTo(run.ctx, record_, [&](const std::string& record, TextEncoding encoding) {
      loaded = true;
      LoadGridRows(record, &rows, encoding);  // on a damaged entry, the rows read so far are printed
    });
    for (const std::string& line : EncodingReportLines(viewer.encoding()))
      run.io.out << TerminalShell::ForTerminal(line) << '\n';
    run.io.out << GbkToUtf8(viewer.PositionText()) << '\n';
    if (loaded) Print(run.io.out, rows);
    return 0;
  }

 private:
  static void Print(std::ostream& out, const std::vector<GridRow>& rows) {
    for (const GridRow& row : rows)
      out << VisibleUtf8(row.remark) << '\t' << VisibleUtf8(row.tag, row.encoding) << '\t'
          << VisibleUtf8(row.indicators, row.encoding) << '\t' << VisibleUtf8(row.data, row.encoding) << '\n';
  }

  std::string file_;
  int64_t record_ = 1;
};

LUMARIN_REGISTER_COMMAND(ShowCommand)

}  // namespace
}  // namespace lumarin
