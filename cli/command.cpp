/*
 * Provides the frame that every lumarin-cli command runs in. Command classes register factories in
 * a function-local static list, and RunCli makes one instance of each, sorted by name, and adds
 * each as a CLI11 subcommand of an app that carries the common options. A parse error ends the run
 * with 2, and a help request ends it with 0. After parsing, RunCli builds the terminal shell and
 * the context from the common options and runs the parsed subcommand. An exception from that
 * command is printed and gives exit 1, and an error-log warning is printed after either outcome.
 */
#include "cli/command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>

#include "cli/terminal_shell.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/errors.h"
#include "core/output_rule.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/text_encoding.h"

namespace lumarin {

namespace {

// Construct-on-first-use keeps the list usable from the static registrars of other source files,
// whatever their initialisation order.
std::vector<CommandFactory>& Registry() {
  static std::vector<CommandFactory> factories;
  return factories;
}

// The options every command takes, before or after the command name.
struct CommonOptions {
  std::string db;
  std::string errorLog;
  // Any value but "cancel" lets records that fail be skipped (see SetContinueOnRecordError below).
  std::string onError = "continue";
  EncodingChoice encoding = EncodingChoice::Auto;

  void AddTo(CLI::App& app) {
    app.add_option("--db", db, "本地数据库文件 (lumdata.mdb)；默认与桌面程序相同");
    app.add_option("--error-log", errorLog, "记录出错时写入的日志文件；默认与桌面程序相同");
    app.add_option("--on-error", onError, "记录出错时的回答：continue 或 cancel")
        ->check(CLI::IsMember({"continue", "cancel"}));
    // The check below runs first and rejects bad text, so the callback can ignore
    // ParseEncodingChoice's result.
    app.add_option_function<std::string>(
           "--encoding", [this](const std::string& text) { ParseEncodingChoice(text, &encoding); },
           "记录文件的编码：auto（逐个文件判断，默认）、gbk 或 utf-8")
        ->check([](const std::string& text) {
          EncodingChoice choice;
          // CLI11 takes an empty string as valid; any other string is the error shown.
          return ParseEncodingChoice(text, &choice) ? std::string() : "auto、gbk 或 utf-8: " + text;
        });
  }
};

}  // namespace

void RegisterCommand(CommandFactory factory) { Registry().push_back(std::move(factory)); }

std::vector<std::unique_ptr<Command>> CreateCommands() {
  std::vector<std::unique_ptr<Command>> commands;
  for (const auto& f : Registry()) commands.push_back(f());
  // Sorting gives help output and subcommand order that do not depend on the order the registrars
  // ran in.
  std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
  return commands;
}

int RunCli(int argc, const char* const* argv, CliStreams& io) {
  CLI::App app{"Lumarin 3.0 采访查重工具的命令行版本。每个命令与桌面程序中的同名页面做同一件事。", "lumarin-cli"};
  // Lets the common options come after the subcommand name; the subcommand passes them up to this
  // app.
  app.fallthrough();
  app.require_subcommand(1);
  CommonOptions common;
  common.AddTo(app);

  std::vector<std::unique_ptr<Command>> commands = CreateCommands();
  std::vector<CLI::App*> subs;
  for (auto& cmd : commands) {
    CLI::App* sub = app.add_subcommand(cmd->Name(), cmd->Description());
    cmd->Setup(*sub);
    subs.push_back(sub);
  }

  try {
    // CallForHelp and CallForAllHelp derive from ParseError in CLI11, so they must be caught first
    // or help would exit with 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    io.out << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    io.out << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::ParseError& e) {
    // The message quotes the command line's own bytes.
    io.err << "lumarin-cli: " << TerminalShell::ForTerminal(PathText(e.what())) << "\n"
           << "Run with --help for more information.\n";
    return 2;
  }

  TerminalShell shell(io.in, io.out, io.err, io.errIsTerminal);
  // Only an explicit --on-error cancel stops at a record error.
  shell.SetContinueOnRecordError(common.onError != "cancel");
  SystemClock clock;
  // The default names are only computed; their folder is created when a
  // file is first written there.
  Context ctx{shell, clock, common.errorLog.empty() ? DefaultErrorLogPath() : common.errorLog,
              common.db.empty() ? DefaultDatabasePath() : common.db};
  // Copied after construction, since Context's initialiser takes only shell, clock and the two
  // paths.
  ctx.encodingChoice = common.encoding;
  CliRun run{ctx, shell, io};

  for (size_t i = 0; i < commands.size(); ++i) {
    // commands and subs share indices, so subs[i] is the subcommand of commands[i].
    if (!subs[i]->parsed()) continue;
    // Starts at 1 so a thrown exception leaves the failure code.
    int code = 1;
    try {
      code = commands[i]->Execute(run);
    } catch (const std::exception& e) {
      // Clears any progress line before the error text is written to the same stream.
      shell.HideProgress();
      io.err << TerminalShell::ForTerminal(ErrorDisplayText(e.what())) << "\n";
    }
    // Taken after both success and failure, so a problem writing the error log is always reported.
    const std::string logWarning = lumarin::TakeErrorLogWarning(ctx);
    if (!logWarning.empty()) io.err << TerminalShell::ForTerminal(logWarning) << "\n";
    return code;
  }
  // Reached only if no subcommand reports being parsed.
  return 2;
}

}  // namespace lumarin
