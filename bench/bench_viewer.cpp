// The viewer's counting pass and its steps on a large damaged file.
//   bench_viewer DIR               both, on DIR/viewer-1000000.iso (made once)
//   bench_viewer generate FILE N   writes N records, one in twenty damaged
//   bench_viewer run FILE          opens the file and steps through it
// Target: stepping answers at once (well under 10 ms a step) whatever the
// file size; the counting pass runs at the reader's speed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "bench_support.h"
#include "core/clock.h"
#include "core/context.h"
#include "support/marc_builder.h"
#include "viewer/grid_rows.h"
#include "viewer/iso_viewer.h"

using namespace lumarin;

namespace {

int Generate(const std::string& file, long n) {
  std::ofstream out(file, std::ios::binary);
  std::mt19937 rng(7);
  for (long i = 1; i <= n; ++i) {
    std::string r = MakeRecord({{"001", std::to_string(i)},
                                {"010",
                                 "  \x1F"
                                 "a7-5006-3772-1\x1F"
                                 "dCNY20.00"},
                                {"200",
                                 "1 \x1F"
                                 "aT" +
                                     std::to_string(i) +
                                     "\x1F"
                                     "fA"},
                                {"690",
                                 "  \x1F"
                                 "aI247.5"}});
    switch (rng() % 20) {
      case 0:
        r.replace(0, 5, "00999");
        break;  // declared too long
      case 1:
        r.replace(30, 4, "0x0z");
        break;  // a damaged entry
      case 2:
        r = r.substr(0, r.size() / 2);
        break;  // cut short
      case 3:
        r += "garbage between records";
        break;
      default:
        break;
    }
    out << r << "\r\n";
  }
  return out ? 0 : 1;
}

int Run(const std::string& file) {
  SilentShell shell;
  SystemClock clock;
  // No error log: the viewer refuses one that is no regular file.
  Context ctx{shell, clock, "", "/dev/null"};
  IsoFileViewer viewer;
  std::vector<GridRow> rows;
  auto load = [&](const std::string& record, TextEncoding encoding) { LoadGridRows(record, &rows, encoding); };
  Stopwatch open;
  viewer.Open(ctx, file, [&](const std::string& r, TextEncoding e) {
    try {
      load(r, e);
    } catch (...) {
    }
  });
  double openSeconds = open.Seconds();
  std::printf("count: %lld records in %.2f s (%.0f records/s), peak %.0f MB\n", static_cast<long long>(viewer.count()),
              openSeconds, viewer.count() / openSeconds, PeakRssMb());
  const int steps = 20000;
  std::mt19937 rng(11);
  Stopwatch step;
  for (int i = 0; i < steps; ++i) {
    int64_t n = 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(viewer.count()));
    viewer.GoTo(ctx, n, [&](const std::string& r, TextEncoding e) {
      try {
        load(r, e);
      } catch (...) {
      }
    });
  }
  std::printf("step: %d random records shown in %.3f s (%.1f us a step)\n", steps, step.Seconds(),
              step.Seconds() * 1e6 / steps);
  Stopwatch last;
  viewer.Step(ctx, file, ViewerStep::Last, [](const std::string&, TextEncoding) {});
  std::printf("last: %.1f us\n", last.Seconds() * 1e6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "generate") return Generate(argv[2], std::atol(argv[3]));
  if (argc == 3 && std::string(argv[1]) == "run") return Run(argv[2]);
  if (argc == 2) {
    std::string file = std::string(argv[1]) + "/viewer-1000000.iso";
    if (!std::ifstream(file) && Generate(file, 1000000) != 0) return 1;
    return Run(file);
  }
  std::fprintf(stderr, "usage: bench_viewer DIR | generate FILE N | run FILE\n");
  return 2;
}
