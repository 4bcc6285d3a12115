// The check of the database that comes before the purchase page's first
// answer, measured on a large holding.
//
//   bench_db_check DIR [N]
//
// Builds DIR/check-lumdata.mdb with N buyer rows (default 1,000,000;
// realistic GBK records of about 1 KB as marcdata, as the import leaves
// them; kept between runs) and a tally of 20,000 rows, then times on it:
//   quick_check       PRAGMA quick_check (pages and b-trees, no index
//                     entry compared with its row: blind to an altered key)
//   integrity_check   PRAGMA integrity_check (what the program runs)
// each with the file's pages dropped from the page cache first (cold: the
// first check after the machine started) and again at once (warm), then
// CheckDatabaseIntegrity itself twice (the second answered from memory
// when the file was last changed well before), how soon a check stops when
// asked to (the page closing), and RebuildIndexes (REINDEX, the repair of
// index damage).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "bench_support.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/isbn.h"
#include "core/text.h"
#include "data/main_data.h"
#include "support/marc_builder.h"

using namespace lumarin;

namespace {

// 7-5xxx-xxxx-c, as the buyer's records hold it.
std::string StoredIsbn(int64_t n) {
  std::string nine = std::to_string(750000000 + n);
  return FormatIsbn(CheckIsbn(nine + "0").Isbn);
}

void Build(const std::string& path, int64_t n) {
  SystemClock clock;
  {
    TMainData db(path, clock);
    if (db.RowCount(MainTable::Buyer) == n) return;
    db.ClearBuyerTable();
    db.ClearLocaleTable();
    BookGenerator gen(20261213);
    TMainData::BulkAppend bulk(db);
    for (int64_t i = 1; i <= n; ++i)
      db.AppendRecordRow(Gbk("红楼梦（第") + std::to_string(i % 30 + 1) + Gbk("卷）"), StoredIsbn(i),
                         static_cast<int32_t>(i % 3), gen.Next(i));
    for (int64_t i = 1; i <= 20000; ++i) db.AddToTally(StoredIsbn(40000000 + i), 1);
    bulk.Commit();
  }
}

void Settle(const std::string& path) {
  // Last changed well before the checks below, as a file is at a fair's
  // second day, so that a sound answer may be remembered.
  const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  utimensat(AT_FDCWD, path.c_str(), anHourAgo, 0);
}

void DropFromPageCache(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// One pragma on a read-only connection of its own; seconds and its first line.
double TimePragma(const std::string& path, const char* pragma, std::string* first) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  Stopwatch watch;
  sqlite3_prepare_v2(db, pragma, -1, &s, nullptr);
  if (sqlite3_step(s) == SQLITE_ROW) *first = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  while (sqlite3_step(s) == SQLITE_ROW) {
  }
  const double seconds = watch.Seconds();
  sqlite3_finalize(s);
  sqlite3_close(db);
  return seconds;
}

const char* VerdictName(IntegrityVerdict v) {
  switch (v) {
    case IntegrityVerdict::Sound:
      return "sound";
    case IntegrityVerdict::IndexesDamaged:
      return "indexes damaged";
    case IntegrityVerdict::Damaged:
      return "damaged";
    case IntegrityVerdict::Stopped:
      return "stopped";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_db_check DIR [N]\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/check-lumdata.mdb";
  const int64_t n = argc > 2 ? std::atoll(argv[2]) : 1000000;
  Stopwatch built;
  Build(path, n);
  Settle(path);
  struct stat st {};
  stat(path.c_str(), &st);
  std::printf("%lld buyer rows, 20,000 tally rows: %.0f MB (ready in %.1f s)\n", static_cast<long long>(n),
              static_cast<double>(st.st_size) / (1 << 20), built.Seconds());

  for (const char* pragma : {"PRAGMA quick_check", "PRAGMA integrity_check"}) {
    std::string first;
    DropFromPageCache(path);
    const double cold = TimePragma(path, pragma, &first);
    const double warm = TimePragma(path, pragma, &first);
    std::printf("%-24s cold %6.2f s   warm %6.2f s   (%s)\n", pragma, cold, warm, first.c_str());
  }

  // The program's check: cold, warm under a name it has not checked (a
  // hard link: nothing remembered), and the same file again.
  const std::string other = path + ".link";
  for (const char* extra : {"", "-wal", "-shm"}) unlink((other + extra).c_str());
  if (link(path.c_str(), other.c_str()) != 0) return 1;
  DropFromPageCache(path);
  Stopwatch cold;
  IntegrityReport report = CheckDatabaseIntegrity(path);
  const double coldSeconds = cold.Seconds();
  Stopwatch warm;
  CheckDatabaseIntegrity(other);
  const double warmSeconds = warm.Seconds();
  Stopwatch again;
  CheckDatabaseIntegrity(path);
  std::printf("CheckDatabaseIntegrity   cold %6.2f s   warm %6.2f s   (%s); the same file again: %.4f s\n", coldSeconds,
              warmSeconds, VerdictName(report.verdict), again.Seconds());

  // Stopping: a check asked to stop while it reads the file through (cold)
  // and while SQLite checks (warm), and how long it takes to end.
  for (double after : {0.5, 3.0}) {
    const std::string copy = other;
    if (after < 1) DropFromPageCache(copy);
    std::atomic<bool> stop{false};
    IntegrityReport stopped;
    double stopAt = 0;
    Stopwatch watch;
    std::thread worker([&] { stopped = CheckDatabaseIntegrity(copy, &stop); });
    while (watch.Seconds() < after) usleep(1000);
    stopAt = watch.Seconds();
    stop = true;
    worker.join();
    std::printf("stop asked after %.1f s: ended %.3f s later (%s)\n", after, watch.Seconds() - stopAt,
                VerdictName(stopped.verdict));
  }
  for (const char* extra : {"", "-wal", "-shm"}) unlink((other + extra).c_str());

  SystemClock clock;
  TMainData db(path, clock);
  Stopwatch reindex;
  db.RebuildIndexes();
  std::printf("RebuildIndexes (REINDEX) %.2f s\n", reindex.Seconds());
  return 0;
}
