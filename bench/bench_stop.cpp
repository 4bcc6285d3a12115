// How soon a job ends after the user's stop. A job sees a stop where it lets
// the window's events run (EventPump asks the shell every 16th step), so the
// longest stretch between two such questions while the job runs is the
// longest a stop can wait to be seen (and the longest the window goes without
// repainting); after it, the job unwinds and cleans up (temporary files
// removed, appended files flushed, the database's batch committed). For each
// job at size this prints its time, the longest stretch without a question
// and where it ended, and the time from a stop to the job's end for stops
// at 10 %, 50 % and 90 % of its questions.
// Usage: bench_stop DIR [RECORDS [JOB]] (JOB: the jobs whose names hold it)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/common.h"
#include "core/paths.h"
#include "features/batch_edit.h"
#include "features/buyer_import.h"
#include "features/dedup.h"
#include "features/isbn_list.h"
#include "features/marc_check.h"
#include "features/marc_to_sheet.h"
#include "features/marc_verify.h"
#include "features/sheet_check.h"
#include "features/sheet_to_marc.h"
#include "features/split_merge.h"
#include "features/supplier_extract.h"
#include "sheet/workbook_files.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Converts a steady-clock duration to fractional milliseconds; for example, 1,500,000 ns gives
// 1.5.
double Ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Times the questions "stop?" while a job is busy; answers yes from the
// question after `stopAfter` on.
class StopShell : public SilentShell {
 public:
  // depth_ counts nested busy sections. Only the outermost entry sets the mark, so an inner
  // EnterBusy does not restart a stretch that is already running.
  void EnterBusy() override {
    if (depth_++ == 0) last_ = SteadyClock::now();
  }
  // When the outermost section closes, the stretch from the last question to the job's end of work
  // is measured too. Without this, a long tail after the final question would go unseen.
  void LeaveBusy() override {
    if (--depth_ == 0) Stretch();
  }
  // A question asked outside a busy section is counted but not timed. With stopAfter at -1 the
  // answer is always no. With stopAfter 200, questions 1 to 200 answer no and question 201 and
  // every later one answer yes. stopTime is set only on the first yes, so later questions asked
  // during unwinding do not move it.
  bool StopRequested() override {
    if (depth_ > 0) Stretch();
    ++checks;
    if (stopAfter < 0 || checks <= stopAfter) return false;
    if (!stopped) stopTime = SteadyClock::now();
    stopped = true;
    return true;
  }

  // checks counts every question, busy or not. stopAfter is set by Measure before the run, and -1
  // means never stop.
  long checks = 0, stopAfter = -1;
  bool stopped = false;
  // start is taken when the shell is built, so Measure's total also covers building the context.
  // stopTime means nothing until the first yes.
  SteadyClock::time_point start = SteadyClock::now(), stopTime;
  double longest = 0, longestEnd = 0;  // ms, and where it ended (ms from the start)

 private:
  // The gap runs from the mark (busy entry or previous question) to now. The largest gap is kept
  // with its end time relative to start, then the mark moves to now.
  void Stretch() {
    const auto now = SteadyClock::now();
    const double gap = Ms(now - last_);
    if (gap > longest) {
      longest = gap;
      longestEnd = Ms(now - start);
    }
    last_ = now;
  }
  int depth_ = 0;
  SteadyClock::time_point last_;
};

// Each job runs four times, so reset must put the directory back as it was before a run.
struct Job {
  const char* name;
  std::function<void(Context&)> run;
  std::function<void()> reset;  // removes what a run left (appended outputs, the database)
};

// The first, unstopped run counts the job's questions. Three more runs then stop at 10 %, 50 % and
// 90 % of that count. For example, 2,000 questions give stopAfter 200, 1000 and 1800.
void Measure(const Job& job, const std::string& dir) {
  SystemClock clock;
  job.reset();
  StopShell full;
  {
    Context ctx{full, clock, dir + "/ErrorLog.txt", dir + "/stop-lumdata.mdb"};
    job.run(ctx);
  }
  const double total = Ms(SteadyClock::now() - full.start);
  std::printf("%-40s %8.0f ms  %7ld checks  longest stretch %6.0f ms (ending at %6.0f ms)  stop->end:", job.name, total,
              full.checks, full.longest, full.longestEnd);
  for (double share : {0.1, 0.5, 0.9}) {
    job.reset();
    StopShell shell;
    // Truncates toward zero; for example, 0.1 x 2005 gives 200, so the stop is answered on
    // question 201.
    shell.stopAfter = static_cast<long>(share * static_cast<double>(full.checks));
    Context ctx{shell, clock, dir + "/ErrorLog.txt", dir + "/stop-lumdata.mdb"};
    // If a run asks fewer questions than stopAfter, it ends normally and "(ran out)" is printed
    // instead of a time.
    try {
      job.run(ctx);
      std::printf("  (ran out)");
    } catch (const EJobStopped&) {
      // Runs from the first yes to the exception arriving here, so it covers the unwinding and the
      // cleanup done on the way out.
      std::printf(" %5.0f ms", Ms(SteadyClock::now() - shell.stopTime));
    }
  }
  // Printed once per job, after all four of its runs.
  std::printf("  peak RSS %4.0f MB\n", PeakRssMb());
  std::fflush(stdout);
}

void Remove(const std::string& path) { unlink(path.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "/tmp/lumarin-bench";
  const int64_t n = argc > 2 ? std::atoll(argv[2]) : 100000;
  // An empty filter matches every job, since find("") returns 0 for any name.
  const std::string only = argc > 3 ? argv[3] : "";
  const std::string tag = std::to_string(n);
  const std::string records = dir + "/stop-books-" + tag + ".iso", buyer = dir + "/stop-buyer-" + tag + ".iso";
  const std::string list = dir + "/stop-list-" + tag + ".txt";
  const std::string buyerBook = dir + "/stop-buyer-" + tag + ".xlsx",
                    supplierBook = dir + "/stop-supplier-" + tag + ".xlsx";
  // Only the records file is tested. When it exists, the buyer file, the ISBN list and both
  // workbooks are taken to exist from the same earlier run.
  if (access(records.c_str(), F_OK) != 0) {
    OutputFile out(records), buyers(buyer), isbns(list);
    BookGenerator gen(11);
    // The buyer file gets every second record and the list every tenth ISBN. The buyer workbook
    // keys are r x 3 and the supplier keys are r.
    for (int64_t i = 1; i <= n; ++i) {
      const std::string record = gen.Next(i);
      out.WriteLine(record);
      if (i % 2 == 0) buyers.WriteLine(record);
      if (i % 10 == 0) isbns.WriteLine(gen.IsbnFor(i));
    }
    out.Commit();
    buyers.Commit();
    isbns.Commit();
    FileWorkbookStore store;
    SaveGridToNewWorkbook(store, BookList(n, [](int64_t r) { return r * 3; }), buyerBook);
    SaveGridToNewWorkbook(store, BookList(n, [](int64_t r) { return r; }), supplierBook);
  }
  // Shifting by 20 turns bytes into whole MB, rounded down.
  std::printf("%lld records, about %lld MB; workbooks of %lld rows\n", static_cast<long long>(n),
              static_cast<long long>(FileSize(records) >> 20), static_cast<long long>(n));
  const std::string out = dir + "/stop-out.iso", out2 = dir + "/stop-out2.iso", xlsx = dir + "/stop-out.xlsx";
  // Clears the outputs, the database with its WAL, shm and journal companions, and the ten split
  // parts, so each run starts with none of them present.
  auto removeOutputs = [&] {
    for (const std::string& p : {out, out2, xlsx, dir + "/stop-lumdata.mdb", dir + "/stop-lumdata.mdb-wal",
                                 dir + "/stop-lumdata.mdb-shm", dir + "/stop-lumdata.mdb-journal"})
      Remove(p);
    for (int k = 0; k < 10; ++k) Remove(SplitPartName(out, k));
  };
  // The marked sources are written in place: copies, made again for each run.
  const std::string markedBuyer = dir + "/stop-marked-buyer.xlsx", markedSupplier = dir + "/stop-marked-supplier.xlsx";
  // The marked-sources job writes into its sources, so every run gets fresh copies of the unmarked
  // workbooks.
  auto copySources = [&] {
    removeOutputs();
    WriteFile(markedBuyer, ReadFile(buyerBook));
    WriteFile(markedSupplier, ReadFile(supplierBook));
  };
  // These are filled in the block below, after the job list is built. The lambdas capture them by
  // reference, so the runs see the loaded tables.
  SheetGrid buyerTable, supplierTable;

  const std::vector<Job> jobs = {
      {"ISBN list",
       [&](Context& ctx) {
         IsbnListSettings s;
         s.marcFile = records;
         s.isbnFile = out;
         RunIsbnList(ctx, s);
       },
       removeOutputs},
      {"MARC check (file buyer, ISBN rule)",
       [&](Context& ctx) {
         MarcCheckSettings s;
         s.buyerSource = BuyerSource::File;
         s.buyerFile = buyer;
         s.supplierFile = records;
         s.mode = MatchMode::Isbn;
         s.newTitlesFile = out;
         s.commonTitlesFile = out2;
         RunMarcCheck(ctx, s);
       },
       removeOutputs},
      {"de-duplication (identical)",
       [&](Context& ctx) {
         MarcDedupSettings s;
         s.inputFile = records;
         s.outputFile = out;
         RunMarcDedup(ctx, s);
       },
       removeOutputs},
      {"batch modification (one row)",
       [&](Context& ctx) {
         BatchEditSettings s;
         s.sourceFile = records;
         s.outputFile = out;
         s.rows = {{"801", EditOperationNames()[0], "", Gbk("■aCN■bLUMARIN")}};
         RunBatchEdit(ctx, s);
       },
       removeOutputs},
      {"split into 10 files",
       [&](Context& ctx) {
         SplitSettings s;
         s.inputFile = records;
         s.countInput = true;
         s.mode = SplitMode::NumberOfFiles;
         s.filesText = "10";
         s.outputName = out;
         RunSplit(ctx, s);
       },
       removeOutputs},
      {"merge of two files",
       [&](Context& ctx) {
         // Merges the full records file with the buyer file into one output.
         RunMerge(ctx, MergeSettings{{records, buyer}, out});
       },
       removeOutputs},
      {"supplier records by ISBN (MARC order)",
       [&](Context& ctx) {
         // Takes the records whose ISBNs appear in the list file.
         RunSupplierExtract(ctx, SupplierExtractSettings{records, list, 0, out});
       },
       removeOutputs},
      {"buyer import (database)",
       [&](Context& ctx) {
         BuyerImportSettings s;
         s.marcFile = records;
         ImportBuyerData(ctx, s);
       },
       removeOutputs},
      {"MARC file check (verify)",
       [&](Context& ctx) {
         MarcVerifySettings s;
         s.marcFile = records;
         RunMarcVerify(ctx, s);
       },
       removeOutputs},
      {"MARC to workbook",
       [&](Context& ctx) {
         FileWorkbookStore store;
         MarcToSheetSettings s{records, xlsx, {{"010a", "ISBN"}, {"200a", Gbk("书名")}, {"200f", Gbk("作者")}}};
         RunMarcToSheet(ctx, store, s);
       },
       removeOutputs},
      {"workbook to MARC",
       [&](Context& ctx) {
         FileWorkbookStore store;
         SheetToMarcSettings s;
         s.sourceFile = supplierBook;
         s.outputFile = out;
         for (int64_t c = 1; c <= 5; ++c) s.mappings.push_back({c, "", ""});
         s.mappings[0].spec = "010a", s.mappings[1].spec = "200a", s.mappings[4].spec = "010d";
         RunSheetToMarc(ctx, store, s);
       },
       removeOutputs},
      {"workbook check: opening both tables",
       [&](Context& ctx) {
         FileWorkbookStore store;
         SheetGrid b, su;
         // Loads both workbooks only; the check itself is timed by the next two jobs.
         LoadSheetSide(ctx, store, buyerBook, &b);
         LoadSheetSide(ctx, store, supplierBook, &su);
       },
       removeOutputs},
      {"workbook check: marks and result",
       [&](Context& ctx) {
         FileWorkbookStore store;
         SheetCheckSettings s;
         s.buyerFile = buyerBook;
         s.supplierFile = supplierBook;
         s.pairs = {{"ISBN", "ISBN"}, {Gbk("书名"), Gbk("书名")}};
         s.resultFile = xlsx;
         // Each run works on copies, so marks left by one run do not carry into the next.
         SheetGrid b = buyerTable, su = supplierTable;
         RunSheetCheck(ctx, store, s, &b, &su);
       },
       removeOutputs},
      {"workbook check: marks, marked sources",
       [&](Context& ctx) {
         FileWorkbookStore store;
         SheetCheckSettings s;
         s.buyerFile = markedBuyer;
         s.supplierFile = markedSupplier;
         s.pairs = {{"ISBN", "ISBN"}, {Gbk("书名"), Gbk("书名")}};
         s.markSources = true;
         // Like the job above, but with markSources set and fresh source copies from copySources,
         // so the marks are also written into both workbooks.
         SheetGrid b = buyerTable, su = supplierTable;
         RunSheetCheck(ctx, store, s, &b, &su);
       },
       copySources},
  };
  {
    // The tables of the workbook check, as the page holds them.
    SilentShell quiet;
    SystemClock clock;
    // Loaded with a silent shell, so these reads are not counted as questions in any measured run.
    Context ctx{quiet, clock, dir + "/ErrorLog.txt", ""};
    FileWorkbookStore store;
    LoadSheetSide(ctx, store, buyerBook, &buyerTable);
    LoadSheetSide(ctx, store, supplierBook, &supplierTable);
  }
  // Jobs run in list order, and each is measured only when its name contains the filter.
  for (const Job& job : jobs)
    if (std::string(job.name).find(only) != std::string::npos) Measure(job, dir);
  // Leaves only the generated inputs, which are reused by the next invocation with the same size.
  removeOutputs();
  Remove(markedBuyer);
  Remove(markedSupplier);
  return 0;
}
