/*
 * Starts lumarin-cli: it sets up signal and pending-file handling, hands the standard streams to
 * RunCli and returns RunCli's code after flushing stdout.
 */
#include <unistd.h>

#include <iostream>

#include "cli/command.h"
#include "core/pending_files.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  lumarin::IgnoreFileSizeSignal();
  lumarin::UndoPendingFilesOnTermination();
  CliStreams io{std::cin, std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
  int code = RunCli(argc, argv, io);
  std::cout.flush();
  return code;
}
