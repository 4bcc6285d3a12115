// The database on a PostgreSQL server: the import and the clerks' scans.
//
//   bench_server DIR [N]
//
// Starts a throwaway cluster of its own (tests/support/pg_cluster.h) with
// fsync and synchronous commit on, so every purchase is durable when it is
// answered, and talks to it over loopback TCP. Generates DIR/buyer-N.iso
// (the same file as bench_database; N = 1,000,000 by default, kept) and:
//
// - import: the whole "导入采购方MARC数据" job into the server (counting
//   pass, then COPY in one transaction); goal >= 150,000 records/s;
// - one clerk: 3,000 continuous-mode scans through the scanning engine
//   (the holdings' lookup, then the atomic purchase, durable) of titles
//   not bought yet, so that each scan buys; p50 and p99, goal p99 < 2 ms;
// - eight clerks at once, each with its own connection and engine, 800
//   scans each, of titles of their own (clerks at different stands); p50
//   and p99 over all scans, goal p99 < 5 ms;
// - the same two runs once more with the server's commits not waiting for
//   the disk (synchronous_commit off, set by the bench's own session for
//   the run, through the URI): what the program and the server cost
//   without the flush;
// - disk: what one 4 KB write + fdatasync costs in the cluster's folder,
//   the floor under any durable commit on this machine.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/beeper.h"
#include "core/common.h"
#include "core/isbn.h"
#include "data/database.h"
#include "features/buyer_import.h"
#include "features/onsite_scan.h"
#include "support/marc_builder.h"
#include "support/pg_cluster.h"

using namespace lumarin;

namespace {

void Generate(const std::string& path, int64_t n) {
  Stopwatch watch;
  WriteBookFile(path, n, 20261211);
  std::printf("generated %lld records in %s (%.1f s)\n", static_cast<long long>(n), path.c_str(), watch.Seconds());
}

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The CPU time the cluster's processes (the postmaster and its children)
// have used so far, from /proc.
double ServerCpuSeconds(const PgCluster& cluster) {
  std::ifstream pidFile(cluster.root() + "/data/postmaster.pid");
  long postmaster = 0;
  pidFile >> postmaster;
  double total = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* e = readdir(proc)) {
    const long pid = std::atol(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    long ppid = 0;
    fields >> state >> ppid;
    if (pid != postmaster && ppid != postmaster) continue;
    std::string skip;
    for (int i = 0; i < 9; ++i) fields >> skip;  // pgrp .. cmajflt
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    total += static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  closedir(proc);
  return total;
}

void BenchImport(Context& ctx, const PgCluster& cluster, const std::string& marc, int64_t n) {
  BuyerImportSettings s;
  s.marcFile = marc;
  const double client0 = CpuSeconds(), server0 = ServerCpuSeconds(cluster);
  Stopwatch watch;
  int64_t added = 0;
  ImportBuyerData(ctx, s, &added);
  const double sec = watch.Seconds();
  const double client = CpuSeconds() - client0, server = ServerCpuSeconds(cluster) - server0;
  const double rows = static_cast<double>(added);
  std::printf("import     %9lld records %7.2f s %10.0f records/s   goal >= 150000 records/s\n",
              static_cast<long long>(added), sec, rows / sec);
  std::printf("           CPU: this program %.2f s, the server %.2f s -> %.0f records per server CPU second\n", client,
              server, server > 0 ? rows / server : 0.0);
  if (added != n) std::printf("!! expected %lld rows\n", static_cast<long long>(n));
}

// One clerk's scans on its own connection: latencies in ms into `ms`.
// Clerk c of `clerks` scans titles first + c, first + c + clerks, ...
void Clerk(const std::string& uri, int c, int clerks, int64_t first, int scans, bool durable, std::vector<double>& ms) {
  SilentShell shell;
  SystemClock clock;
  // Without the flush: the session's own setting, through the URI.
  Context ctx{shell, clock, "/dev/null", durable ? uri : uri + "?options=-csynchronous_commit%3Doff"};
  ctx.clerk = "clerk" + std::to_string(c + 1);
  SilentBeeper beeper;
  OnsiteScan scan(ctx, beeper);
  MainData(ctx);
  OnsiteScanSettings settings;
  settings.conversion = ScanConversion::None;
  // One copy held of each title, none bought yet: every scan buys, a
  // durable write each time.
  settings.target = 2;
  BookGenerator gen(1);
  scan.TakeDatabaseCheck(IntegrityReport{});
  for (int i = 0; i < scans; ++i) {
    const std::string code = gen.IsbnFor(first + c + static_cast<int64_t>(i) * clerks);
    Stopwatch watch;
    scan.Enter(settings, ScanField::ContinuousPurchase, code);
    ms.push_back(watch.Seconds() * 1000);
  }
}

void BenchClerks(const std::string& uri, int64_t first, int clerks, int scans, bool durable, const char* goal) {
  std::vector<std::vector<double>> each(static_cast<size_t>(clerks));
  std::vector<std::thread> threads;
  Stopwatch watch;
  for (int c = 0; c < clerks; ++c)
    threads.emplace_back([&, c] {
      try {
        Clerk(uri, c, clerks, first, scans, durable, each[c]);
      } catch (const std::exception& e) {
        std::printf("!! clerk %d: %s\n", c + 1, GbkToUtf8(e.what()).c_str());
      }
    });
  for (std::thread& t : threads) t.join();
  const double sec = watch.Seconds();
  std::vector<double> all;
  for (const auto& v : each) all.insert(all.end(), v.begin(), v.end());
  std::printf("%d clerk%s %s %6zu scans  p50 %.3f ms  p99 %.3f ms  max %.3f ms  (%.0f scans/s)   %s\n", clerks,
              clerks == 1 ? " " : "s", durable ? "durable   " : "no flush  ", all.size(), Percentile(all, 0.50),
              Percentile(all, 0.99), all.empty() ? 0.0 : *std::max_element(all.begin(), all.end()),
              static_cast<double>(all.size()) / sec, durable ? goal : "(not durable: the cost above the flush)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_server DIR [N]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int64_t n = argc > 2 ? std::atoll(argv[2]) : 1000000;
  const std::string marc = dir + "/buyer-" + std::to_string(n) + ".iso";
  if (!FileExists(marc)) Generate(marc, n);

  std::unique_ptr<PgCluster> cluster;
  try {
    PgClusterOptions options;
    options.durable = true;
    options.sharedBuffersMb = 1024;
    cluster = PgCluster::Start(options);
  } catch (const std::exception& e) {
    std::printf("no server for the benchmark: %s\n", e.what());
    return 1;
  }
  PgTestDatabase database(*cluster);
  const std::string uri = database.uri();
  std::printf("server     PostgreSQL %s over loopback TCP, fsync on, synchronous_commit on\n",
              cluster->AdminValue("SHOW server_version").c_str());
  ReportDiskFlush(cluster->root(), 200, "commit");

  SilentShell shell;
  SystemClock clock;
  Context ctx{shell, clock, dir + "/bench-ErrorLog.txt", uri};
  BenchImport(ctx, *cluster, marc, n);
  cluster->Admin("VACUUM ANALYZE", database.name());

  // Each run on titles of its own, spread over the holdings.
  const int64_t step = std::max<int64_t>(n / 4, 7000);
  BenchClerks(uri, 1, 1, 3000, true, "goal p99 < 2 ms");
  BenchClerks(uri, 1 + step, 8, 800, true, "goal p99 < 5 ms");
  BenchClerks(uri, 1 + 2 * step, 1, 3000, false, "");
  BenchClerks(uri, 1 + 3 * step, 8, 800, false, "");
  ReportDiskFlush(cluster->root(), 200, "commit");
  return 0;
}
