// Runs lumarin-cli in-process with string streams for stdin, stdout, stderr.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"

using namespace lumarin;

struct CliResult {
  int code = -1;
  std::string out;  // UTF-8, as the terminal gets it
  std::string err;
};

inline CliResult RunCliWith(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), "lumarin-cli");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::ostringstream out, err;
  CliStreams io{in, out, err, false};
  CliResult r;
  r.code = RunCli(static_cast<int>(argv.size()), argv.data(), io);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// RunCliWith in a child process with a time limit, for commands that could
// wait forever (an input that is a FIFO, an endless device): a command that
// has not ended after `seconds` is killed, and *timedOut says so, so that
// the test fails instead of hanging.
inline CliResult RunCliWithin(int seconds, const std::vector<std::string>& args, bool* timedOut) {
  *timedOut = false;
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const CliResult r = RunCliWith(args);
    // code, then the lengths and bytes of stdout and stderr
    std::string message(reinterpret_cast<const char*>(&r.code), sizeof r.code);
    for (const std::string* part : {&r.out, &r.err}) {
      const size_t size = part->size();
      message.append(reinterpret_cast<const char*>(&size), sizeof size);
      message += *part;
    }
    for (size_t done = 0; done < message.size();) {
      const ssize_t n = write(fds[1], message.data() + done, message.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string message;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{fds[0], POLLIN, 0};
    const int ready = left <= 0 ? 0 : poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      *timedOut = true;
      kill(child, SIGKILL);
      break;
    }
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    message.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  waitpid(child, nullptr, 0);
  CliResult r;
  size_t at = 0;
  auto take = [&](void* to, size_t size) {
    if (at + size > message.size()) return false;
    std::memcpy(to, message.data() + at, size);
    at += size;
    return true;
  };
  if (*timedOut || !take(&r.code, sizeof r.code)) return r;
  for (std::string* part : {&r.out, &r.err}) {
    size_t size = 0;
    if (!take(&size, sizeof size) || at + size > message.size()) break;
    part->assign(message, at, size);
    at += size;
  }
  return r;
}
