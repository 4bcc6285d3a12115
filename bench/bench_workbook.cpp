// Workbook reading and writing at 100,000 rows: writes a realistic book list
// (ten columns of Chinese titles, authors, publishers, ISBNs, prices and
// dates) as .xlsx, reads it back whole, and loads its sheet into a grid as
// the pages do, then adds a sheet to it and writes that sheet over again,
// as a marking job does. Each phase runs in a child process of its own, so that its
// peak memory is its own; processor time is given beside the wall-clock
// time, as a busy machine stretches the latter. Usage: bench_workbook DIR [ROWS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "core/text.h"
#include "sheet/workbook_files.h"

using namespace lumarin;

namespace {

SheetGrid BookList(int64_t rows) {
  std::mt19937 rng(7);
  const char* words[] = {"中国", "历史", "文学", "研究", "现代",   "科学",
                         "技术", "教育", "经济", "艺术", "图书馆", "导论"};
  const char* presses[] = {"人民文学出版社", "商务印书馆", "中华书局", "科学出版社", "高等教育出版社"};
  SheetGrid g(rows + 1, 10);
  const char* header[] = {"序号", "ISBN", "书名", "著者", "出版社", "出版地", "出版日期", "定价", "页数", "备注"};
  for (int c = 0; c < 10; ++c) g.at(0, c) = Gbk(header[c]);
  for (int64_t r = 1; r <= rows; ++r) {
    std::string title;
    for (int w = 0; w < 3 + static_cast<int>(rng() % 4); ++w) title += Gbk(words[rng() % 12]);
    char isbn[16];
    std::snprintf(isbn, sizeof isbn, "978750%07u", static_cast<unsigned>(rng() % 10000000));
    g.at(r, 0) = std::to_string(r);
    g.at(r, 1) = isbn;
    g.at(r, 2) = title;
    g.at(r, 3) = Gbk(words[rng() % 12]) + Gbk("著");
    g.at(r, 4) = Gbk(presses[rng() % 5]);
    g.at(r, 5) = Gbk("北京");
    g.at(r, 6) = "20" + std::to_string(10 + rng() % 16) + "." + std::to_string(1 + rng() % 12);
    g.at(r, 7) = std::to_string(10 + rng() % 90) + "." + std::to_string(rng() % 10) + "0";
    g.at(r, 8) = std::to_string(100 + rng() % 500);
    g.at(r, 9) = "";
  }
  return g;
}

// Runs one phase in a child and prints its time and peak memory.
void Phase(const char* name, const std::function<void()>& work) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    Stopwatch clock;
    work();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    std::printf("%-44s %7.2f s (processor %6.2f s)   peak RSS %6.1f MB\n", name, clock.Seconds(), cpu, PeakRssMb());
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("%s: failed\n", name);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "/tmp";
  const int64_t rows = argc > 2 ? std::atoll(argv[2]) : 100000;
  const std::string path = dir + "/books-" + std::to_string(rows) + ".xlsx";
  FileWorkbookStore store;
  Phase("build the grid only (baseline)", [&] { BookList(rows); });
  Phase("SaveGridToNewWorkbook", [&] { SaveGridToNewWorkbook(store, BookList(rows), path); });
  Phase("OpenWorkbook (whole workbook)", [&] { store.OpenWorkbook(path); });
  Phase("LoadSheetToGrid", [&] {
    SheetGrid g = LoadSheetToGrid(store, path);
    if (g.rowCount() != rows + 1) std::printf("wrong row count %lld\n", static_cast<long long>(g.rowCount()));
  });
  Phase("SaveGridToSheet (read, add a sheet, write)", [&] {
    SheetGrid mark(rows + 1, 1);
    SaveGridToSheet(store, mark, path, "marks");
  });
  Phase("SaveGridToSheet again (the sheet written over)", [&] {
    SheetGrid mark(rows + 1, 1);
    SaveGridToSheet(store, mark, path, "marks");
  });
  std::printf("file: %s, %lld rows x 10 columns\n", path.c_str(), static_cast<long long>(rows));
  return 0;
}
