/*
 * Implements the workbook layer's in-memory pieces and the grid operations built on them.
 * SheetGrid keeps a row-major vector of texts. MemoryWorkbook keeps each sheet's cells sparse:
 * rows are appended in the order cells are set, marked unsorted when a row or column goes
 * backwards, and sorted and de-duplicated lazily by Sort the next time the sheet is read
 * (ReadCell, Rows, ForEachCell, MoveSheetInto). MemoryWorkbookStore keeps copies by path and can
 * refuse a path. LoadSheetToGrid, SaveGridToSheet and SaveGridToNewWorkbook talk only to
 * WorkbookStore and Workbook, except that a MemoryWorkbook is emptied straight into the grid.
 */
#include "sheet/workbook.h"

#include <algorithm>
#include <cctype>

#include "core/text.h"
#include "sheet/workbook_errors.h"

namespace lumarin {

// --- SheetGrid ---------------------------------------------------------------

SheetGrid::SheetGrid(int64_t rows, int64_t columns) { Resize(rows, columns); }

// Negative sizes become 0. When the column count stays the same, every kept cell is already at r *
// columns + c, so the vector is simply resized; for example, 3×2 to 5×2 grows it from 6 to 10
// cells.
void SheetGrid::Resize(int64_t rows, int64_t columns) {
  rows = std::max<int64_t>(rows, 0);
  columns = std::max<int64_t>(columns, 0);
  if (columns == columns_) {
    cells_.resize(static_cast<size_t>(rows * columns));
    rows_ = rows;
    return;
  }
  // Made whole at once, then each kept text moved into its place: a mark
  // column added to a large table moves every text it has, and nothing more.
  std::vector<std::string> cells(static_cast<size_t>(rows * columns));
  // With a new width, indices shift. For example, going from 2×3 to 2×4 moves cell (1, 2) from
  // index 5 to 6.
  const int64_t kept = std::min(columns, columns_);
  const int64_t keptRows = std::min(rows, rows_);
  for (int64_t r = 0; r < keptRows; ++r)
    for (int64_t c = 0; c < kept; ++c) cells[static_cast<size_t>(r * columns + c)] = std::move(at(r, c));
  cells_ = std::move(cells);
  rows_ = rows;
  columns_ = columns;
}

int64_t SheetGrid::AppendColumn() {
  Resize(rows_, columns_ + 1);
  // Returns the old column count. For example, a 3-column grid returns index 3.
  return columns_ - 1;
}

void SheetGrid::AppendRow(std::vector<std::string> cells) {
  // Only a grid with no rows and no columns takes its width from this row. For example, a first
  // row of 4 texts sets 4 columns; a later row of 6 is cut to 4, and a row of 2 gets 2 empty
  // texts.
  if (columns_ == 0 && rows_ == 0) columns_ = static_cast<int64_t>(cells.size());
  cells.resize(static_cast<size_t>(columns_));
  for (auto& c : cells) cells_.push_back(std::move(c));
  ++rows_;
}

// --- range references --------------------------------------------------------

std::string ColumnLetters(long long n) {
  std::string letters;
  // Bijective base 26 with no zero digit. Tracing 28: (27) % 26 = 1 gives 'B' and n becomes 27 /
  // 26 = 1; then 0 gives 'A', so the result is "AB". Any n <= 0 gives an empty text.
  while (n > 0) {
    long long rem = (n - 1) % 26;
    letters.insert(letters.begin(), static_cast<char>('A' + rem));
    n = (n - 1) / 26;
  }
  return letters;
}

std::string SheetRangeRef(long long row, long long columnCount) {
  // Checked here because ColumnLetters would silently give "" and produce "A1:5".
  if (columnCount < 1) throw EConvertError(Gbk("表格区域至少要有一列，列数") + ToDecimal(columnCount) + Gbk("不对。"));
  return "A1:" + ColumnLetters(columnCount) + ToDecimal(row);
}

std::string WorkbookFailureText(const std::string& gbkFeatureText, const EWorkbookError& e) {
  return gbkFeatureText + "\n" + e.what();
}

std::string RedirectNote(const SavedWorkbook& saved) {
  if (!saved.redirected) return {};
  return Gbk("\n工作簿已按.xlsx格式保存为“") + Utf8ToGbk(saved.path) + Gbk("”");
}

SaveTarget WorkbookSaveTarget(const std::string& requested) {
  size_t n = requested.size();
  if (n >= 4) {
    std::string tail = requested.substr(n - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char ch) { return std::tolower(ch); });
    // The tail is only compared in lower case; the name keeps its case and gets a lowercase x, so
    // "Book.XLS" becomes "Book.XLSx". A name ending in ".xlsx" has tail "xlsx" and is kept.
    if (tail == ".xls") return {requested + "x", true};
  }
  return {requested, false};
}

// --- MemoryWorkbook ----------------------------------------------------------

// Sheet names a workbook can take: 1 to 31 characters, none of : \ / ? * [ ],
// not starting or ending with an apostrophe.
bool IsGoodSheetName(const std::string& gbk) {
  if (gbk.empty() || gbk.front() == '\'' || gbk.back() == '\'') return false;
  if (gbk.find_first_of(":\\/?*[]") != std::string::npos) return false;
  // The length limit counts characters, not GBK bytes. Every UTF-8 byte that is not a continuation
  // byte (10xxxxxx) starts one character, so two Chinese characters, 4 GBK bytes and 6 UTF-8 bytes
  // long, count as 2.
  std::string utf8 = GbkToUtf8(gbk);
  size_t characters = 0;
  for (unsigned char ch : utf8)
    if ((ch & 0xC0) != 0x80) ++characters;
  return characters <= 31;
}

bool SameSheetName(const std::string& a, const std::string& b) {
  // Equal byte length is required first, so a case difference never changes length. A byte of 0x80
  // or more starts a two-byte GBK character, and both of its bytes must match exactly.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 0x80 || y >= 0x80) {
      if (x != y) return false;
      if (i + 1 < a.size() && a[i + 1] != b[i + 1]) return false;
      ++i;  // a GBK character's trail byte is compared whole, never folded
      continue;
    }
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// A new workbook has exactly one sheet and active_ 0, which NewWorkbook and SaveGridToSheet rely
// on when they use sheet 0.
MemoryWorkbook::MemoryWorkbook() { AddSheet("Sheet1"); }

void MemoryWorkbook::RemoveAllSheets() {
  // The format codes are kept; a reader must add a sheet before using any sheet index.
  sheets_.clear();
  active_ = 0;
  cellCount_ = 0;
}

int MemoryWorkbook::AddSheet(const std::string& name) {
  // Duplicate and invalid names are accepted here; only FindOrAddSheet and RenameSheet check
  // names.
  sheets_.push_back(Sheet{name, {}, {}});
  return static_cast<int>(sheets_.size()) - 1;
}

void MemoryWorkbook::SetActiveSheet(int sheet) {
  // An index outside the sheets is ignored, and the active sheet stays as it was.
  if (sheet >= 0 && sheet < SheetCount()) active_ = sheet;
}

SheetRange MemoryWorkbook::ReadUsedRange(int sheet) const { return sheets_.at(sheet).used; }

std::string MemoryWorkbook::ReadCell(int sheet, int64_t row, int64_t column) const {
  // sheets_.at throws for a bad index. Sort runs even in this const method, since sheets_ is
  // mutable, because the binary searches below need rows and cells in order.
  Sheet& s = sheets_.at(sheet);
  Sort(s);
  auto r = std::lower_bound(s.rows.begin(), s.rows.end(), row, [](const Row& x, int64_t n) { return x.number < n; });
  if (r == s.rows.end() || r->number != row) return {};
  auto c =
      std::lower_bound(r->cells.begin(), r->cells.end(), column, [](const Cell& x, int64_t n) { return x.column < n; });
  if (c == r->cells.end() || c->column != column) return {};
  return std::string(TrimControls(c->text));
}

int MemoryWorkbook::FindOrAddSheet(const std::string& name) {
  for (int i = 0; i < SheetCount(); ++i)
    if (sheets_[i].name == name) return i;
  // A workbook tells sheet names apart without regard to the case of
  // letters, so "sheet1" is the sheet "Sheet1" and never a second one.
  for (int i = 0; i < SheetCount(); ++i)
    if (SameSheetName(sheets_[i].name, name)) return i;
  // Only a name that matches no sheet is validated, so an existing sheet with an odd name from a
  // file can still be found.
  if (!IsGoodSheetName(name)) throw BadSheetNameError(name);
  return AddSheet(name);
}

void MemoryWorkbook::RenameSheet(int sheet, const std::string& name) {
  Sheet& s = sheets_.at(sheet);
  for (int i = 0; i < SheetCount(); ++i)
    if (i != sheet && SameSheetName(sheets_[i].name, name)) throw BadSheetNameError(name);
  if (!IsGoodSheetName(name)) throw BadSheetNameError(name);
  s.name = name;
}

void MemoryWorkbook::SetCell(int sheet, int64_t row, int64_t column, std::string text) {
  Cell cell;
  cell.text = std::move(text);
  // The column is narrowed to int32_t, which is why SetCell requires column <= INT32_MAX.
  cell.column = static_cast<int32_t>(column);
  PutCell(sheet, row, std::move(cell));
}

void MemoryWorkbook::SetValueCell(int sheet, int64_t row, int64_t column, std::string text, CellKind kind,
                                  double number, const std::string& format) {
  Cell cell;
  cell.text = std::move(text);
  cell.column = static_cast<int32_t>(column);
  cell.kind = kind;
  cell.number = number;
  // Only Number and Date cells keep a format; Text and Bool cells always use 0 (General).
  cell.format = kind == CellKind::Number || kind == CellKind::Date ? FormatIndex(format) : 0;
  PutCell(sheet, row, std::move(cell));
}

uint16_t MemoryWorkbook::FormatIndex(const std::string& code) {
  // Index 0 is the General entry formats_ starts with, so the first new code gets 1. Codes are
  // de-duplicated through formatIndex_.
  if (code.empty()) return 0;
  auto found = formatIndex_.find(code);
  if (found != formatIndex_.end()) return found->second;
  // A workbook has a few hundred formats at most; past what the index
  // holds a format is dropped (the value stays).
  if (formats_.size() > UINT16_MAX) return 0;
  const auto index = static_cast<uint16_t>(formats_.size());
  formats_.push_back(code);
  formatIndex_.emplace(code, index);
  return index;
}

void MemoryWorkbook::PutCell(int sheet, int64_t row, Cell cell) {
  Sheet& s = sheets_.at(sheet);
  const int64_t column = cell.column;
  // A row is reused only when it is the last one appended. Returning to row 2 after row 3 appends
  // a second Row 2, which Sort merges later.
  if (s.rows.empty() || s.rows.back().number != row) {
    if (!s.rows.empty() && s.rows.back().number > row) s.sorted = false;
    // Rows of a sheet are mostly alike: a row takes room for as many cells
    // as the last one had, at once.
    const size_t width = s.rows.empty() ? 0 : s.rows.back().cells.size();
    s.rows.push_back(Row{row, {}});
    s.rows.back().cells.reserve(width);
  }
  auto& cells = s.rows.back().cells;
  // Setting the last cell again replaces it without counting. An earlier duplicate is appended and
  // counted, and Sort removes it and corrects cellCount_.
  if (!cells.empty() && cells.back().column == column) {
    cells.back() = std::move(cell);
  } else {
    if (!cells.empty() && cells.back().column > column) s.sorted = false;
    cells.push_back(std::move(cell));
    ++cellCount_;
  }
  // Every set cell widens the range, even one with empty text; only ClearSheet and MoveSheetInto
  // reset it.
  if (s.used.empty()) {
    s.used = SheetRange{row, column, row, column};
  } else {
    s.used.firstRow = std::min(s.used.firstRow, row);
    s.used.lastRow = std::max(s.used.lastRow, row);
    s.used.firstColumn = std::min(s.used.firstColumn, column);
    s.used.lastColumn = std::max(s.used.lastColumn, column);
  }
}

void MemoryWorkbook::Sort(Sheet& s) const {
  if (s.sorted) return;
  auto byNumber = [](const Row& a, const Row& b) { return a.number < b.number; };
  // A stable sort keeps cells of equal row, and later equal column, in the order they were set, so
  // the last text set wins. For example, (2, B) = "x", then row 3, then (2, B) = "y" merges into
  // row 2 as [x, y], keeps "y", and lowers the count from 2 to 1.
  std::stable_sort(s.rows.begin(), s.rows.end(), byNumber);
  std::vector<Row> merged;
  for (Row& r : s.rows) {
    if (!merged.empty() && merged.back().number == r.number) {
      for (auto& cell : r.cells) merged.back().cells.push_back(std::move(cell));
    } else {
      merged.push_back(std::move(r));
    }
  }
  for (Row& r : merged) {
    // The merged row's cells are taken off the count and only the unique ones added back, so
    // duplicates leave cellCount_ here.
    cellCount_ -= static_cast<int64_t>(r.cells.size());
    std::stable_sort(r.cells.begin(), r.cells.end(), [](const Cell& a, const Cell& b) { return a.column < b.column; });
    std::vector<Cell> unique;
    for (auto& cell : r.cells) {
      if (!unique.empty() && unique.back().column == cell.column)
        unique.back() = std::move(cell);  // the cell set last
      else
        unique.push_back(std::move(cell));
    }
    r.cells = std::move(unique);
    cellCount_ += static_cast<int64_t>(r.cells.size());
  }
  s.rows = std::move(merged);
  s.sorted = true;
}

void MemoryWorkbook::WriteBlock(int sheet, const SheetGrid& block) {
  // Called only so that a bad index throws before anything is written, even for an empty block.
  sheets_.at(sheet);
  for (int64_t r = 0; r < block.rowCount(); ++r)
    for (int64_t c = 0; c < block.columnCount(); ++c) SetCell(sheet, r + 1, c + 1, block.at(r, c));
}

void MemoryWorkbook::WriteBlock(int sheet, SheetGrid&& block) {
  sheets_.at(sheet);
  for (int64_t r = 0; r < block.rowCount(); ++r)
    for (int64_t c = 0; c < block.columnCount(); ++c) SetCell(sheet, r + 1, c + 1, std::move(block.at(r, c)));
}

void MemoryWorkbook::ClearSheet(int sheet) {
  Sheet& s = sheets_.at(sheet);
  // Formats stay recorded in formats_, and the cleared sheet counts as sorted.
  for (const Row& r : s.rows) cellCount_ -= static_cast<int64_t>(r.cells.size());
  s.rows.clear();
  s.used = SheetRange{};
  s.sorted = true;
}

void MemoryWorkbook::ForEachCell(int sheet, const std::function<void(int64_t, int64_t, const std::string&)>& f) const {
  for (const Row& r : Rows(sheet))
    for (const Cell& c : r.cells) f(r.number, c.column, c.text);
}

void MemoryWorkbook::ForEachCellValue(int sheet,
                                      const std::function<void(int64_t, int64_t, const CellValue&)>& f) const {
  for (const Row& r : Rows(sheet))
    for (const Cell& c : r.cells) f(r.number, c.column, CellValue{c.text, c.kind, c.number, formats_[c.format]});
}

const std::vector<MemoryWorkbook::Row>& MemoryWorkbook::Rows(int sheet) const {
  Sheet& s = sheets_.at(sheet);
  // The returned reference points into the sheet, so it is valid only until that sheet is changed
  // again.
  Sort(s);
  return s.rows;
}

void MemoryWorkbook::MoveSheetInto(int sheet, const SheetRange& range, SheetGrid* grid,
                                   const std::function<void(int64_t)>& rowDone) {
  Sheet& s = sheets_.at(sheet);
  Sort(s);
  int64_t passed = 0;
  for (Row& r : s.rows) {
    const int64_t gr = r.number - range.firstRow;
    // rowDone reports grid rows 1 to rowCount exactly once, in order, including rows with no
    // cells. For example, with 5 grid rows and sheet rows at grid rows 0 and 3, it reports 1, 2
    // and 3 on reaching the second, then 4 and 5 after the loop.
    if (rowDone)
      for (; passed < std::min(gr, grid->rowCount()); ++passed) rowDone(passed + 1);
    if (gr >= 0 && gr < grid->rowCount()) {
      for (Cell& c : r.cells) {
        const int64_t gc = c.column - range.firstColumn;
        if (gc < 0 || gc >= grid->columnCount()) continue;
        const std::string_view trimmed = TrimControls(c.text);
        std::string& to = grid->at(gr, gc);
        // Text that needs no trimming is moved; otherwise the trimmed part is copied.
        if (trimmed.size() == c.text.size())
          to = std::move(c.text);
        else
          to.assign(trimmed);
      }
    }
  }
  if (rowDone)
    for (; passed < grid->rowCount(); ++passed) rowDone(passed + 1);
  // The rows go all at once: freed row by row among the grid's texts, they
  // would leave the heap in pieces too small for what comes next.
  for (const Row& r : s.rows) cellCount_ -= static_cast<int64_t>(r.cells.size());
  // Swapping with an empty vector also releases the capacity, which clear() would keep. Cells
  // outside the range are dropped with the rest.
  std::vector<Row>().swap(s.rows);
  s.used = SheetRange{};
}

// --- MemoryWorkbookStore -----------------------------------------------------

std::unique_ptr<Workbook> MemoryWorkbookStore::OpenWorkbook(const std::string& path, const WorkbookProgress&) {
  // A refusal takes precedence over a stored workbook, and the progress callback is never called.
  auto refused = refused_.find(path);
  if (refused != refused_.end()) throw WorkbookErrorFor(refused->second, path);
  auto found = books_.find(path);
  if (found == books_.end()) throw WorkbookErrorFor(WorkbookFailure::Missing, path);
  // A copy is handed out, so changes reach the store only through SaveWorkbook.
  return std::make_unique<MemoryWorkbook>(found->second);
}

std::unique_ptr<Workbook> MemoryWorkbookStore::NewWorkbook() { return std::make_unique<MemoryWorkbook>(); }

bool MemoryWorkbookStore::Exists(const std::string& path) const {
  // A refused path counts as existing even with no workbook stored, just as a damaged file on disk
  // exists.
  return books_.count(path) != 0 || refused_.count(path) != 0;
}

void MemoryWorkbookStore::SaveWorkbook(const Workbook& book, const std::string& path, const WorkbookProgress&) {
  auto refused = refused_.find(path);
  if (refused != refused_.end()) throw WorkbookErrorFor(refused->second, path);
  // The reference dynamic_cast throws std::bad_cast for any book that is not a MemoryWorkbook. A
  // refused path throws before anything is stored.
  books_[path] = dynamic_cast<const MemoryWorkbook&>(book);
}

// Put bypasses any refusal set for the path.
void MemoryWorkbookStore::Put(const std::string& path, const MemoryWorkbook& book) { books_[path] = book; }

void MemoryWorkbookStore::Refuse(const std::string& path, WorkbookFailure reason) { refused_[path] = reason; }

const MemoryWorkbook* MemoryWorkbookStore::Find(const std::string& path) const {
  auto found = books_.find(path);
  return found == books_.end() ? nullptr : &found->second;
}

// --- grid operations ---------------------------------------------------------

SheetGrid LoadSheetToGrid(WorkbookStore& store, const std::string& path, const WorkbookProgress& progress) {
  std::unique_ptr<Workbook> book = store.OpenWorkbook(path, progress);
  int sheet = book->ActiveSheet();
  SheetRange used = book->ReadUsedRange(sheet);
  // A sheet whose used range was stretched by a formatted cell far away
  // would make a grid of billions of empty cells.
  if (used.rowCount() * used.columnCount() > kMaxGridCells)
    throw WorkbookErrorFor(WorkbookFailure::TooLarge, path,
                           Gbk("工作表的使用区域") + ColumnLetters(used.firstColumn) + ToDecimal(used.firstRow) + ":" +
                               ColumnLetters(used.lastColumn) + ToDecimal(used.lastRow) + Gbk("超过") +
                               ToDecimal(kMaxGridCells) + Gbk("个单元格"));
  // Every grid cell starts empty, so any cell the sheet lacks stays empty.
  SheetGrid grid(used.rowCount(), used.columnCount());
  // A workbook held in memory gives its cells up in one pass, row by row,
  // instead of being asked for each cell of the range.
  if (auto* memory = dynamic_cast<MemoryWorkbook*>(book.get())) {
    // Only the opened workbook's sheet is emptied, and that workbook is dropped on return.
    const int64_t rows = grid.rowCount();
    memory->MoveSheetInto(sheet, used, &grid, [&](int64_t done) {
      if (progress && done % 1024 == 0) progress(done, rows);
    });
    return grid;
  }
  // For example, with 2500 rows the progress callback is told 1024 and 2048 only; a final partial
  // block is not reported.
  for (int64_t r = 0; r < grid.rowCount(); ++r) {
    for (int64_t c = 0; c < grid.columnCount(); ++c)
      grid.at(r, c) = book->ReadCell(sheet, used.firstRow + r, used.firstColumn + c);
    if (progress && (r + 1) % 1024 == 0) progress(r + 1, grid.rowCount());  // the rows taken into the grid
  }
  return grid;
}

namespace {

// The target of a save, refusing to replace an existing file silently when
// the name was changed from .xls to .xlsx.
SaveTarget CheckedTarget(WorkbookStore& store, const std::string& path, const GridSaveOptions& options) {
  // Only a redirected target is checked. A path kept as asked is written over in the usual way.
  SaveTarget target = WorkbookSaveTarget(path);
  if (target.redirected && !options.replaceRedirectedTarget && store.Exists(target.path))
    throw WorkbookErrorFor(WorkbookFailure::TargetExists, target.path);
  return target;
}

}  // namespace

SavedWorkbook SaveGridToSheet(WorkbookStore& store, const SheetGrid& grid, const std::string& path,
                              const std::string& sheetName, const GridSaveOptions& options) {
  // The target check comes first, so a refused redirect opens and changes nothing.
  SaveTarget target = CheckedTarget(store, path, options);
  // A file that is there but cannot be opened is never replaced by a new
  // workbook: its other sheets would be lost.
  std::unique_ptr<Workbook> book;
  int sheet = 0;
  // Existence is tested on the requested path: an .xls is read from there while target.path gets
  // the .xlsx. An open that throws reaches the caller, so an unreadable file is never replaced by
  // a new workbook.
  if (store.Exists(path)) {
    book = store.OpenWorkbook(path, options.progress);
    sheet = book->FindOrAddSheet(sheetName);
  } else {
    book = store.NewWorkbook();
    // RenameSheet validates the name, so a bad sheetName throws before anything is saved.
    book->RenameSheet(0, sheetName);
  }
  // Clearing first makes the sheet hold exactly the grid.
  book->ClearSheet(sheet);
  book->WriteBlock(sheet, grid);
  store.SaveWorkbook(*book, target.path, options.progress);
  return {target.path, target.redirected};
}

SavedWorkbook SaveGridToNewWorkbook(WorkbookStore& store, const SheetGrid& grid, const std::string& path,
                                    const GridSaveOptions& options) {
  SaveTarget target = CheckedTarget(store, path, options);
  std::unique_ptr<Workbook> book = store.NewWorkbook();
  // Sheet 0 of a new workbook is empty and keeps the name "Sheet1", so nothing is cleared or
  // renamed.
  book->WriteBlock(0, grid);
  store.SaveWorkbook(*book, target.path, options.progress);
  return {target.path, target.redirected};
}

SavedWorkbook SaveGridToNewWorkbook(WorkbookStore& store, SheetGrid&& grid, const std::string& path,
                                    const GridSaveOptions& options) {
  SaveTarget target = CheckedTarget(store, path, options);
  std::unique_ptr<Workbook> book = store.NewWorkbook();
  // Moving the texts avoids a second copy of a large grid.
  book->WriteBlock(0, std::move(grid));
  store.SaveWorkbook(*book, target.path, options.progress);
  return {target.path, target.redirected};
}

}  // namespace lumarin
