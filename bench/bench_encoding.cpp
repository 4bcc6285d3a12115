// The cost of knowing each file's encoding, and the speed of the GBK to
// UTF-8 conversion.
//
//   bench_encoding DIR [RECORDS] [REPEATS]
//
// RECORDS generated GBK book records (default 1,000,000, about 1 KB each)
// are written to DIR once. Timed, best of REPEATS (default 3):
//  - the ISBN list of the file ("从MARC数据中输出ISBN");
//  - the decision a job makes for the file (DecideFileEncoding: its first
//    records), beside the ISBN list (goal: under 5 %, a ReportGoal line);
//  - the per-record reading decision (FileEncoding::Of) over every record of
//    a scan, less the scan alone, for the jobs that decode every record;
//  - the conversion of every record's bytes from GBK to UTF-8
//    (TranscodeGbkToUtf8), in records a second (the whole-file conversion
//    and its goal: bench_convert).
// Wall-clock and CPU seconds are both given: the machine may be shared.
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>

#include "bench_support.h"
#include "core/common.h"
#include "core/record_encoding.h"
#include "features/isbn_list.h"
#include "support/marc_builder.h"

using namespace lumarin;

namespace {

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

struct Timing {
  double wall = 1e300, cpu = 1e300;  // the best of the runs, each on its own
};

template <typename F>
Timing Best(int repeats, F job) {
  Timing best;
  for (int r = 0; r < repeats; ++r) {
    const double cpuBefore = CpuSeconds();
    Stopwatch watch;
    job();
    best.wall = std::min(best.wall, watch.Seconds());
    best.cpu = std::min(best.cpu, CpuSeconds() - cpuBefore);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_encoding DIR [RECORDS] [REPEATS]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int64_t n = argc > 2 ? std::atoll(argv[2]) : 1000000;
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
  const std::string file = dir + "/books-" + std::to_string(n) + ".iso";  // bench_convert's too
  GenerateBookFile(file, n);
  SilentShell shell;
  SystemClock clock;
  Context ctx{shell, clock, dir + "/ErrorLog.txt", dir + "/lumdata.mdb"};

  const Timing list = Best(repeats, [&] {
    IsbnListSettings s{file, dir + "/isbn.txt", 0};
    RunIsbnList(ctx, s);
  });
  FileEncoding decided;
  const Timing decide = Best(repeats, [&] { decided = DecideFileEncoding(ctx, file); });
  std::printf("records: %lld GBK book records, %.0f MB; load average: %s\n", static_cast<long long>(n),
              FileSize(file) / 1e6, LoadAverage().c_str());
  std::printf("ISBN list: %.3f s (CPU %.3f s)\n", list.wall, list.cpu);
  std::printf("file decision (%s): %.4f s (CPU %.4f s) = %.2f %% of the ISBN list (CPU: %.2f %%)\n",
              std::string(EncodingName(decided.encoding)).c_str(), decide.wall, decide.cpu,
              100 * decide.wall / list.wall, 100 * decide.cpu / list.cpu);
  ReportGoal("encoding decision of a file, % of its ISBN list (" + std::to_string(n) + " records)",
             100 * decide.wall / list.wall, "%", true, 5);

  int64_t utf8 = 0;
  const Timing scan = Best(repeats, [&] { ScanMarcFile(ctx, file, [&](int64_t, const std::string&, bool&) {}); });
  const Timing scanOf = Best(repeats, [&] {
    utf8 = 0;
    ScanMarcFile(ctx, file, [&](int64_t, const std::string& r, bool&) { utf8 += decided.Of(r) != TextEncoding::Gbk; });
  });
  std::printf(
      "per-record decision over every record: %.3f s (scan %.3f s, with the decision %.3f s) = %.2f %% of the "
      "ISBN list; CPU %.3f s; records read as UTF-8: %lld\n",
      std::max(0.0, scanOf.wall - scan.wall), scan.wall, scanOf.wall,
      100 * std::max(0.0, scanOf.wall - scan.wall) / list.wall, std::max(0.0, scanOf.cpu - scan.cpu),
      static_cast<long long>(utf8));

  std::vector<std::string> sample;
  ScanMarcFile(ctx, file, [&](int64_t k, const std::string& r, bool& goOn) {
    sample.push_back(r);
    goOn = k < 100000;
  });
  std::string out;
  const Timing convert = Best(repeats, [&] {
    for (const std::string& r : sample) {
      out.clear();
      TranscodeGbkToUtf8(r, &out, TranscodeMode::Replace);
    }
  });
  std::printf("GBK to UTF-8 of the record bytes: %.0f records/s, %.0f per CPU second (%.0f MB/s)\n",
              sample.size() / convert.wall, sample.size() / convert.cpu,
              sample.size() * (FileSize(file) / double(n)) / convert.wall / 1e6);
  return 0;
}
