/*
 * Runs the buyer/supplier duplicate check on two grids that are already loaded. CheckRun validates
 * the settings and turns each pair's header names into column indexes. MarkTables then calls
 * MatchRows, appends a mark column to both tables and writes the marks into it. After that,
 * SaveMarkedSources writes the marked tables back into their own workbooks, WriteResult splits
 * them into the four result sheets, or both. MarkColumns records which mark columns exist, so a
 * stop can remove them; the report is copied out after each stage, so an exception still leaves
 * the caller with what was done.
 */
#include "features/sheet_check.h"

#include <functional>
#include <iterator>

#include "core/output_rule.h"
#include "core/paths.h"
#include "core/progress.h"
#include "core/shell.h"
#include "core/text.h"
#include "features/workbook_job.h"
#include "sheet/workbook_errors.h"

namespace lumarin {

namespace {

// The two tables being worked on, wherever they are kept.
struct Tables {
  // References, not copies: marks and the mark column are written straight into the caller's
  // grids, and a Tables must not outlive them.
  SheetGrid& buyer;
  SheetGrid& supplier;
};

// `tick`, when given, is called once per row copied.
std::vector<SheetGrid> Blocks(const SheetGrid& buyer, const SheetGrid& supplier, bool buyerHeader, bool supplierHeader,
                              const std::function<void()>& tick = {});
// Block `i` of those (in the order of kResultSheetNames) alone.
SheetGrid ResultBlock(size_t i, const SheetGrid& buyer, const SheetGrid& supplier, bool buyerHeader,
                      bool supplierHeader, const std::function<void()>& tick = {});

// Only row 0 is looked at; a table with no columns also counts as empty, so CheckRun refuses that
// side.
bool HeaderEmpty(const SheetGrid& t) {
  for (int64_t c = 0; c < t.columnCount(); ++c)
    if (!t.at(0, c).empty()) return false;
  return true;
}

// A pair with either name blank is dropped, and the order is kept; MarkTables depends on that
// order to line its byIsbn flags up with the columns CheckRun resolved.
std::vector<ColumnPair> FilledPairs(const std::vector<ColumnPair>& pairs) {
  std::vector<ColumnPair> out;
  for (const auto& p : pairs)
    if (!p.buyer.empty() && !p.supplier.empty()) out.push_back(p);
  return out;
}

// Both paths, and the .xlsx each would be written as, are different files.
bool SameWorkbook(const std::string& a, const std::string& b) {
  // All four combinations are compared, so two names count as one workbook when either name, or
  // the file it would be saved as, is the same file as the other name or its save target.
  const std::string at = WorkbookSaveTarget(a).path, bt = WorkbookSaveTarget(b).path;
  return SamePath(a, b) || SamePath(at, bt) || SamePath(a, bt) || SamePath(at, b);
}

// The workbooks a run reads and writes. A workbook is written where it was
// read when it is an .xlsx; an .xls is only read, for the .xlsx beside it.
JobFiles RunFiles(const SheetCheckSettings& s, const std::string& result) {
  JobFiles files;
  // A path that is only read is always an input; a written path is an input only when its save
  // target differs from it. With marking on, an .xlsx is an output alone, while an .xls is an
  // input and its target an output.
  auto add = [&](const std::string& path, bool written) {
    if (path.empty()) return;
    const std::string target = written ? WorkbookSaveTarget(path).path : std::string();
    if (target != path) files.inputs.push_back(path);
    if (written) files.outputs.push_back(target);
  };
  add(s.buyerFile, s.markSources);
  add(s.supplierFile, s.markSources);
  // The result is always written; an empty result name adds nothing here.
  add(result, true);
  return files;
}

// Refusals come in the order of the page's fields, and the first one ends the check. `columns`
// gets one index pair per filled pair, in order, and may be left partly filled on a refusal.
JobOutcome CheckRun(Context& ctx, const SheetCheckSettings& s, const Tables& t, ColumnIndexPairs* columns) {
  Shell& shell = ctx.shell;
  if (HeaderEmpty(t.buyer)) return Refuse(shell, Gbk("请指定采购方文件!"), MessageStyle::Warning);
  if (HeaderEmpty(t.supplier)) return Refuse(shell, Gbk("请指定供应方文件!"), MessageStyle::Warning);
  const std::vector<ColumnPair> pairs = FilledPairs(s.pairs);
  if (pairs.empty()) return Refuse(shell, Gbk("请设置匹配字段!"), MessageStyle::Warning);
  // A result name made only of blanks counts as no result.
  const std::string result(TrimBlanks(s.resultFile));
  // At least one output is needed: a result file, or marks saved into the sources.
  if (result.empty() && !s.markSources)
    return Refuse(shell, Gbk("请指定查重结果\r\n\r\n是输出到文件，还是保存到原文件!"), MessageStyle::Warning);
  // The columns are those of the loaded tables, looked up before this run's
  // mark column exists: a pair naming "标记" means the column the table had.
  for (const auto& p : pairs) {
    int b = FindNamedColumn(t.buyer, p.buyer), su = FindNamedColumn(t.supplier, p.supplier);
    if (b < 0) return Refuse(shell, Gbk("采购方表中没有名为“") + p.buyer + Gbk("”的列!"), MessageStyle::Warning);
    if (su < 0) return Refuse(shell, Gbk("供应方表中没有名为“") + p.supplier + Gbk("”的列!"), MessageStyle::Warning);
    columns->emplace_back(b, su);
  }
  if (SameWorkbook(s.buyerFile, s.supplierFile))
    return Refuse(shell, Gbk("采购方和供应方不能是同一个EXCEL文件，请另选一个文件。"), MessageStyle::Warning);
  if (!result.empty() && (SameWorkbook(result, s.buyerFile) || SameWorkbook(result, s.supplierFile)))
    return Refuse(shell,
                  NamingFile(Gbk("查重结果"), result, Gbk("不能保存到采购方或供应方的EXCEL文件，请另选一个文件。")),
                  MessageStyle::Warning);
  // The path checks run last, on exactly the files this run would read and write.
  if (ShowRefusal(shell, MessageStyle::Warning, CheckJobFiles(ctx, RunFiles(s, result)))) return JobOutcome::Refused;
  return JobOutcome::Done;
}

// The mark column is always the last column, and WriteMarks, DropMarkColumn and ResultBlock all
// depend on that; a table with no rows gets the column but no header text.
void AppendMarkColumn(SheetGrid* table) {
  int64_t c = table->AppendColumn();
  if (table->rowCount() > 0) table->at(0, c) = Gbk("标记");
}

// Removes the last column, which is the mark column only while nothing has been appended after it.
void DropMarkColumn(SheetGrid* table) { table->Resize(table->rowCount(), table->columnCount() - 1); }

// `marks` has one flag per table row, as MatchRows sizes it, and header flags stay 0, so the
// header's "标记" is never overwritten. Returns the number of cells written, e.g. 3 set flags give
// 3.
int64_t WriteMarks(SheetGrid* table, const std::vector<char>& marks) {
  const std::string mark = Gbk("对方已有");
  const int64_t c = table->columnCount() - 1;
  int64_t n = 0;
  for (int64_t r = 0; r < table->rowCount(); ++r)
    if (marks[static_cast<size_t>(r)]) {
      table->at(r, c) = mark;
      ++n;
    }
  return n;
}

// A workbook failure with the page's own text in front.
[[noreturn]] void Fail(const char* utf8, const EWorkbookError& e) {
  throw EWorkbookError(e.reason(), WorkbookFailureText(Gbk(utf8), e));
}

// The buyer is saved before the supplier, and a failing buyer save means the supplier is not
// attempted. `written` then holds only the workbooks that were actually saved.
void SaveMarkedSources(WorkbookStore& store, const SheetCheckSettings& s, const Tables& t, SheetCheckReport& report,
                       const WorkbookProgress& progress) {
  GridSaveOptions options;
  options.replaceRedirectedTarget = s.replaceRedirected;
  options.progress = progress;
  try {
    report.written.push_back(SaveGridToSheet(store, t.buyer, s.buyerFile, Gbk(kMarkedSheetName), options));
    report.written.push_back(SaveGridToSheet(store, t.supplier, s.supplierFile, Gbk(kMarkedSheetName), options));
  } catch (const EWorkbookError& e) {
    Fail("Excel OLE server not found", e);
  }
}

void WriteResult(WorkbookStore& store, const SheetCheckSettings& s, const Tables& t, SheetCheckReport& report,
                 const WorkbookProgress& progress, EventPump& pump) {
  const std::string path(TrimBlanks(s.resultFile));
  try {
    const SaveTarget target = WorkbookSaveTarget(path);
    // An existing result keeps its other sheets; one that cannot be opened
    // is never replaced (the open's error ends the run).
    std::unique_ptr<Workbook> book;
    // The named result exists, so it is opened (which keeps its other sheets) and saved to the
    // target. When the target is elsewhere and already exists, it is replaced only if
    // replaceRedirected allows it.
    if (store.Exists(path)) {
      if (target.redirected && !s.replaceRedirected && store.Exists(target.path))
        throw WorkbookErrorFor(WorkbookFailure::TargetExists, target.path);
      book = store.OpenWorkbook(path, progress);
    } else if (target.redirected && store.Exists(target.path)) {
      book = store.OpenWorkbook(target.path, progress);  // the result of an earlier run under the .xls name
    } else {
      book = store.NewWorkbook();
    }
    // One block at a time: the workbook keeps its cells, the block goes.
    for (size_t i = 0; i < std::size(kResultSheetNames); ++i) {
      SheetGrid block = ResultBlock(i, t.buyer, t.supplier, s.buyerHeader, s.supplierHeader, [&pump] { pump.Tick(); });
      // Each result sheet is found by name or created, and then cleared, so a rerun replaces the
      // four sheets' contents and leaves any other sheet alone.
      const int sheet = book->FindOrAddSheet(Gbk(kResultSheetNames[i]));
      book->ClearSheet(sheet);
      book->WriteBlock(sheet, std::move(block));
      pump.TickNow();
    }
    // Saved to the target, which may differ from the name typed; the report records the actual
    // path and whether it was redirected.
    store.SaveWorkbook(*book, target.path, progress);
    report.written.push_back({target.path, target.redirected});
  } catch (const EWorkbookError& e) {
    Fail("输出失败，Excel无法启动！", e);
  }
}

// Redirected saves are listed with their real paths, converted to GBK for the message, and the
// ISBN tally paragraph appears only when at least one pair compared by ISBN.
std::string CompletionText(const SheetCheckReport& r) {
  std::string text = Gbk("利用双方EXCEL文件自动匹配查重完成!\r\n\r\n采购方") + ToDecimal(r.buyerRows) +
                     Gbk("行，其中对方已有") + ToDecimal(r.buyerMarked) + Gbk("行；\r\n供应方") +
                     ToDecimal(r.supplierRows) + Gbk("行，其中对方已有") + ToDecimal(r.supplierMarked) + Gbk("行。");
  for (const SavedWorkbook& w : r.written)
    if (w.redirected) text += Gbk("\r\n已保存为“") + Utf8ToGbk(w.path) + Gbk("”。");
  if (r.byIsbn)
    text += "\r\n\r\n" + IsbnKeyTallySentence(
                             {{Gbk("采购方表"), Gbk("格"), r.buyerKeys}, {Gbk("供应方表"), Gbk("格"), r.supplierKeys}},
                             Gbk("与任何格子都不相同"));
  return text;
}

// The mark column of this run, in both tables until the run keeps it: a
// stop takes out what was added, so that the tables are as they were loaded.
class MarkColumns {
 public:
  explicit MarkColumns(const Tables& t) : t_(t) {}
  // Each flag is set right after its own column is appended. If a tick throws between the two
  // appends, Drop removes only the column that exists.
  void Append(EventPump& pump) {
    pump.TickNow();
    AppendMarkColumn(&t_.buyer);
    buyer_ = true;
    pump.TickNow();
    AppendMarkColumn(&t_.supplier);
    supplier_ = true;
    pump.TickNow();
  }
  // Can be called more than once: the flags are cleared, so a second call removes nothing.
  void Drop() {
    if (buyer_) DropMarkColumn(&t_.buyer);
    if (supplier_) DropMarkColumn(&t_.supplier);
    buyer_ = supplier_ = false;
  }

 private:
  const Tables& t_;
  bool buyer_ = false, supplier_ = false;
};

// Finds the marks, then gives each table its mark column and writes them
// into it.
void MarkTables(const SheetCheckSettings& s, const ColumnIndexPairs& columns, const Tables* t, SheetCheckReport& report,
                ProgressScope& progress, EventPump& pump, MarkColumns& markColumns) {
  // A header row counts as one row, which is skipped both for matching and for the row counts.
  const int64_t bf = s.buyerHeader ? 1 : 0, sf = s.supplierHeader ? 1 : 0;
  // Clamped at 0, so a header-only or empty table reports 0 data rows, not -1.
  report.buyerRows = std::max<int64_t>(0, t->buyer.rowCount() - bf);
  report.supplierRows = std::max<int64_t>(0, t->supplier.rowCount() - sf);
  progress.SetTotal(report.buyerRows);
  RowMarks marks;
  // Built from FilledPairs in the same order CheckRun used for `columns`, giving one flag per
  // resolved pair.
  std::vector<bool> byIsbn;  // in the order of `columns`
  for (const ColumnPair& p : FilledPairs(s.pairs)) {
    byIsbn.push_back(p.byIsbn);
    report.byIsbn = report.byIsbn || p.byIsbn;
  }
  // The callback always returns true, so MatchRows never stops because of it, and its return value
  // is not looked at.
  MatchRows(
      t->buyer, bf, t->supplier, sf, columns, s.mode, &marks,
      [&](int64_t done) {
        progress.Set(done);
        pump.Tick();
        return true;
      },
      byIsbn);
  // The mark column is appended only after matching, so the indexes from CheckRun still point at
  // the loaded columns. A stop during matching therefore leaves both tables unchanged.
  markColumns.Append(pump);
  report.buyerMarked = WriteMarks(&t->buyer, marks.buyer);
  report.supplierMarked = WriteMarks(&t->supplier, marks.supplier);
  report.buyerCurrentRow = marks.lastBuyer;
  report.supplierCurrentRow = marks.lastSupplier;
  report.buyerKeys = marks.buyerKeys;
  report.supplierKeys = marks.supplierKeys;
}

}  // namespace

// The table is assigned only after LoadSheetToGrid returns, so a read that fails leaves the table
// as it was.
bool LoadSheetSide(Context& ctx, WorkbookStore& store, const std::string& path, SheetGrid* table) {
  return ReadPageWorkbook(ctx, store, path, Gbk("Excel OLE server not found"),
                          [&](const WorkbookProgress& progress) { *table = LoadSheetToGrid(store, path, progress); });
}

// Duplicate header texts are all offered; an empty table offers nothing.
std::vector<std::string> PairChoices(const SheetGrid& table) {
  std::vector<std::string> out;
  if (table.rowCount() == 0) return out;
  for (int64_t c = 0; c < table.columnCount(); ++c)
    if (!table.at(0, c).empty()) out.push_back(table.at(0, c));
  return out;
}

namespace {

// The block index chooses the side and the mark state: 0 is buyer unmarked, 1 is buyer marked, 2
// is supplier marked and 3 is supplier unmarked, matching kResultSheetNames. For example, a buyer
// table with a header and five data rows, two of them marked, gives block 1 three rows and block 0
// four rows.
SheetGrid ResultBlock(size_t i, const SheetGrid& buyer, const SheetGrid& supplier, bool buyerHeader,
                      bool supplierHeader, const std::function<void()>& tick) {
  const std::string mark = Gbk("对方已有");
  const bool ofBuyer = i < 2, marked = i == 1 || i == 2;
  const SheetGrid& table = ofBuyer ? buyer : supplier;
  const bool header = ofBuyer ? buyerHeader : supplierHeader;
  const int64_t first = header ? 1 : 0, last = table.columnCount() - 1;
  // A row is marked when its last cell equals the mark text; a table with no columns has no marked
  // rows, so all its data rows go to the unmarked block.
  auto chosen = [&](int64_t r) { return (last >= 0 && table.at(r, last) == mark) == marked; };
  // Sized once from the rows chosen, then filled in place.
  int64_t rows = header && table.rowCount() > 0 ? 1 : 0;
  for (int64_t r = first; r < table.rowCount(); ++r) rows += chosen(r) ? 1 : 0;
  SheetGrid out(rows, table.columnCount());
  int64_t at = 0;
  auto copyRow = [&](int64_t r) {
    for (int64_t c = 0; c < table.columnCount(); ++c) out.at(at, c) = table.at(r, c);
    ++at;
  };
  // The header row is copied first, in both of that side's blocks, whenever the side has a header
  // and at least one row.
  if (header && table.rowCount() > 0) copyRow(0);
  for (int64_t r = first; r < table.rowCount(); ++r) {
    if (chosen(r)) copyRow(r);
    if (tick) tick();
  }
  return out;
}

// Builds all four blocks at once; WriteResult builds them one at a time instead.
std::vector<SheetGrid> Blocks(const SheetGrid& buyer, const SheetGrid& supplier, bool buyerHeader, bool supplierHeader,
                              const std::function<void()>& tick) {
  std::vector<SheetGrid> blocks;
  for (size_t i = 0; i < std::size(kResultSheetNames); ++i)
    blocks.push_back(ResultBlock(i, buyer, supplier, buyerHeader, supplierHeader, tick));
  return blocks;
}

}  // namespace

std::vector<SheetGrid> ResultBlocks(const SheetCheckTables& t, bool buyerHeader, bool supplierHeader) {
  return Blocks(t.buyer, t.supplier, buyerHeader, supplierHeader);
}

JobOutcome RunSheetCheck(Context& ctx, WorkbookStore& store, const SheetCheckSettings& s, SheetCheckTables* tables,
                         SheetCheckReport* report) {
  return RunSheetCheck(ctx, store, s, &tables->buyer, &tables->supplier, report);
}

JobOutcome RunSheetCheck(Context& ctx, WorkbookStore& store, const SheetCheckSettings& s, SheetGrid* buyer,
                         SheetGrid* supplier, SheetCheckReport* reportOut) {
  // Both RunSheetCheck overloads end here; `tables` stays alive until the run returns, as
  // MarkColumns holds a reference to it.
  const Tables tables{*buyer, *supplier};
  const Tables* t = &tables;
  SheetCheckReport report;
  ColumnIndexPairs columns;
  if (CheckRun(ctx, s, *t, &columns) == JobOutcome::Refused) {
    if (reportOut) *reportOut = report;
    return JobOutcome::Refused;
  }
  {
    BusyGuard busy(ctx.shell);
    ProgressScope progress(ctx.shell, 0);
    EventPump pump(ctx.shell);
    const WorkbookProgress saving = ScopeProgress(progress, pump);
    MarkColumns markColumns(*t);
    try {
      MarkTables(s, columns, t, report, progress, pump, markColumns);
      // Copied out after each stage, so if a workbook error is thrown later, the caller still has
      // the counts and the workbooks already written.
      if (reportOut) *reportOut = report;
      if (s.markSources) SaveMarkedSources(store, s, *t, report, saving);
      if (reportOut) *reportOut = report;
      if (!TrimBlanks(s.resultFile).empty()) WriteResult(store, s, *t, report, saving, pump);
      if (reportOut) *reportOut = report;
    } catch (const EJobStopped&) {
      markColumns.Drop();
      report.stopped = true;
      report.buyerCurrentRow = report.supplierCurrentRow = 1;
      if (reportOut) *reportOut = report;
      throw;
    }
  }
  ctx.shell.ShowResult(MessageStyle::Information, CompletionText(report));
  return JobOutcome::Done;
}

}  // namespace lumarin
