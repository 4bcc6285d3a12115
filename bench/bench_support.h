// Small helpers shared by the benchmark programs.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/line_file.h"
#include "core/paths.h"
#include "core/text.h"
#include "sheet/workbook.h"
#include "support/marc_builder.h"
#include "support/silent_shell.h"

using namespace lumarin;

// Peak resident memory of this process so far, in MB.
inline double PeakRssMb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

// The load averages of the last 1, 5 and 15 minutes ("6.12 5.80 4.33"), to
// print beside figures taken on a shared machine.
inline std::string LoadAverage() {
  char text[64] = "";
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%63[0-9. ]", text) != 1) text[0] = 0;
    std::fclose(f);
  }
  std::string s(text);
  // The first three fields only.
  size_t at = 0;
  for (int i = 0; i < 3 && at != std::string::npos; ++i) at = s.find(' ', at + (i ? 1 : 0));
  return at == std::string::npos ? s : s.substr(0, at);
}

// One line of `bench/run.sh goals`: a figure beside its goal and whether it
// holds. `at_most` says which side of the goal is good (seconds, megabytes
// and milliseconds are at most; rates and ratios at least).
inline bool ReportGoal(const std::string& figure, double value, const std::string& unit, bool at_most, double goal) {
  const bool met = at_most ? value <= goal : value >= goal;
  std::printf("GOAL  %-58s %12.2f %-10s goal %s %-10g %s\n", figure.c_str(), value, unit.c_str(),
              at_most ? "<=" : ">=", goal, met ? "met" : "NOT MET");
  std::fflush(stdout);
  return met;
}

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  std::chrono::steady_clock::time_point start_;
};

// The value below which the fraction p of the figures lie (0 when none).
inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// What one durable write costs on the disk of `dir`: 4 KB overwritten, then
// fdatasync, as a WAL commit does, `tries` times; printed as the floor of
// every durable `what` (a change, a commit).
inline void ReportDiskFlush(const std::string& dir, int tries, const char* what) {
  const std::string path = dir + "/bench-flush.tmp";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  char page[4096] = {};
  std::vector<double> ms;
  for (int i = 0; i < tries; ++i) {
    if (pwrite(fd, page, sizeof page, (i % 8) * 4096) < 0) break;
    Stopwatch watch;
    fdatasync(fd);
    ms.push_back(watch.Seconds() * 1000);
  }
  close(fd);
  unlink(path.c_str());
  if (!ms.empty())
    std::printf("disk       fdatasync of one 4 KB page: p50 %.3f ms  p99 %.3f ms (the floor of a durable %s)\n",
                Percentile(ms, 0.50), Percentile(ms, 0.99), what);
}

// A book list: ISBN, 书名, 作者, 出版社, 定价; row n's ISBN and title come from
// `key(n)`, so two lists share the rows whose keys agree.
inline SheetGrid BookList(int64_t rows, const std::function<int64_t(int64_t)>& key) {
  SheetGrid g(rows + 1, 5);
  const char* header[] = {"ISBN", "书名", "作者", "出版社", "定价"};
  for (int c = 0; c < 5; ++c) g.at(0, c) = Gbk(header[c]);
  for (int64_t r = 1; r <= rows; ++r) {
    const int64_t k = key(r);
    g.at(r, 0) = "978750" + std::to_string(1000000 + k);
    g.at(r, 1) = Gbk("书名") + std::to_string(k);
    g.at(r, 2) = Gbk("作者") + std::to_string(k % 977);
    g.at(r, 3) = Gbk("出版社") + std::to_string(k % 61);
    g.at(r, 4) = std::to_string(10 + k % 90) + ".5";
  }
  return g;
}

// A record file of `n` generated books from `seed`, written anew.
inline void WriteBookFile(const std::string& path, int64_t n, uint32_t seed) {
  OutputFile out(path);
  BookGenerator gen(seed);
  for (int64_t i = 1; i <= n; ++i) out.WriteLine(gen.Next(i));
  out.Commit();
}

// The same, but a file already there is kept, so a series of runs over the
// same sizes generates each once.
inline void GenerateBookFile(const std::string& path, int64_t n) {
  if (FileSize(path) <= 0) WriteBookFile(path, n, 20261212);
}

struct ChildRun {
  double wall = 0, cpu = 0, peakMb = 0;
};

// Runs the job in a child process; wall time, CPU time (user + system, the
// child's and its own children's) and peak resident memory.
inline ChildRun RunInChild(const std::function<void()>& job) {
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  std::fflush(stdout);
  Stopwatch watch;
  const pid_t pid = fork();
  if (pid == 0) {
    job();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildRun run{watch.Seconds(), seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss / 1024.0};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "a job failed\n");
  return run;
}
