// The local database: the buyer import and the scan lookups.
//
//   bench_database DIR [N]
//
// Generates DIR/buyer-N.iso (N realistic GBK book records, default
// 1,000,000; kept between runs), imports it into a fresh database
// DIR/bench-lumdata.mdb with the page's whole job (counting pass, the load,
// durable at its end), in a child process, and prints records/s, CPU
// seconds and the job's peak memory; the same for a file of a fifth of the
// size (DIR/buyer-N/5.iso), for memory that does not grow with the file.
// Then runs 5,000 scan lookup sets on the full table (GetHeldCopies +
// GetBoughtCopies + a durable AddToTally: a scan that buys, the costly
// case) and prints the latency percentiles. Goals: the import at >= 250,000
// records/s; its peak memory at N within 32 MB of that at N/5.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_support.h"
#include "core/common.h"
#include "data/main_data.h"
#include "features/buyer_import.h"
#include "support/file_database.h"
#include "support/marc_builder.h"

using namespace lumarin;

namespace {

void Generate(const std::string& path, int64_t n) {
  Stopwatch watch;
  WriteBookFile(path, n, 20261211);
  std::printf("generated %lld records in %s (%.1f s)\n", static_cast<long long>(n), path.c_str(), watch.Seconds());
}

void FreshDatabase(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((path + suffix).c_str());
}

// What the disk allows: as many bytes as the imported file holds, written in
// 1 MB blocks and made durable with one fdatasync, as the import's end
// does. An import cannot be quicker than this on the same disk.
double BenchDiskWrite(const std::string& dir, int64_t bytes, int64_t n) {
  const std::string path = dir + "/bench-write.tmp";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 0;
  std::vector<char> block(1 << 20, 'x');
  Stopwatch watch;
  for (int64_t done = 0; done < bytes; done += static_cast<int64_t>(block.size()))
    if (write(fd, block.data(), block.size()) < 0) break;
  fdatasync(fd);
  const double sec = watch.Seconds();
  close(fd);
  unlink(path.c_str());
  std::printf("disk       %lld MB written and synced in %.2f s (%.0f MB/s): the import's floor, %.0f records/s\n",
              static_cast<long long>(bytes >> 20), sec, static_cast<double>(bytes) / sec / 1e6,
              static_cast<double>(n) / sec);
  return sec;
}

// The whole job into a fresh database, in a child process (its own peak
// memory): wall and CPU seconds, peak RSS.
ChildRun BenchImport(Context& ctx, const std::string& marc, int64_t n) {
  FreshDatabase(ctx.databasePath);
  ctx.data.reset();
  const ChildRun run = RunInChild([&] {
    BuyerImportSettings s;
    s.marcFile = marc;
    int64_t added = 0;
    ImportBuyerData(ctx, s, &added);
    if (added != n)
      std::printf("!! %lld rows imported, expected %lld\n", static_cast<long long>(added), static_cast<long long>(n));
  });
  const double rows = static_cast<double>(n);
  std::printf(
      "import     %9lld records %7.2f s %10.0f records/s  CPU %.2f s (%.0f records per CPU second)  peak RSS "
      "%.1f MB\n",
      static_cast<long long>(n), run.wall, rows / run.wall, run.cpu, rows / run.cpu, run.peakMb);
  return run;
}

void BenchScans(Context& ctx, int64_t n) {
  TMainData& db = FileData(ctx);
  BookGenerator gen(1);
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int64_t> pick(1, n * 11 / 10);  // about 1 in 11 not held
  std::vector<double> ms, lookups;
  const int sets = 5000;
  int64_t held = 0;
  for (int i = 0; i < sets; ++i) {
    const std::string key = gen.IsbnFor(pick(rng));
    Stopwatch watch;
    const int32_t h = db.GetHeldCopies(key);
    const int32_t b = db.GetBoughtCopies(key);
    lookups.push_back(watch.Seconds() * 1000);
    db.AddToTally(key, 1);  // every set writes: the costly case
    (void)b;
    ms.push_back(watch.Seconds() * 1000);
    held += h > 0;
  }
  std::printf("scan set   %9d sets (%lld held) p50 %.3f ms  p99 %.3f ms (target < 5)  max %.3f ms\n", sets,
              static_cast<long long>(held), Percentile(ms, 0.50), Percentile(ms, 0.99),
              *std::max_element(ms.begin(), ms.end()));
  std::printf("lookups    two lookups alone: p50 %.3f ms  p99 %.3f ms\n", Percentile(lookups, 0.50),
              Percentile(lookups, 0.99));
  std::printf("           tally rows afterwards: %lld\n", static_cast<long long>(db.RowCount(MainTable::Locale)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_database DIR [N]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int64_t n = argc > 2 ? std::atoll(argv[2]) : 1000000;
  const std::string marc = dir + "/buyer-" + std::to_string(n) + ".iso";
  const std::string dbPath = dir + "/bench-lumdata.mdb";
  const int64_t fifth = n / 5;
  const std::string small = dir + "/buyer-" + std::to_string(fifth) + ".iso";
  if (!FileExists(marc)) Generate(marc, n);
  if (!FileExists(small)) Generate(small, fifth);

  SilentShell shell;
  SystemClock clock;
  Context ctx{shell, clock, dir + "/bench-ErrorLog.txt", dbPath};
  ReportDiskFlush(dir, 300, "change");
  std::printf("load average before the imports: %s\n", LoadAverage().c_str());
  const ChildRun smallRun = BenchImport(ctx, small, fifth);
  const ChildRun run = BenchImport(ctx, marc, n);
  BenchDiskWrite(dir, FileSize(dbPath), n);
  const std::string records = std::to_string(n) + " records";
  ReportGoal("buyer import into the file, " + records, static_cast<double>(n) / run.wall, "records/s", false, 250000);
  ReportGoal("buyer import peak RSS, " + records + " less " + std::to_string(fifth), run.peakMb - smallRun.peakMb, "MB",
             true, 32);
  BenchScans(ctx, n);
  ReportDiskFlush(dir, 300, "change");  // again: the disk's load may have changed meanwhile
  return 0;
}
