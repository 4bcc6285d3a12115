// lumarin-cli to-sheet IN BOOK (--map FILE | --field SPEC=NAME ...)
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "core/context.h"
#include "core/text.h"
#include "features/dup_rules.h"
#include "features/grid_file.h"
#include "features/marc_to_sheet.h"
#include "sheet/workbook_files.h"

namespace lumarin {
namespace {

// Each --field value is checked here, during parsing. An empty string accepts the value; any other
// text is the error shown. "200a=书名" passes when IsFieldSpecElement accepts "200a", and "200a"
// with no '=' gets "需要 字段=表头名称".
class ToSheetCommand : public Command {
 public:
  std::string Name() const override { return "to-sheet"; }
  std::string Description() const override { return "MARC转EXCEL：每条记录一行，每个指定的字段或子字段一列"; }
  void Setup(CLI::App& sub) override {
    sub.add_option("IN", s_.sourceFile, "原始MARC文件");
    sub.add_option("BOOK", s_.outputFile, "输出EXCEL文件");
    auto* map = sub.add_option("--map", map_, "从文件载入的字段对应表（“>>>保存表格到文件”保存的格式）");
    auto* field = sub.add_option("--field", fields_, "输出的MARC字段=对应的EXCEL表头名称（可重复）")
                      ->check([](const std::string& v) {
                        const size_t eq = v.find('=');
                        if (eq == std::string::npos) return std::string("需要 字段=表头名称");
                        if (!IsFieldSpecElement(v.substr(0, eq)))
                          return "“" + v.substr(0, eq) + "”不是字段（如200或200a）";
                        return std::string();
                      });
    // The two sources of mappings exclude each other, so s_.mappings is filled from only one of
    // them.
    map->excludes(field);
  }
  int Execute(CliRun& run) override {
    if (!map_.empty()) {
      GridText grid;
      LoadGridFile(map_, &grid);
      // Row 0 of the map file is skipped as its header. Each later row gives the field spec from
      // column 0 and the heading from column 1, or an empty heading when the grid has one column.
      for (int r = 1; r < grid.rows; ++r) {
        const auto& row = grid.cells[static_cast<size_t>(r)];
        s_.mappings.push_back({row[0], grid.columns > 1 ? row[1] : std::string()});
      }
    }
    for (const std::string& f : fields_) {
      // Parsing has already validated the value, so eq is found. Only the heading is converted
      // from command-line UTF-8 to GBK; "200a=书名" becomes {"200a", GBK "书名"}.
      const size_t eq = f.find('=');
      s_.mappings.push_back({f.substr(0, eq), Utf8ToGbk(f.substr(eq + 1))});
    }
    return ExitCodeOf(RunMarcToSheet(run.ctx, store_, s_));
  }

 private:
  FileWorkbookStore store_;
  MarcToSheetSettings s_;
  std::string map_;
  std::vector<std::string> fields_;
};

}  // namespace

LUMARIN_REGISTER_COMMAND(ToSheetCommand)

}  // namespace lumarin
