// The workbook jobs at size: a 100,000-row workbook to MARC, a 100,000-record
// file to a workbook, and the spreadsheet duplicate check at 50,000 x 50,000
// rows on two pairs, with the all-pairs loop's cost extrapolated from a
// timed sample. Usage: bench_sheets DIR [ROWS]
#include <cstdio>
#include <random>
#include <string>

#include "bench_support.h"
#include "core/common.h"
#include "features/marc_to_sheet.h"
#include "features/sheet_check.h"
#include "features/sheet_to_marc.h"
#include "sheet/workbook_files.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

void Report(const char* what, int64_t n, double seconds) {
  std::printf("%-34s %9lld in %7.2f s  (%8.0f/s)  peak RSS %6.0f MB\n", what, static_cast<long long>(n), seconds,
              n / seconds, PeakRssMb());
}

void SheetToMarc(Context& ctx, const std::string& dir, int64_t rows) {
  FileWorkbookStore store;
  const std::string book = dir + "/books-" + std::to_string(rows) + ".xlsx";
  SaveGridToNewWorkbook(store, BookList(rows, [](int64_t r) { return r; }), book);
  SheetToMarcSettings s;
  s.sourceFile = book;
  s.outputFile = dir + "/from-sheet.iso";
  for (int64_t c = 1; c <= 5; ++c) s.mappings.push_back({c, "", ""});
  s.mappings[0].spec = "010a", s.mappings[1].spec = "200a", s.mappings[2].spec = "200f";
  s.mappings[3].spec = "210c", s.mappings[4].spec = "010d";
  Stopwatch w;
  RunSheetToMarc(ctx, store, s);
  Report("workbook to MARC (rows)", rows, w.Seconds());
}

void MarcToSheet(Context& ctx, const std::string& dir, int64_t records) {
  const std::string marc = dir + "/books-" + std::to_string(records) + ".iso";
  {
    OutputFile out(marc);
    BookGenerator gen(7);
    for (int64_t n = 1; n <= records; ++n) out.WriteLine(gen.Next(n));
    out.Commit();
  }
  FileWorkbookStore store;
  MarcToSheetSettings s{marc,
                        dir + "/to-sheet.xlsx",
                        {{"010a", "ISBN"}, {"200a", Gbk("书名")}, {"200f", Gbk("作者")}, {"010d", Gbk("单价")}}};
  Stopwatch w;
  RunMarcToSheet(ctx, store, s);
  Report("MARC to workbook (records)", records, w.Seconds());
}

void SheetCheck(Context& ctx, const std::string& dir, int64_t rows) {
  // Every third supplier row is a buyer's title.
  SheetCheckTables t;
  t.buyer = BookList(rows, [](int64_t r) { return r * 3; });
  t.supplier = BookList(rows, [](int64_t r) { return r; });
  SheetCheckSettings s;
  s.pairs = {{"ISBN", "ISBN"}, {Gbk("书名"), Gbk("书名")}};
  s.resultFile = dir + "/check-result.xlsx";
  FileWorkbookStore store;
  Stopwatch w;
  RunSheetCheck(ctx, store, s, &t);
  Report("sheet check, marks and result", rows, w.Seconds());

  // The all-pairs loop on a sample of buyer rows against every supplier row.
  const int64_t sample = 200;
  const int b0 = 0, s0 = 0, b1 = 1, s1 = 1;
  Stopwatch loop;
  int64_t hits = 0;
  for (int64_t b = 1; b <= sample; ++b)
    for (int64_t r = 1; r <= rows; ++r)
      if (t.buyer.at(b, b0) == t.supplier.at(r, s0) && t.buyer.at(b, b1) == t.supplier.at(r, s1)) ++hits;
  const double perRow = loop.Seconds() / sample;
  std::printf("all-pairs loop: %lld buyer rows x %lld in %.2f s (%lld hits) -> whole table about %.0f s\n",
              static_cast<long long>(sample), static_cast<long long>(rows), loop.Seconds(),
              static_cast<long long>(hits), perRow * static_cast<double>(rows));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "/tmp/lumarin-bench";
  const int64_t rows = argc > 2 ? std::atoll(argv[2]) : 100000;
  SilentShell shell;
  SystemClock clock;
  Context ctx{shell, clock, dir + "/ErrorLog.txt", ""};
  SheetToMarc(ctx, dir, rows);
  MarcToSheet(ctx, dir, rows);
  SheetCheck(ctx, dir, rows / 2);
  return 0;
}
