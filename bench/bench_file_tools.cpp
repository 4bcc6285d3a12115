// The MARC file tools: batch modification, split and merge.
//
//   bench_file_tools DIR [RECORDS] [SPLIT_MB] [REPEATS]
//
// Batch modification of RECORDS generated GBK book records (default
// 1,000,000) with five instruction rows and 905 $b renumbering; then split
// (both modes) and merge of a file of about SPLIT_MB megabytes (default
// 1000), each next to `cat` of the same bytes, and `cat` followed by a sync
// of the copy (the merge syncs its output before it renames it into place).
//
// Every job runs in a child process of its own, so that its peak memory and
// CPU time are its own. The input is read once before the timing starts
// (warm cache); before each timed run the outputs of the last are removed
// and the disk is synced. The runs go round REPEATS times (default 3), the
// jobs interleaved, and the best run of each is shown: on a shared machine
// the best run is the one least disturbed by the others.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "bench_support.h"
#include "core/common.h"
#include "features/batch_edit.h"
#include "features/split_merge.h"
#include "support/marc_builder.h"

using namespace lumarin;

namespace {

void RunCommand(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

void RemoveOutputs(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("part", 0) == 0 || name == "merged.iso" || name == "cat.iso") std::filesystem::remove(e.path());
  }
  sync();
}

struct Job {
  const char* name;
  std::function<void()> run;
  ChildRun best{1e9, 1e9, 0};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_file_tools DIR [RECORDS] [SPLIT_MB] [REPEATS]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int64_t records = argc > 2 ? std::atoll(argv[2]) : 1000000;
  const int64_t splitMb = argc > 3 ? std::atoll(argv[3]) : 1000;
  const int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  SilentShell shell;
  SystemClock clock;
  Context ctx{shell, clock, dir + "/ErrorLog.txt", ""};

  const std::string books = dir + "/books-" + std::to_string(records) + ".iso";
  GenerateBookFile(books, records);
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
  RunCommand("cat '" + books + "' > /dev/null");
  const ChildRun e = RunInChild([&] {
    RunBatchEdit(ctx, edit);
    std::printf("batch-edit: last range %s\n", edit.startNumber.c_str());
  });
  std::printf("%-30s %8.1f MB %7.2f s (CPU %6.2f s) %8.0f records/s  peak RSS %6.1f MB\n",
              "batch-edit (5 rows, renumber)", FileSize(books) / 1e6, e.wall, e.cpu, records / e.wall, e.peakMb);
  std::filesystem::remove(edit.outputFile);

  // A file of about SPLIT_MB megabytes for split and merge.
  const int64_t perRecord = std::max<int64_t>(1, FileSize(books) / std::max<int64_t>(records, 1));
  const std::string big = dir + "/books-" + std::to_string(splitMb) + "mb.iso";
  GenerateBookFile(big, splitMb * 1000000 / perRecord);
  const int64_t bigBytes = FileSize(big);
  const std::string cat = "cat '" + big + "' > '" + dir + "/cat.iso'";
  auto split = [&](SplitMode mode) {
    SplitSettings s;
    s.inputFile = big;
    s.countInput = true;
    s.outputName = dir + "/part.iso";
    s.mode = mode;
    s.filesText = "10";
    s.perFileText = "1000";
    RunSplit(ctx, s);
  };
  std::vector<Job> jobs = {{"cat", [&] { RunCommand(cat); }},
                           {"cat, then sync of the copy", [&] { RunCommand(cat + " && sync '" + dir + "/cat.iso'"); }},
                           {"split into 10 files", [&] { split(SplitMode::NumberOfFiles); }},
                           {"split 1000 records per file", [&] { split(SplitMode::RecordsPerFile); }},
                           {"merge", [&] {
                              MergeSettings m{{big}, dir + "/merged.iso"};
                              RunMerge(ctx, m);
                            }}};
  RunCommand("cat '" + big + "' > /dev/null");
  RemoveOutputs(dir);
  RunInChild(jobs[0].run);  // the first write after a while pays for fresh memory
  for (int r = 0; r < repeats; ++r) {
    for (Job& job : jobs) {
      RemoveOutputs(dir);
      const ChildRun run = RunInChild(job.run);
      if (run.wall < job.best.wall) job.best = run;
    }
  }
  RemoveOutputs(dir);
  const ChildRun& plain = jobs[0].best;
  std::printf("%.1f MB, best of %d runs each:\n", bigBytes / 1e6, repeats);
  for (const Job& job : jobs) {
    std::printf("%-30s %7.2f s (CPU %5.2f s) %6.0f MB/s  peak RSS %6.1f MB  %.2f x cat (CPU %.2f x)\n", job.name,
                job.best.wall, job.best.cpu, bigBytes / 1e6 / job.best.wall, job.best.peakMb,
                job.best.wall / plain.wall, job.best.cpu / plain.cpu);
  }
  return 0;
}
