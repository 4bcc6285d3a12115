// "转换MARC文件编码": a GBK record file rewritten in UTF-8.
//
//   bench_convert DIR [RECORDS] [REPEATS]
//
// Generates RECORDS realistic GBK book records (default 1,000,000, about
// 1 GB, kept as DIR/books-RECORDS.iso) and converts them to UTF-8 with the
// whole job (RunEncodingConvert: the reading, the conversion of every field,
// the new directory and declaration, the output written, synced and renamed
// into place). Each run is a child process of its own (its CPU time and peak
// memory are its own); the input is read once before (warm cache), the disk
// synced before each run; the best of REPEATS runs (default 3) is shown, the
// one least disturbed on a shared machine. Beside it: the record conversion
// alone on records held in memory, and yaz-marcdump converting the same file
// (GBK to UTF-8, ISO 2709 out) once.
//
// Goal: the whole job at 400,000 records/s or more (a ReportGoal line, and
// one for its records per CPU second, as the machine may be shared). Beside
// it the floor the disk sets: as many bytes written and synced by
// OutputFile without any conversion.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <vector>

#include "bench_support.h"
#include "core/common.h"
#include "features/encoding_convert.h"
#include "support/marc_builder.h"

using namespace lumarin;

namespace {

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

void RunCommand(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_convert DIR [RECORDS] [REPEATS]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int64_t records = argc > 2 ? std::atoll(argv[2]) : 1000000;
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  SilentShell shell;
  SystemClock clock;
  Context ctx{shell, clock, dir + "/ErrorLog.txt", ""};

  const std::string books = dir + "/books-" + std::to_string(records) + ".iso";
  GenerateBookFile(books, records);
  const std::string output = dir + "/converted-utf8.iso";
  RunCommand("cat '" + books + "' > /dev/null");

  ChildRun best{1e9, 1e9, 0};
  int64_t written = 0;
  for (int r = 0; r < repeats; ++r) {
    std::filesystem::remove(output);
    sync();
    const ChildRun run = RunInChild([&] {
      EncodingConvertSettings s;
      s.inputFile = books;
      s.outputFile = output;
      s.target = TextEncoding::Utf8;
      EncodingConvertReport report;
      if (RunEncodingConvert(ctx, s, &report) != JobOutcome::Done) _exit(1);
      _exit(report.written == records ? 0 : 1);
    });
    if (run.wall < best.wall) best = run;
  }
  written = records;
  std::printf(
      "%-34s %8.1f MB -> %8.1f MB %7.2f s (CPU %6.2f s) %9.0f records/s (goal >= 400000)%s  peak RSS %6.1f MB\n",
      "convert-encoding GBK -> UTF-8", FileSize(books) / 1e6, FileSize(output) / 1e6, best.wall, best.cpu,
      written / best.wall, written / best.wall >= 400000 ? "" : "  !! below the goal", best.peakMb);
  std::printf("%-34s %9.0f records per CPU second; load average %s\n", "", written / best.cpu, LoadAverage().c_str());
  ReportGoal("convert-encoding GBK -> UTF-8 of " + std::to_string(records) + " records", written / best.wall,
             "records/s", false, 400000);
  ReportGoal("convert-encoding GBK -> UTF-8, records per CPU second", written / best.cpu, "records/s", false, 400000);

  // The floor the disk sets: the input's bytes written as they are, through
  // the same OutputFile (synced and renamed), with as many bytes as the
  // conversion wrote.
  {
    const std::string copy = dir + "/copied.iso";
    const int64_t bytes = FileSize(output);
    ChildRun floor{1e9, 1e9, 0};
    for (int r = 0; r < repeats; ++r) {
      std::filesystem::remove(copy);
      sync();
      const ChildRun run = RunInChild([&] {
        OutputFile out(copy);
        const std::string block(1 << 20, 'x');
        for (int64_t left = bytes; left > 0; left -= static_cast<int64_t>(block.size()))
          out.Write(std::string_view(block).substr(0, static_cast<size_t>(std::min<int64_t>(left, block.size()))));
        out.Commit();
        _exit(0);
      });
      if (run.wall < floor.wall) floor = run;
    }
    std::filesystem::remove(copy);
    std::printf("%-34s %7.2f s (CPU %6.2f s) for %.1f MB: at most %9.0f records/s on this disk now\n",
                "the same bytes written and synced", floor.wall, floor.cpu, bytes / 1e6, records / floor.wall);
  }

  // The record conversion alone, on the first 100,000 records in memory.
  {
    std::vector<std::string> sample;
    ScanMarcFile(ctx, books, [&](int64_t n, const std::string& record, bool& goOn) {
      sample.push_back(record);
      goOn = n < 100000;
    });
    std::string out;
    ConversionProblems problems;
    Stopwatch first;
    ConvertRecordEncoding(sample.front(), TextEncoding::Gbk, TextEncoding::Utf8, &out, &problems);
    const double setUp = first.Seconds();
    Stopwatch watch;
    const double cpuBefore = ThreadCpuSeconds();
    for (int round = 0; round < 5; ++round)
      for (const std::string& record : sample) {
        out.clear();
        ConvertRecordEncoding(record, TextEncoding::Gbk, TextEncoding::Utf8, &out, &problems);
      }
    const double converted = 5.0 * static_cast<double>(sample.size());
    std::printf("%-34s %9.0f records/s, %9.0f records per CPU second (in memory, no reading or writing)\n",
                "ConvertRecordEncoding alone", converted / watch.Seconds(),
                converted / (ThreadCpuSeconds() - cpuBefore));
    std::printf("%-34s %9.3f s (the conversion tables, once per program)\n", "its first record", setUp);
    // Of that, the text conversion of the fields' bytes.
    const double textBefore = ThreadCpuSeconds();
    for (int round = 0; round < 5; ++round)
      for (const std::string& record : sample) {
        out.clear();
        const size_t base = static_cast<size_t>(std::atoi(record.substr(12, 5).c_str()));
        TranscodeGbkToUtf8(std::string_view(record).substr(base), &out, TranscodeMode::Replace);
      }
    std::printf("%-34s %9.0f records per CPU second\n", "  of which TranscodeGbkToUtf8",
                converted / (ThreadCpuSeconds() - textBefore));
  }

  if (std::system("command -v yaz-marcdump >/dev/null 2>&1") == 0) {
    const std::string yazOut = dir + "/yaz-utf8.iso";
    const ChildRun yaz = RunInChild([&] {
      // Its exit status is 5 after skipping the CR LF between records.
      if (std::system(("yaz-marcdump -f GBK -t UTF-8 -o marc '" + books + "' > '" + yazOut + "' 2>/dev/null").c_str()) <
          0)
        _exit(1);
    });
    std::printf("%-34s %7.2f s %9.0f records/s  (the same file, ISO 2709 out)\n", "yaz-marcdump -f GBK -t UTF-8",
                yaz.wall, records / yaz.wall);
    std::filesystem::remove(yazOut);
  }
  std::filesystem::remove(output);
  return 0;
}
