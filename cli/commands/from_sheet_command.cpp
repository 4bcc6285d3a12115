// lumarin-cli from-sheet BOOK OUT [--field COLUMN=SPEC ...] [--first-row] [--org NAME] [--to gbk|utf-8]
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "core/context.h"
#include "core/text.h"
#include "core/text_encoding.h"
#include "features/dup_rules.h"
#include "features/sheet_to_marc.h"
#include "sheet/workbook_files.h"

namespace lumarin {
namespace {

// A column as a number (3) or as letters (C, AB); 0 when it is neither.
int64_t ColumnNumber(const std::string& text) {
  long long n = 0;
  // A purely numeric text shorter than 8 characters is read as a decimal number: "3" gives 3. If
  // ParseDecimal fails, the result is 0, and "0" itself also gives 0.
  if (!text.empty() && AllDigits(text) && text.size() < 8) return ParseDecimal(text, &n) ? n : 0;
  // Letter columns are limited to 1–3 characters, which bounds the result at "ZZZ", that is 26·676
  // + 26·26 + 26 = 18278.
  if (text.empty() || text.size() > 3) return 0;
  for (char ch : text) {
    // Lower-case letters are folded to upper case, so "ab" and "AB" name the same column.
    const char up = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    if (up < 'A' || up > 'Z') return 0;
    // Letters count in base 26 without a zero digit: "AB" gives 1·26 + 2 = 28, and "Z" gives 26.
    n = n * 26 + (up - 'A' + 1);
  }
  return n;
}

// Registers "from-sheet". Execute turns the --field texts into column mappings, or has them
// proposed from the workbook when there are none. It also fills the organisation and output
// encoding before running RunSheetToMarc.
class FromSheetCommand : public Command {
 public:
  std::string Name() const override { return "from-sheet"; }
  std::string Description() const override { return "EXCEL转MARC：工作表的每一行转为一条CNMARC记录"; }
  void Setup(CLI::App& sub) override {
    sub.add_option("BOOK", s_.sourceFile, "EXCEL文件");
    sub.add_option("OUT", s_.outputFile, "MARC文件");
    sub.add_option("--field", fields_, "列号（数字或字母）=对应MARC字段（可重复；不给时按第一行的列名建议）")
        ->check([](const std::string& v) {
          const size_t eq = v.find('=');
          if (eq == std::string::npos) return std::string("需要 列号=字段");
          if (ColumnNumber(v.substr(0, eq)) < 1) return "“" + v.substr(0, eq) + "”不是列号";
          if (!IsFieldSpecElement(v.substr(eq + 1))) return "“" + v.substr(eq + 1) + "”不是字段（如200或200a）";
          return std::string();
        });
    sub.add_flag("--first-row", s_.convertFirstRow, "是否将第一行也转换为MARC");
    sub.add_option("--org", org_, "编目机构名称（801 $b）");
    sub.add_option("--to", to_,
                   "输出编码：gbk（默认，100$a/26-29为“0110”）或 utf-8（“50  ”）；"
                   "写成GBK时，单元格中有GBK没有的字符就不写出文件")
        ->transform(CLI::IsMember({"gbk", "utf-8", "utf8"}, CLI::ignore_case));
  }
  int Execute(CliRun& run) override {
    FileWorkbookStore store;
    // A character GBK lacks travels as its four-byte code, as in a cell.
    s_.organisation.clear();
    TranscodeUtf8ToGbk(org_, &s_.organisation, TranscodeMode::FourByte);
    // After the ignore_case transform, only "gbk" (the default) selects GBK; "utf-8" and "utf8"
    // both select UTF-8.
    s_.encoding = to_ == "gbk" ? TextEncoding::Gbk : TextEncoding::Utf8;
    for (const std::string& f : fields_) {
      const size_t eq = f.find('=');
      // Only the first '=' splits the text: "C=200a" becomes column 3, an empty second member, and
      // spec "200a".
      s_.mappings.push_back({ColumnNumber(f.substr(0, eq)), "", f.substr(eq + 1)});
    }
    // Without --field the columns get what opening the workbook proposes.
    if (fields_.empty() && store.Exists(s_.sourceFile) &&
        !ProposeSheetMappings(run.ctx, store, s_.sourceFile, &s_.mappings))
      return 1;
    return ExitCodeOf(RunSheetToMarc(run.ctx, store, s_));
  }

 private:
  SheetToMarcSettings s_;
  std::vector<std::string> fields_;
  std::string org_;
  std::string to_ = "gbk";
};

}  // namespace

LUMARIN_REGISTER_COMMAND(FromSheetCommand)

}  // namespace lumarin
