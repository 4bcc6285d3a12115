// lumarin-cli convert-encoding IN OUT --to utf-8|gbk [--replace]
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "features/encoding_convert.h"

namespace lumarin {

namespace {

// Registers the "convert-encoding" command. Setup binds the two paths, the target and the replace
// flag into settings_ and to_. Execute fills in the target encoding and then hands settings_ to
// RunEncodingConvert.
class ConvertEncodingCommand : public Command {
 public:
  std::string Name() const override { return "convert-encoding"; }
  std::string Description() const override {
    return "转换MARC文件编码：把每条记录的文字转换为 UTF-8 或 GBK，重写记录长度、目次和编码标识"
           "（CNMARC/UNIMARC 的 100$a/26-29，MARC 21 的头标/09）";
  }
  void Setup(CLI::App& sub) override {
    sub.add_option("IN", settings_.inputFile, "原始MARC文件")->required();
    sub.add_option("OUT", settings_.outputFile, "转换后的MARC文件")->required();
    sub.add_option("--to", to_, "转换为：utf-8 或 gbk")
        ->required()
        ->transform(CLI::IsMember({"utf-8", "utf8", "gbk"}, CLI::ignore_case));
    sub.add_flag("--replace", settings_.replace,
                 "无法转换的字符用替代符写出（GBK 用“〓”，UTF-8 用 U+FFFD）并计数；"
                 "不加时，有无法转换的字符就不写出文件");
  }
  int Execute(CliRun& run) override {
    // Only "gbk" selects GBK; the other two accepted values, "utf-8" and "utf8", both select
    // UTF-8.
    settings_.target = to_ == "gbk" ? TextEncoding::Gbk : TextEncoding::Utf8;
    return ExitCodeOf(RunEncodingConvert(run.ctx, settings_));
  }

 private:
  EncodingConvertSettings settings_;
  std::string to_;
};

}  // namespace

LUMARIN_REGISTER_COMMAND(ConvertEncodingCommand)

}  // namespace lumarin
