// lumarin-cli labels MARC --pdf FILE [--renumber START] [--per-copy] [--split] [--sort COLUMN[:desc]]
#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <memory>
#include <ostream>

#include "cli/command.h"
#include "core/context.h"
#include "core/shell.h"
#include "core/text.h"
#include "features/spine_labels.h"
#include "report/label_report.h"

namespace lumarin {
namespace {

// Qt's own notes about the platform it starts on (no runtime folder, no
// display) mean nothing to the user of a command; its critical messages
// still reach stderr.
void QtMessagesForTheTerminal(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "lumarin-cli: %s\n", text.toLocal8Bit().constData());
}

// The label report is drawn with Qt's painting, which needs an application
// object; without a display Qt's offscreen platform does.
void EnsureGuiApplication() {
  if (QCoreApplication::instance()) return;
  qInstallMessageHandler(QtMessagesForTheTerminal);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "lumarin-cli";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(argc, argv);
}

class LabelsCommand : public Command {
 public:
  std::string Name() const override { return "labels"; }
  std::string Description() const override {
    return "书标打印：把MARC文件的书标（905d、905e、905v）按打印预览的版式写入PDF文件";
  }
  void Setup(CLI::App& sub) override {
    sub.add_option("MARC", s_.marcFile, "ISO文件")->required();
    sub.add_option("--pdf", pdf_, "输出的PDF文件")->required();
    renumber_ = sub.add_option("--renumber", start_, "905b（登录号）根据给定起始号和905f（复本数）重新自动生成");
    sub.add_flag("--per-copy", s_.perCopy, "根据复本数生成记录");
    sub.add_flag("--split", s_.split, "并将905b（登录号）进行拆分（与 --per-copy 一起用；与 --renumber 互斥）");
    sub.add_option("--sort", sort_, "按列排序：bookname, author, isbn, 905b, 905d, 905e, 905v, 905y；加 :desc 为降序")
        ->check([](const std::string& v) { return ColumnOf(v) < 0 ? std::string("unknown column: ") + v : ""; });
  }
  int Execute(CliRun& run) override {
    s_.renumber = renumber_->count() > 0;
    s_.startNumber = Utf8ToGbk(start_);
    s_.split = s_.split && s_.perCopy && !s_.renumber;
    // The PDF is checked first: a refused PDF must not follow a completed load.
    if (CheckLabelPdf(run.ctx, s_.marcFile, pdf_) != JobOutcome::Done) return 1;
    std::vector<LabelRow> rows;
    LabelLoadReport report;
    const JobOutcome outcome = LoadLabels(run.ctx, s_, &rows, &report, LabelLoadMessage::Hold);
    if (outcome != JobOutcome::Done) return ExitCodeOf(outcome);
    if (!sort_.empty()) {
      const bool desc = sort_.size() > 5 && sort_.compare(sort_.size() - 5, 5, ":desc") == 0;
      SortLabels(rows, LabelSort{ColumnOf(sort_), !desc});
    }
    EnsureGuiApplication();
    WriteLabelsPdf(pdf_, rows, &run.ctx.shell);  // a PDF that cannot be written throws: no completion message
    run.ctx.shell.ShowResult(MessageStyle::Information, LabelLoadResultText(report));
    return 0;
  }

 private:
  static int ColumnOf(std::string value) {
    if (value.size() > 5 && value.compare(value.size() - 5, 5, ":desc") == 0) value.resize(value.size() - 5);
    static const char* const names[] = {"bookname", "author", "isbn", "905b", "905d", "905e", "905v", "905y"};
    for (int c = 0; c < kLabelColumns; ++c)
      if (value == names[c]) return c;
    return -1;
  }

  LabelLoadSettings s_;
  std::string pdf_, start_, sort_;
  CLI::Option* renumber_ = nullptr;
};

LUMARIN_REGISTER_COMMAND(LabelsCommand)

}  // namespace
}  // namespace lumarin
