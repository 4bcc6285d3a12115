// Small helpers shared by the benchmark programs.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "core/text.h"
#include "sheet/workbook.h"
#include "support/silent_shell.h"

using namespace lumarin;

// Peak resident memory of this process so far, in MB.
inline double PeakRssMb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  std::chrono::steady_clock::time_point start_;
};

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
