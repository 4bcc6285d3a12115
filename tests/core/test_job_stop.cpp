// The user's stop ("停止", or closing the window during a job): whatever
// step of a job it comes at, the job ends by EJobStopped, without its
// completion message, out of the busy state with the bar hidden, and its
// files are as after a failure: a file written whole as it was (or not
// there), an appended file as it was plus whole records, the database with
// whole rows of the records read.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "core/job_stop.h"
#include "core/marc_reader.h"
#include "core/text.h"
#include "features/buyer_import.h"
#include "features/dedup.h"
#include "features/isbn_list.h"
#include "features/isbn_sheet_convert.h"
#include "features/marc_check.h"
#include "features/marc_to_sheet.h"
#include "features/sheet_check.h"
#include "features/split_merge.h"
#include "features/supplier_extract.h"
#include "features/tally_maintenance.h"
#include "sheet/workbook_files.h"
#include "sheet/xlsx_writer.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

constexpr int kRecords = 2000;  // a few hundred stop checks over the passes of a job

std::string Isbn(int i) { return "7-5006-" + std::to_string(1000 + i) + "-1"; }

// The inputs every job reads, written into `dir`: a buyer file, a supplier
// file of kRecords records (each record followed by CR LF), the same records
// separated by LF alone (a split takes that one record by record), and a
// list of every second supplier ISBN.
void MakeInputs(const std::string& dir) {
  std::string buyer, supplier, lf, list;
  for (int i = 0; i < kRecords; ++i) {
    const std::string record = MakeBookRecord(std::to_string(i), Isbn(i), "书名" + std::to_string(i % 97), "作者");
    if (i % 3 == 0) buyer += record + "\r\n";
    supplier += record + "\r\n";
    lf += record + "\n";
    if (i % 2 == 0) list += Isbn(i) + "\r\n";
  }
  WriteFile(dir + "/buyer.iso", buyer);
  WriteFile(dir + "/supplier.iso", supplier);
  WriteFile(dir + "/supplier-lf.iso", lf);
  WriteFile(dir + "/list.txt", list);
}

// The files of a folder by name, with their contents.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FolderNames(dir)) files[name] = ReadFile(dir + "/" + name);
  return files;
}

bool IsDatabaseFile(const std::string& name) { return name.rfind("lumdata.mdb", 0) == 0; }

// The titles of the buyer table, in recno order.
std::vector<std::string> StoredTitles(Context& ctx) {
  std::vector<std::string> titles;
  ForEachStoredBuyerRow(ctx, [&](const BuyerRow& row) { titles.push_back(row.title); });
  return titles;
}

// Splits dir/`input` into dir/part*.iso: `count` records a part, or parts.
void Split(Context& ctx, const std::string& dir, const std::string& input, SplitMode mode, const std::string& count) {
  SplitSettings s;
  s.inputFile = dir + "/" + input;
  s.countInput = true;
  s.mode = mode;
  (mode == SplitMode::RecordsPerFile ? s.perFileText : s.filesText) = count;
  s.outputName = dir + "/part.iso";
  RunSplit(ctx, s);
}

struct StopCase {
  const char* name;
  std::function<void(Context&, const std::string& dir)> run;
  // The names of the outputs appended to record by record begin with this
  // (every other file of the folder must stay as it was); empty for none.
  std::string appended;
  bool database = false;  // the job fills the buyer table
};

const StopCase kCases[] = {
    {"ISBN list (a file written whole, over an old one)",
     [](Context& ctx, const std::string& dir) {
       IsbnListSettings s;
       s.marcFile = dir + "/supplier.iso";
       s.isbnFile = dir + "/old.txt";
       RunIsbnList(ctx, s);
     }},
    {"MARC check (two files written whole)",
     [](Context& ctx, const std::string& dir) {
       MarcCheckSettings s;
       s.buyerSource = BuyerSource::File;
       s.buyerFile = dir + "/buyer.iso";
       s.supplierFile = dir + "/supplier.iso";
       s.mode = MatchMode::Isbn;
       s.newTitlesFile = dir + "/old.txt";
       s.commonTitlesFile = dir + "/common.iso";
       RunMarcCheck(ctx, s);
     }},
    {"split, parts copied as they stand",
     [](Context& ctx, const std::string& dir) { Split(ctx, dir, "supplier.iso", SplitMode::RecordsPerFile, "300"); },
     "part"},
    {"split, record by record",
     [](Context& ctx, const std::string& dir) { Split(ctx, dir, "supplier-lf.iso", SplitMode::NumberOfFiles, "3"); },
     "part"},
    {"MARC de-duplication (appended to)",
     [](Context& ctx, const std::string& dir) {
       MarcDedupSettings s;
       s.inputFile = dir + "/supplier.iso";
       s.outputFile = dir + "/out.iso";
       RunMarcDedup(ctx, s);
     },
     "out.iso"},
    {"supplier records by ISBN (appended to)",
     [](Context& ctx, const std::string& dir) {
       RunSupplierExtract(ctx, SupplierExtractSettings{dir + "/supplier.iso", dir + "/list.txt", 0, dir + "/out.iso"});
     },
     "out.iso"},
    {"MARC to a workbook (written whole, over an old one)",
     [](Context& ctx, const std::string& dir) {
       FileWorkbookStore store;
       MarcToSheetSettings s;
       s.sourceFile = dir + "/supplier.iso";
       s.outputFile = dir + "/old.xlsx";
       s.mappings = {{"200a", Gbk("题名")}, {"010a", "ISBN"}};
       RunMarcToSheet(ctx, store, s);
     }},
    {"buyer import (the database)",
     [](Context& ctx, const std::string& dir) {
       BuyerImportSettings s;
       s.marcFile = dir + "/supplier.iso";
       ImportBuyerData(ctx, s);
     },
     "", true},
};

// Runs the case in a fresh folder; the stop comes at check `stopAfter` + 1
// (never for -1). The folder is left for the caller to look at.
struct CaseRun {
  TempDir dir;
  TestContext t{dir.path()};
  std::map<std::string, std::string> before;
  bool stopped = false;

  CaseRun(const StopCase& c, int stopAfter) {
    MakeInputs(dir.path());
    WriteFile(dir.File("old.txt"), "old\r\n");
    WriteFile(dir.File("old.xlsx"), "not touched");
    WriteFile(dir.File("out.iso"), MakeBookRecord("old", Isbn(-1), "旧", "旧") + "\r\n");
    before = Snapshot(dir.path());
    t.shell.stopAfterChecks = stopAfter;
    try {
      c.run(t.ctx, dir.path());
    } catch (const EJobStopped& e) {
      stopped = true;
      EXPECT_EQ(GbkToUtf8(e.what()), "已停止，本次处理没有完成。");
    }
    writer_internal::WaitForLeftCloses();  // a workbook's close a stop left to finish
  }
};

}  // namespace

TEST(JobStop, EveryStepEndsTheJobWithItsFilesAsAfterAFailure) {
  for (const StopCase& c : kCases) {
    SCOPED_TRACE(c.name);
    CaseRun full(c, -1);  // the run to the end, for its outputs and its number of checks
    ASSERT_FALSE(full.stopped);
    const int checks = full.t.shell.stopChecks;
    ASSERT_GE(checks, 8) << "too few steps to stop at";
    const auto finished = Snapshot(full.dir.path());
    const std::vector<std::string> fullTitles = c.database ? StoredTitles(full.t.ctx) : std::vector<std::string>();
    // (Not the very last questions: those of a workbook's close come with time.)
    for (int stopAfter : {0, checks / 4, checks / 2, checks * 3 / 4}) {
      SCOPED_TRACE("stop at check " + std::to_string(stopAfter + 1) + " of " + std::to_string(checks));
      CaseRun run(c, stopAfter);
      ASSERT_TRUE(run.stopped);
      EXPECT_TRUE(run.t.shell.messages.empty()) << run.t.shell.LastText();
      EXPECT_TRUE(run.t.shell.recordErrors.empty());
      EXPECT_EQ(run.t.shell.busyDepth, 0);
      EXPECT_FALSE(run.t.shell.progressVisible);
      for (const auto& [name, content] : Snapshot(run.dir.path())) {
        SCOPED_TRACE(name);
        if (IsDatabaseFile(name)) continue;
        const bool appended = !c.appended.empty() && name.rfind(c.appended, 0) == 0;
        const auto was = run.before.find(name);
        if (!appended) {
          // No temporary file left, nothing written whole replaced.
          ASSERT_NE(was, run.before.end());
          EXPECT_TRUE(content == was->second);
          continue;
        }
        // What it held, then whole records: the start of what a finished
        // run leaves there.
        const std::string old = was == run.before.end() ? std::string() : was->second;
        EXPECT_EQ(content.compare(0, old.size(), old), 0);
        EXPECT_EQ(finished.at(name).compare(0, content.size(), content), 0);
        if (content.size() > old.size()) EXPECT_EQ(content.substr(content.size() - 3), "\x1D\r\n");
      }
      if (c.database) {
        const std::vector<std::string> titles = StoredTitles(run.t.ctx);
        EXPECT_LE(titles.size(), fullTitles.size());
        EXPECT_TRUE(std::equal(titles.begin(), titles.end(), fullTitles.begin()));
      }
    }
  }
}

// A loop of the reader's callback (a nested scan, an index walk) that meets
// the stop passes it on: no error-log entry, no question.
TEST(JobStop, TheRecordReaderPassesTheStopOnFromItsCallback) {
  TempDir dir;
  MakeInputs(dir.path());
  TestContext t(dir.path());
  int64_t records = 0;
  EXPECT_THROW(ScanMarcFile(t.ctx, dir.File("supplier.iso"),
                            [&](int64_t, const std::string&, bool&) {
                              if (++records == 5) throw EJobStopped();
                            }),
               EJobStopped);
  EXPECT_EQ(records, 5);
  EXPECT_TRUE(t.shell.recordErrors.empty());
  EXPECT_TRUE(ReadFile(t.ctx.errorLogPath).empty());
}

// The workbook check: a stop while the marks are found, or while the
// workbooks are written, leaves both tables with the columns they had.
TEST(JobStop, TheWorkbookCheckRestoresBothTables) {
  TempDir dir;
  SheetGrid buyer(1, 2), supplier(1, 2);
  buyer.at(0, 0) = supplier.at(0, 0) = "ISBN";
  buyer.at(0, 1) = supplier.at(0, 1) = Gbk("书名");
  // Large enough that the result's writing asks a few times (its rows, and
  // its sheets read back in 64 KiB pieces), whatever the time its close takes.
  for (int i = 0; i < 20000; ++i) {
    buyer.AppendRow({Isbn(i), Gbk("书") + std::to_string(i)});
    if (i % 2 == 0) supplier.AppendRow({Isbn(i), Gbk("书") + std::to_string(i)});
  }
  FileWorkbookStore store;
  SaveGridToNewWorkbook(store, buyer, dir.File("b.xlsx"));
  SaveGridToNewWorkbook(store, supplier, dir.File("s.xlsx"));
  const auto before = Snapshot(dir.path());
  SheetCheckSettings s;
  s.buyerFile = dir.File("b.xlsx");
  s.supplierFile = dir.File("s.xlsx");
  s.pairs = {{"ISBN", "ISBN"}};
  s.resultFile = dir.File("r.xlsx");

  // The questions while the marks are found: the supplier rows indexed, the
  // buyer rows matched, the supplier rows marked.
  const int marking = (10000 / 64 + 20000 + 10000 / 64) / 16;
  auto resultBegun = [&] {
    for (const std::string& name : FolderNames(dir.path()))
      if (name.rfind(".r.xlsx", 0) == 0) return true;
    return false;
  };
  struct When {
    const char* name;
    int stopAfter;
    bool writingTheResult;
  };
  for (const When& when : {When{"at the first step", 0, false}, When{"halfway through the marks", marking / 2, false},
                           When{"while the result is written", -1, true}}) {
    SCOPED_TRACE(when.name);
    TestContext t(dir.path());
    t.shell.stopAfterChecks = when.stopAfter;
    if (when.writingTheResult) t.shell.stopWhen = resultBegun;
    SheetGrid b = buyer, su = supplier;
    SheetCheckReport report;
    EXPECT_THROW(RunSheetCheck(t.ctx, store, s, &b, &su, &report), EJobStopped);
    writer_internal::WaitForLeftCloses();
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.buyerCurrentRow, 1);
    EXPECT_EQ(b.columnCount(), 2);
    EXPECT_EQ(su.columnCount(), 2);
    EXPECT_EQ(b.at(0, 1), Gbk("书名"));
    EXPECT_TRUE(Snapshot(dir.path()) == before);  // no result, no temporary file
    EXPECT_TRUE(t.shell.messages.empty());
    EXPECT_EQ(t.shell.busyDepth, 0);
  }
}

// A stop while a new workbook is closed (or read back) ends the save at
// once; the close, which cannot be left halfway, finishes by itself and
// removes its file: the old workbook stays, and nothing else is left.
// Both writers of a new workbook: a workbook of text (every one a job
// makes) and one holding numbers as well (an .xls's cells).
TEST(JobStop, AStopWhileANewWorkbookIsClosedLeavesTheOldOneAndNoOtherFile) {
  for (const bool numbers : {false, true}) {
    SCOPED_TRACE(numbers ? "with numbers" : "text");
    TempDir dir;
    SheetGrid grid(0, 3);
    for (int i = 0; i < 20000; ++i) grid.AppendRow({Isbn(i), Gbk("书名") + std::to_string(i), std::to_string(i)});
    WriteFile(dir.File("book.xlsx"), "old");
    int atTotal = 0;
    const WorkbookProgress progress = [&](int64_t done, int64_t total) {
      // The first report of the whole after the last row's: the close.
      if (done == total && ++atTotal == 2) throw EJobStopped();
    };
    FileWorkbookStore store;
    std::unique_ptr<Workbook> book = store.NewWorkbook();
    book->WriteBlock(0, grid);
    if (numbers)
      for (int i = 0; i < 20000; ++i)
        dynamic_cast<MemoryWorkbook&>(*book).SetValueCell(0, i + 1, 4, std::to_string(i), CellKind::Number, i);
    EXPECT_THROW(store.SaveWorkbook(*book, dir.File("book.xlsx"), progress), EJobStopped);
    writer_internal::WaitForLeftCloses();
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"book.xlsx"});
    EXPECT_EQ(ReadFile(dir.File("book.xlsx")), "old");
  }
}

// A stop while the rows are written throws the workbook away unwritten.
TEST(JobStop, AStopWhileTheRowsAreWrittenLeavesNoFile) {
  TempDir dir;
  SheetGrid grid(0, 2);
  for (int i = 0; i < 5000; ++i) grid.AppendRow({Isbn(i), std::to_string(i)});
  GridSaveOptions options;
  options.progress = [&](int64_t done, int64_t) {
    if (done >= 2048) throw EJobStopped();
  };
  FileWorkbookStore store;
  EXPECT_THROW(SaveGridToNewWorkbook(store, grid, dir.File("book.xlsx"), options), EJobStopped);
  EXPECT_TRUE(FolderNames(dir.path()).empty());
}

// The spreadsheet panel of the ISBN conversion: a stop while the column is
// converted, or while the target is written after the marked source was
// saved, takes the new column out again; the target is not made, and the
// source is as it was unless its save was over before the stop.
TEST(JobStop, TheIsbnSheetConversionTakesItsNewColumnOutAgain) {
  TempDir dir;
  SheetGrid table(1, 2);
  table.at(0, 0) = "ISBN";
  table.at(0, 1) = Gbk("书名");
  for (int i = 0; i < 20000; ++i) table.AppendRow({"7500" + std::to_string(600000 + i), Gbk("书")});
  FileWorkbookStore store;
  SaveGridToNewWorkbook(store, table, dir.File("source.xlsx"));
  const std::string source = ReadFile(dir.File("source.xlsx"));
  IsbnSheetConvertSettings s;
  s.sourceBook = dir.File("source.xlsx");
  s.targetBook = dir.File("target.xlsx");
  s.markSource = true;
  const int converting = 20000 / 16;  // the questions while the column is converted
  struct When {
    const char* name;
    int stopAfter;
    bool afterTheSource;  // stop once the source has been saved
  };
  for (const When& when :
       {When{"at the first step", 0, false}, When{"halfway through the column", converting / 2, false},
        When{"once the source is saved", -1, true}}) {
    SCOPED_TRACE(when.name);
    WriteFile(dir.File("source.xlsx"), source);
    TestContext t(dir.path());
    t.shell.stopAfterChecks = when.stopAfter;
    if (when.afterTheSource) t.shell.stopWhen = [&] { return ReadFile(dir.File("source.xlsx")) != source; };
    SheetGrid copy = table;
    IsbnSheetConvertReport report;
    EXPECT_THROW(RunIsbnSheetConversion(t.ctx, store, s, &copy, 0, &report), EJobStopped);
    writer_internal::WaitForLeftCloses();
    EXPECT_EQ(report.resultColumn, -1);
    EXPECT_EQ(copy.columnCount(), 2);
    EXPECT_EQ(copy.rowCount(), table.rowCount());
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"source.xlsx"});
    EXPECT_EQ(ReadFile(dir.File("source.xlsx")) != source, when.afterTheSource);
    EXPECT_TRUE(t.shell.messages.empty());
    EXPECT_EQ(t.shell.busyDepth, 0);
  }
}

// Closing the window while a job runs asks first, No the default: No lets
// the job run on, Yes stops it and closes the window once it has ended,
// without the notice of the stop. No job, no question; no stop either.
TEST(JobStop, ClosingTheWindowDuringAJobStopsItOnlyOnYes) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    TempDir dir;
    TestContext t(dir.path());
    t.shell.questionAnswers = {yes};
    JobStop stop;
    stop.Request(false);
    EXPECT_FALSE(stop.Requested());
    EXPECT_TRUE(stop.MayClose(t.shell, false));
    EXPECT_TRUE(t.shell.questions.empty());

    stop.JobBegins();
    EXPECT_FALSE(stop.MayClose(t.shell, true));
    ASSERT_EQ(t.shell.questions.size(), 1u);
    EXPECT_EQ(GbkToUtf8(t.shell.questions[0]), "有任务正在运行，要停止它并关闭窗口吗？");
    EXPECT_EQ(stop.Requested(), yes);
    EXPECT_EQ(stop.SaysStopped(), !yes);
    EXPECT_FALSE(stop.MayClose(t.shell, true));  // asked again only after a No
    EXPECT_EQ(t.shell.questions.size(), yes ? 1u : 2u);
    EXPECT_EQ(stop.JobEnds(), yes);
    EXPECT_FALSE(stop.Requested());
  }
}
