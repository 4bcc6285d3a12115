// The cost of knowing each file's encoding, and the speed of the GBK to
// UTF-8 conversion.
//
//   bench_encoding DIR [RECORDS] [REPEATS]
//
// RECORDS generated GBK book records (default 1,000,000, about 1 KB each)
// are written to DIR once. Timed, best of REPEATS (default 3):
//  - the ISBN list of the file ("从MARC数据中输出ISBN");
//  - the decision a job makes for the file (DecideFileEncoding: its first
//    records), beside the ISBN list (goal: under 5 %);
//  - the per-record reading decision (FileEncoding::Of) over every record of
//    a scan, less the scan alone, for the jobs that decode every record;
//  - the conversion of every record's bytes from GBK to UTF-8
//    (TranscodeGbkToUtf8), in records a second, beside the whole-file
//    conversion goal of 400,000 records a second.
#include <algorithm>
#include <cstdlib>

#include "bench_support.h"
#include "core/common.h"
#include "core/record_encoding.h"
#include "features/isbn_list.h"
#include "support/marc_builder.h"

using namespace lumarin;

namespace {

template <typename F>
double Best(int repeats, F job) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    Stopwatch watch;
    job();
    best = std::min(best, watch.Seconds());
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
  const std::string file = dir + "/encoding-books-" + std::to_string(n) + ".iso";
  GenerateBookFile(file, n);
  SilentShell shell;
  SystemClock clock;
  Context ctx{shell, clock, dir + "/ErrorLog.txt", dir + "/lumdata.mdb"};

  const double list = Best(repeats, [&] {
    IsbnListSettings s{file, dir + "/isbn.txt", 0};
    RunIsbnList(ctx, s);
  });
  FileEncoding decided;
  const double decide = Best(repeats, [&] { decided = DecideFileEncoding(ctx, file); });
  std::printf("records: %lld GBK book records, %.0f MB\n", static_cast<long long>(n), FileSize(file) / 1e6);
  std::printf("ISBN list: %.3f s\n", list);
  std::printf("file decision (%s): %.4f s = %.2f %% of the ISBN list (goal: under 5 %%)%s\n",
              std::string(EncodingName(decided.encoding)).c_str(), decide, 100 * decide / list,
              decide < 0.05 * list ? "" : "   !! above the goal");

  int64_t utf8 = 0;
  const double scan = Best(repeats, [&] { ScanMarcFile(ctx, file, [&](int64_t, const std::string&, bool&) {}); });
  const double scanOf = Best(repeats, [&] {
    utf8 = 0;
    ScanMarcFile(ctx, file, [&](int64_t, const std::string& r, bool&) { utf8 += decided.Of(r) != TextEncoding::Gbk; });
  });
  std::printf(
      "per-record decision over every record: %.3f s (scan %.3f s, with the decision %.3f s) = %.2f %% of the "
      "ISBN list; records read as UTF-8: %lld\n",
      std::max(0.0, scanOf - scan), scan, scanOf, 100 * std::max(0.0, scanOf - scan) / list,
      static_cast<long long>(utf8));

  std::vector<std::string> sample;
  ScanMarcFile(ctx, file, [&](int64_t k, const std::string& r, bool& goOn) {
    sample.push_back(r);
    goOn = k < 100000;
  });
  std::string out;
  const double convert = Best(repeats, [&] {
    for (const std::string& r : sample) {
      out.clear();
      TranscodeGbkToUtf8(r, &out, TranscodeMode::Replace);
    }
  });
  std::printf(
      "GBK to UTF-8 of the record bytes: %.0f records/s (%.0f MB/s) (goal of the whole conversion: 400,000 "
      "records/s)\n",
      sample.size() / convert, sample.size() * (FileSize(file) / double(n)) / convert / 1e6);
  return 0;
}
