// The workbook jobs at size, each whole and in a child process of its own
// (wall-clock time, processor time, peak resident memory): a ROWS-row
// workbook to MARC ("EXCEL转MARC"), a ROWS-record file to a workbook
// ("MARC转EXCEL"), and the spreadsheet duplicate check of a ROWS-row
// supplier workbook against a 2 x ROWS-row buyer workbook on two pairs in
// the "且" mode: both workbooks opened as the command opens them, the marks,
// the result workbook written (and, without a goal, the same with the marks
// saved into both sources). The best of REPEATS runs counts. Then the
// all-pairs loop's cost, extrapolated from a timed sample.
// Usage: bench_sheets DIR [ROWS [REPEATS]]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "core/common.h"
#include "features/marc_to_sheet.h"
#include "features/sheet_check.h"
#include "features/sheet_to_marc.h"
#include "sheet/workbook_files.h"

using namespace lumarin;

namespace {

struct Setup {
  std::string dir;
  int64_t rows = 100000;
  int repeats = 3;
};

// Runs `job` REPEATS times, each in a child, and keeps the quickest run.
ChildRun Best(const Setup& setup, const std::function<void()>& job) {
  ChildRun best;
  for (int i = 0; i < setup.repeats; ++i) {
    const ChildRun run = RunInChild(job);
    if (i == 0 || run.wall < best.wall) best = run;
  }
  return best;
}

void Print(const char* what, const ChildRun& run) {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("%-52s wall %6.2f s  CPU %6.2f s  peak RSS %6.1f MB  (load average %.2f)\n", what, run.wall, run.cpu,
              run.peakMb, load[0]);
}

// A job that went wrong ends its child with a failure, so that no figure is
// taken for work not done.
void Expect(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::fflush(stderr);
  _exit(1);
}

std::string Book(const Setup& s, const char* name, int64_t rows) {
  return s.dir + "/" + name + "-" + std::to_string(rows) + ".xlsx";
}

void MakeBook(const std::string& path, int64_t rows, const std::function<int64_t(int64_t)>& key) {
  if (FileSize(path) > 0) return;
  FileWorkbookStore store;
  SaveGridToNewWorkbook(store, BookList(rows, key), path);
}

void SheetToMarc(const Setup& setup) {
  const std::string book = Book(setup, "books", setup.rows);
  MakeBook(book, setup.rows, [](int64_t r) { return r; });
  const ChildRun run = Best(setup, [&] {
    SilentShell shell;
    SystemClock clock;
    Context ctx{shell, clock, setup.dir + "/ErrorLog.txt", ""};
    FileWorkbookStore store;
    SheetToMarcSettings s;
    s.sourceFile = book;
    s.outputFile = setup.dir + "/from-sheet.iso";
    for (int64_t c = 1; c <= 5; ++c) s.mappings.push_back({c, "", ""});
    s.mappings[0].spec = "010a", s.mappings[1].spec = "200a", s.mappings[2].spec = "200f";
    s.mappings[3].spec = "210c", s.mappings[4].spec = "010d";
    SheetToMarcReport report;
    RunSheetToMarc(ctx, store, s, &report);
    Expect(report.written == setup.rows, "EXCEL转MARC: wrong record count");
  });
  Print("EXCEL转MARC (from-sheet), rows", run);
  ReportGoal("EXCEL转MARC of " + std::to_string(setup.rows) + " rows", run.wall, "s", true, 1.0);
}

void MarcToSheet(const Setup& setup) {
  const std::string marc = setup.dir + "/sheet-books-" + std::to_string(setup.rows) + ".iso";
  if (FileSize(marc) <= 0) WriteBookFile(marc, setup.rows, 7);
  const ChildRun run = Best(setup, [&] {
    SilentShell shell;
    SystemClock clock;
    Context ctx{shell, clock, setup.dir + "/ErrorLog.txt", ""};
    FileWorkbookStore store;
    MarcToSheetSettings s{marc,
                          setup.dir + "/to-sheet.xlsx",
                          {{"010a", "ISBN"}, {"200a", Gbk("书名")}, {"200f", Gbk("作者")}, {"010d", Gbk("单价")}}};
    MarcToSheetReport report;
    RunMarcToSheet(ctx, store, s, &report);
    Expect(report.records == setup.rows, "MARC转EXCEL: wrong record count");
  });
  Print("MARC转EXCEL (to-sheet), records", run);
  ReportGoal("MARC转EXCEL of " + std::to_string(setup.rows) + " records", run.wall, "s", true, 1.0);
}

// The check as `check-sheet` runs it: both workbooks opened, then the run.
void CheckOnce(const Setup& setup, const std::string& buyer, const std::string& supplier, bool markSources) {
  SilentShell shell;
  SystemClock clock;
  Context ctx{shell, clock, setup.dir + "/ErrorLog.txt", ""};
  FileWorkbookStore store;
  SheetCheckTables tables;
  Expect(LoadSheetSide(ctx, store, buyer, &tables.buyer), "buyer workbook not read");
  Expect(LoadSheetSide(ctx, store, supplier, &tables.supplier), "supplier workbook not read");
  SheetCheckSettings s;
  s.buyerFile = buyer;
  s.supplierFile = supplier;
  s.pairs = {{"ISBN", "ISBN"}, {Gbk("书名"), Gbk("书名")}};
  s.resultFile = setup.dir + "/check-result.xlsx";
  s.markSources = markSources;
  unlink(s.resultFile.c_str());
  SheetCheckReport report;
  RunSheetCheck(ctx, store, s, &tables, &report);
  // Every third supplier title is among the buyer's (those up to 2 x ROWS).
  Expect(report.supplierMarked == setup.rows / 3 && report.buyerMarked == setup.rows / 3, "wrong marks");
}

void SheetCheck(const Setup& setup) {
  // The buyer holds titles 3, 6, 9 ... ; the supplier offers 1, 2, 3 ...
  const std::string buyer = Book(setup, "buyer", 2 * setup.rows);
  const std::string supplier = Book(setup, "supplier", setup.rows);
  MakeBook(buyer, 2 * setup.rows, [](int64_t r) { return r * 3; });
  MakeBook(supplier, setup.rows, [](int64_t r) { return r; });
  const std::string size = std::to_string(setup.rows) + " x " + std::to_string(2 * setup.rows);
  const ChildRun run = Best(setup, [&] { CheckOnce(setup, buyer, supplier, false); });
  Print(("workbook check " + size + ", result").c_str(), run);
  ReportGoal("workbook check " + size + " rows, time", run.wall, "s", true, 2.0);
  ReportGoal("workbook check " + size + " rows, peak memory", run.peakMb, "MB", true, 300);

  // The marks saved into copies of both sources as well.
  const std::string buyerCopy = setup.dir + "/check-buyer.xlsx", supplierCopy = setup.dir + "/check-supplier.xlsx";
  const ChildRun marked = Best(setup, [&] {
    for (const auto& [from, to] : {std::pair(buyer, buyerCopy), std::pair(supplier, supplierCopy)})
      std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    CheckOnce(setup, buyerCopy, supplierCopy, true);
  });
  Print(("workbook check " + size + ", marked sources and result (copies made)").c_str(), marked);

  // The all-pairs loop on a sample of supplier rows against every buyer row.
  SheetGrid b = BookList(2 * setup.rows, [](int64_t r) { return r * 3; });
  SheetGrid s = BookList(setup.rows, [](int64_t r) { return r; });
  const int64_t sample = 100;
  Stopwatch loop;
  int64_t hits = 0;
  for (int64_t r = 1; r <= sample; ++r)
    for (int64_t k = 1; k < b.rowCount(); ++k)
      if (s.at(r, 0) == b.at(k, 0) && s.at(r, 1) == b.at(k, 1)) ++hits;
  const double whole = loop.Seconds() / sample * static_cast<double>(setup.rows);
  std::printf("all-pairs loop: %lld supplier rows x %lld in %.2f s (%lld hits) -> whole table about %.0f s\n",
              static_cast<long long>(sample), static_cast<long long>(b.rowCount() - 1), loop.Seconds(),
              static_cast<long long>(hits), whole);
}

}  // namespace

int main(int argc, char** argv) {
  Setup setup;
  setup.dir = argc > 1 ? argv[1] : "/tmp/lumarin-bench";
  if (argc > 2) setup.rows = std::atoll(argv[2]);
  if (argc > 3) setup.repeats = std::max(1, std::atoi(argv[3]));
  SheetToMarc(setup);
  MarcToSheet(setup);
  SheetCheck(setup);
  return 0;
}
