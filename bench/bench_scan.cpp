// The purchase page's scan, measured as the clerk meets it: one call of the
// scanning engine per Enter, from the scanned barcode to the panel texts,
// with the tally change durable before the call returns.
//
//   bench_scan DIR [N] [TALLY] [SCANS] [--import]
//
// Builds DIR/scan-lumdata.mdb with N buyer rows (default 1,000,000; realistic
// GBK records as marcdata, ISBNs stored hyphenated as CNMARC writes them;
// kept between runs), fills the tally with TALLY rows of other titles
// (default 20,000: a large fair, written in one transaction), then scans
// SCANS thirteen-digit barcodes (default 5,000; about one in ten not held)
// with the display-form conversion and again with the ISBN-key conversion
// ("any") and prints latency percentiles per mode and conversion:
//   continuous  CheckIsbn + two lookups + AddToTally (target 100: every scan buys)
//   confirm     the purchase scan (check + two lookups), then the quantity's
//               Enter (one tally change)
//   reminder    check + one title lookup
// Goals (GOAL lines): a scan under 1 ms at the 99th percentile, with each
// conversion, buying (continuous) and not (the confirm mode's purchase
// scan); a buying scan is also shown above the durable write's floor on
// the disk (one fdatasync, probed between the scans, its median taken
// off). "any" within 20 % of the display form. The time the ISBN keys of
// all N rows take to be rebuilt (after buyer was changed from outside) is
// printed too. The buyer rows are loaded as the import loads them;
// --import loads them twice, timed, without and with the ISBN keys (the
// keys' share of an import).
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "bench_support.h"
#include "core/beeper.h"
#include "core/common.h"
#include "core/isbn_key.h"
#include "data/main_data.h"
#include "features/onsite_scan.h"
#include "support/file_database.h"
#include "support/marc_builder.h"

using namespace lumarin;

namespace {

// The nine digits of book n (group 7, a four-digit publisher prefix).
std::string Body(int64_t n) { return "7" + std::to_string(50000000 + n); }
// As the buyer's record holds it: 7-5xxx-xxxx-c.
std::string StoredIsbn(int64_t n) { return FormatIsbn(CheckIsbn(Body(n) + "0").Isbn); }
// As the scanner delivers it: the EAN-13 barcode.
std::string Barcode(int64_t n) {
  std::string twelve = "978" + Body(n);
  return twelve + Ean13CheckDigit(twelve);
}

void Report(const char* what, const std::vector<double>& ms) {
  std::printf("%-22s %6zu calls  p50 %.3f ms  p99 %.3f ms  max %.3f ms%s\n", what, ms.size(), Percentile(ms, 0.50),
              Percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()),
              Percentile(ms, 0.99) < 5.0 ? "" : "   !! above the 5 ms target");
}

// What one durable write costs on this disk (4 KB rewritten, then
// fdatasync, as a WAL commit does): the floor under every buying scan.
// Probed between the scans, so that it sees the same disk they see.
class DiskProbe {
 public:
  explicit DiskProbe(const std::string& dir) : path_(dir + "/bench-scan-flush.tmp") {
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  }
  ~DiskProbe() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  void Probe() {
    static const char page[4096] = {};
    if (fd_ < 0 || pwrite(fd_, page, sizeof page, (ms.size() % 8) * 4096) < 0) return;
    Stopwatch watch;
    fdatasync(fd_);
    ms.push_back(watch.Seconds() * 1000);
  }
  std::vector<double> ms;

 private:
  std::string path_;
  int fd_ = -1;
};

// Appends n buyer rows as the import does; the seconds it took.
double AppendBuyer(TMainData& db, int64_t n) {
  Stopwatch watch;
  BookGenerator gen(20261211);
  std::unique_ptr<HoldingsLoad> load = db.LoadHoldings(LoadMode::Append);
  for (int64_t i = 1; i <= n; ++i) {
    load->Append(Gbk("红楼梦（第") + std::to_string(i % 30 + 1) + Gbk("卷）"), StoredIsbn(i),
                 static_cast<int32_t>(i % 3), gen.Next(i));
  }
  load->Commit();
  return watch.Seconds();
}

// Runs SQL on the file through a connection of its own (another program).
void Outside(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void BuildBuyer(Context& ctx, int64_t n, bool timeImport) {
  TMainData& db = FileData(ctx);
  if (!timeImport && db.RowCount(MainTable::Buyer) == n) return;
  if (timeImport) {
    // Without the keys: the file as an older program has it.
    db.ClearBuyerTable();
    Outside(ctx.databasePath,
            "DROP TRIGGER buyerkey_stale_insert; DROP TRIGGER buyerkey_stale_delete; "
            "DROP TRIGGER buyerkey_stale_update; DROP TABLE buyerkey; DROP TABLE buyerkeystate");
    const double without = AppendBuyer(db, n);
    std::printf("import without keys: %lld rows in %.1f s (%.0f rows/s)\n", static_cast<long long>(n), without,
                static_cast<double>(n) / without);
    ctx.data.reset();  // opened again: the keys' tables come back
  }
  FileData(ctx).ClearBuyerTable();
  const double with = AppendBuyer(FileData(ctx), n);
  std::printf("import with keys:    %lld rows in %.1f s (%.0f rows/s)\n", static_cast<long long>(n), with,
              static_cast<double>(n) / with);
}

// What the first scan after a change from outside costs: every key made again.
void TimeKeyRebuild(Context& ctx) {
  ctx.data.reset();
  Outside(ctx.databasePath, "DELETE FROM buyerkeystate");
  Stopwatch watch;
  OpenScanDatabase(ctx, ScanField::ContinuousPurchase, ScanConversion::AnyForm);
  std::printf("ISBN keys rebuilt for every buyer row in %.2f s\n", watch.Seconds());
}

// The tally of a fair already well under way: rows for titles the scans
// below never hit (the engine's tally lookups walk this table).
void FillTally(Context& ctx, int64_t rows) {
  FileData(ctx).ClearLocaleTable();
  ctx.data.reset();
  sqlite3* db = nullptr;
  sqlite3_open(ctx.databasePath.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO locale (isbn, rsnumber, indate) VALUES (?1, 1, '2026-03-04 05:06:07')", -1,
                     &insert, nullptr);
  for (int64_t i = 1; i <= rows; ++i) {
    const std::string isbn = StoredIsbn(40000000 + i);  // 7-9xxxxx-xx-c: never scanned below
    sqlite3_bind_text(insert, 1, isbn.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The holdings lookup alone, by bytes and by ISBN key, in turns on the same
// books: what the key costs a scan apart from the disk.
void TimeLookups(Context& ctx, int64_t n) {
  TMainData& db = FileData(ctx);
  db.EnsureBuyerKeys();
  std::mt19937 rng(77);
  std::uniform_int_distribution<int64_t> pick(1, n);
  std::vector<double> bytes, keys;
  for (int i = 0; i < 20000; ++i) {
    const int64_t book = pick(rng);
    const std::string barcode = Barcode(book);
    auto byBytes = [&] {
      Stopwatch a;
      db.GetHeldCopies(FormatIsbn(CheckIsbn(barcode).Isbn));
      bytes.push_back(a.Seconds() * 1000);
    };
    auto byKey = [&] {
      Stopwatch b;
      db.GetHeldCopiesByKey(IsbnMatchKey(barcode).Key);
      keys.push_back(b.Seconds() * 1000);
    };
    // The second finds the book's row cached; each goes first half the time.
    if (i % 2) {
      byBytes();
      byKey();
    } else {
      byKey();
      byBytes();
    }
  }
  Report("lookup by bytes", bytes);
  Report("lookup by ISBN key", keys);
}

struct Timings {
  std::vector<double> continuous, purchase, quantity, pair, reminder;
};

Timings RunScans(Context& ctx, ScanConversion conversion, int64_t n, int scans, DiskProbe& disk, uint32_t seed) {
  SilentBeeper beeper;
  OnsiteScan scan(ctx, beeper);
  OnsiteScanSettings settings;
  settings.target = 100;
  settings.conversion = conversion;
  OpenScanDatabase(ctx, ScanField::ContinuousPurchase, conversion);
  scan.CheckDatabase();  // before the first answer, not part of a scan (bench_db_check times it)
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int64_t> pick(1, n * 11 / 10);  // about 1 in 11 not held
  Timings t;
  auto timed = [](std::vector<double>& into, auto&& call) {
    Stopwatch watch;
    call();
    into.push_back(watch.Seconds() * 1000);
  };
  for (int i = 0; i < scans; ++i) {
    disk.Probe();
    const std::string code = Barcode(pick(rng));
    timed(t.continuous, [&] { scan.Enter(settings, ScanField::ContinuousPurchase, code); });
    Stopwatch both;
    timed(t.purchase, [&] { scan.Enter(settings, ScanField::ConfirmPurchase, Barcode(pick(rng))); });
    timed(t.quantity, [&] { scan.Enter(settings, ScanField::ConfirmQuantity, "1"); });
    t.pair.push_back(both.Seconds() * 1000);
    timed(t.reminder, [&] { scan.Enter(settings, ScanField::Reminder, Barcode(pick(rng))); });
  }
  return t;
}

void ReportAll(const char* conversion, const Timings& t) {
  std::printf("-- conversion %s\n", conversion);
  Report("continuous scan", t.continuous);
  Report("confirm: scan", t.purchase);
  Report("confirm: quantity", t.quantity);
  Report("confirm: scan+quantity", t.pair);
  Report("reminder scan", t.reminder);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool timeImport = std::find(args.begin(), args.end(), "--import") != args.end();
  args.erase(std::remove(args.begin(), args.end(), "--import"), args.end());
  if (args.empty()) {
    std::fprintf(stderr, "usage: bench_scan DIR [N] [TALLY] [SCANS] [--import]\n");
    return 2;
  }
  const std::string dir = args[0];
  const int64_t n = args.size() > 1 ? std::atoll(args[1].c_str()) : 1000000;
  const int64_t tally = args.size() > 2 ? std::atoll(args[2].c_str()) : 20000;
  const int scans = args.size() > 3 ? std::atoi(args[3].c_str()) : 5000;
  SilentShell shell;
  SystemClock clock;
  Context ctx{shell, clock, dir + "/bench-ErrorLog.txt", dir + "/scan-lumdata.mdb"};
  BuildBuyer(ctx, n, timeImport);
  TimeKeyRebuild(ctx);
  TimeLookups(ctx, n);

  DiskProbe disk(dir);
  // In turns, so that both meet the same disk, load and caches.
  Timings hyphen, any;
  for (int round = 0; round < 4; ++round) {
    for (ScanConversion conversion : {ScanConversion::Hyphenated, ScanConversion::AnyForm}) {
      FillTally(ctx, tally);
      const uint32_t seed = 4242 + 2 * round + (conversion == ScanConversion::AnyForm);  // codes not yet seen
      Timings t = RunScans(ctx, conversion, n, scans / 4, disk, seed);
      Timings& into = conversion == ScanConversion::AnyForm ? any : hyphen;
      for (auto member :
           {&Timings::continuous, &Timings::purchase, &Timings::quantity, &Timings::pair, &Timings::reminder})
        (into.*member).insert((into.*member).end(), (t.*member).begin(), (t.*member).end());
    }
  }
  std::printf("buyer rows %lld, tally rows %lld before each run, %lld after the last\n", static_cast<long long>(n),
              static_cast<long long>(tally), static_cast<long long>(FileData(ctx).RowCount(MainTable::Locale)));
  if (!disk.ms.empty()) Report("disk: one fdatasync", disk.ms);
  ReportAll("hyphen (转换为ISBN/ISSN带\"-\"符号格式查重)", hyphen);
  ReportAll("any (按ISBN号自动匹配)", any);
  std::printf("load average: %s\n", LoadAverage().c_str());
  // A buying scan waits for its durable write: the disk's own fdatasync is
  // its floor, so the whole scan is shown and also what it takes above it.
  const double floor = disk.ms.empty() ? 0 : Percentile(disk.ms, 0.50);
  const std::string rows = " against " + std::to_string(n) + " holdings";
  for (const auto& [name, t] : {std::pair<const char*, const Timings*>{"display form", &hyphen}, {"any form", &any}}) {
    ReportGoal(std::string("scan p99, buying, ") + name + rows, Percentile(t->continuous, 0.99), "ms", true, 1);
    ReportGoal(std::string("scan p99 above one fdatasync, buying, ") + name, Percentile(t->continuous, 0.99) - floor,
               "ms", true, 1);
    ReportGoal(std::string("scan p99, not buying, ") + name + rows, Percentile(t->purchase, 0.99), "ms", true, 1);
  }
  // The lookups alone (no durable write) show the keys' own cost best.
  const std::pair<const char*, const std::vector<double> Timings::*> modes[] = {
      {"continuous scan", &Timings::continuous},
      {"confirm: scan", &Timings::purchase},
      {"confirm: scan+quantity", &Timings::pair},
      {"reminder scan", &Timings::reminder}};
  for (const auto& [name, member] : modes) {
    const double ratio = Percentile(any.*member, 0.99) / Percentile(hyphen.*member, 0.99);
    std::printf("any / hyphen p99, %-22s %.2f%s\n", name, ratio, ratio <= 1.2 ? "" : "   !! above the 20 % goal");
  }
  return 0;
}
