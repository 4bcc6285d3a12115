// The MARC file tools: batch modification, split and merge.
//
//   bench_file_tools DIR [RECORDS] [SPLIT_MB]
//
// Batch modification of RECORDS generated GBK book records (default
// 1,000,000) with five instruction rows and 905 $b renumbering; then split
// (both modes) and merge of a file of about SPLIT_MB megabytes (default 200),
// each next to `cat` of the same bytes. Prints time, throughput and peak RSS.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "bench_support.h"
#include "core/common.h"
#include "features/batch_edit.h"
#include "features/split_merge.h"
#include "support/marc_builder.h"

using namespace lumarin;

namespace {

void Generate(const std::string& path, int64_t n) {
  if (FileSize(path) > 0) return;
  OutputFile out(path);
  BookGenerator gen(20261212);
  for (int64_t i = 1; i <= n; ++i) out.WriteLine(gen.Next(i));
  out.Commit();
}

void Report(const char* what, int64_t bytes, double seconds) {
  std::printf("%-28s %8.1f MB %7.2f s %8.0f MB/s  peak RSS %6.1f MB\n", what, bytes / 1e6, seconds,
              bytes / 1e6 / seconds, PeakRssMb());
}

double TimeCat(const std::string& command) {
  Stopwatch watch;
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return watch.Seconds();
}

void RemoveParts(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind("part", 0) == 0) std::filesystem::remove(e.path());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_file_tools DIR [RECORDS] [SPLIT_MB]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int64_t records = argc > 2 ? std::atoll(argv[2]) : 1000000;
  const int64_t splitMb = argc > 3 ? std::atoll(argv[3]) : 200;
  SilentShell shell;
  SystemClock clock;
  Context ctx{shell, clock, dir + "/ErrorLog.txt", ""};

  const std::string books = dir + "/books-" + std::to_string(records) + ".iso";
  Generate(books, records);
  BatchEditSettings edit;
  edit.sourceFile = books;
  edit.outputFile = dir + "/edited.iso";
  edit.rows = {{"801", Gbk("增加"), "0", Gbk("■aCN■bLIB")},
               {"210c", Gbk("修改"), "", Gbk("科学出版社")},
               {"101a", Gbk("修改"), "0", "chi"},
               {"905a", Gbk("删除"), "", ""},
               {"690", Gbk("改字段号"), "", "692"}};
  edit.renumber = true;
  edit.startNumber = "L0000001";
  Stopwatch watch;
  RunBatchEdit(ctx, edit);
  const double editSeconds = watch.Seconds();
  Report("batch-edit (5 rows, renumber)", FileSize(books), editSeconds);
  std::printf("%-28s %lld records, %.0f records/s, last range %s\n", "", static_cast<long long>(records),
              records / editSeconds, edit.startNumber.c_str());
  std::filesystem::remove(edit.outputFile);

  // A file of about SPLIT_MB megabytes for split and merge.
  const int64_t perRecord = std::max<int64_t>(1, FileSize(books) / std::max<int64_t>(records, 1));
  const std::string big = dir + "/books-" + std::to_string(splitMb) + "mb.iso";
  Generate(big, splitMb * 1000000 / perRecord);
  const int64_t bigBytes = FileSize(big);
  const double cat = TimeCat("cat '" + big + "' > '" + dir + "/cat.iso'");
  Report("cat", bigBytes, cat);

  SplitSettings split;
  split.inputFile = big;
  split.countInput = true;
  split.outputName = dir + "/part.iso";
  for (SplitMode mode : {SplitMode::NumberOfFiles, SplitMode::RecordsPerFile}) {
    RemoveParts(dir);
    split.mode = mode;
    split.filesText = "10";
    split.perFileText = "1000";
    watch = Stopwatch();
    RunSplit(ctx, split);
    const double s = watch.Seconds();
    Report(mode == SplitMode::NumberOfFiles ? "split into 10 files" : "split 1000 records per file", bigBytes, s);
    std::printf("%-28s %.2f x cat\n", "", s / cat);
  }
  RemoveParts(dir);

  MergeSettings merge{{big}, dir + "/merged.iso"};
  watch = Stopwatch();
  RunMerge(ctx, merge);
  const double m = watch.Seconds();
  Report("merge", bigBytes, m);
  std::printf("%-28s %.2f x cat\n", "", m / cat);
  std::filesystem::remove(merge.outputFile);
  std::filesystem::remove(dir + "/cat.iso");
  return 0;
}
