// Workbooks: the spreadsheet operations the features rely on.
//
// A workbook is a list of named sheets whose cells hold text. Everything that
// crosses this interface is GBK, like the rest of the program: file formats
// speak UTF-8 (or a BIFF5 code page), and the conversion happens inside the
// layer with the project's one conversion (core/text.h). A character GBK
// cannot hold becomes '?' — the same replacement everywhere.
//
// There are two halves:
//   - `Workbook`: the cells of an open workbook (used range, a cell as
//     trimmed text, find or add a sheet by name, write a block from A1).
//   - `WorkbookStore`: where workbooks come from and go to — open one by
//     path, start a new one, save one under a path. `FileWorkbookStore`
//     (sheet/workbook_files.h) reads .xlsx and .xls and writes .xlsx;
//     `MemoryWorkbookStore` below keeps workbooks by path in memory, for the
//     engines' tests, and can be told to refuse a path with a given reason.
// The grid operations `LoadSheetToGrid`, `SaveGridToSheet` and
// `SaveGridToNewWorkbook` are built on the two and are what most features
// call.
//
// Rows and columns of a sheet are numbered from 1 (row 1 is the sheet's first
// row, column 1 its column A); a `SheetGrid` is numbered from 0.
//
// Failures are `EWorkbookError` (a LumarinError): the message names the file
// and the reason; `reason()` tells the reason apart. A feature puts its own
// failure text in front with `WorkbookFailureText` ("Excel无法启动！" and its
// family).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"

namespace lumarin {

// A rectangle of cell texts (GBK), rows × columns, numbered from 0. Cells
// outside the rectangle do not exist; every cell inside is an empty text
// until set. This is the grid the pages show and the block `WriteBlock`
// writes.
class SheetGrid {
 public:
  SheetGrid() = default;
  SheetGrid(int64_t rows, int64_t columns);

  int64_t rowCount() const { return rows_; }
  int64_t columnCount() const { return columns_; }
  bool empty() const { return rows_ == 0 || columns_ == 0; }

  // REQUIRES: 0 <= row < rowCount(), 0 <= column < columnCount().
  const std::string& at(int64_t row, int64_t column) const { return cells_[row * columns_ + column]; }
  std::string& at(int64_t row, int64_t column) { return cells_[row * columns_ + column]; }

  // Changes the size; cells inside both the old and the new size keep their
  // text, new cells are empty.
  void Resize(int64_t rows, int64_t columns);
  // Appends one column of empty cells and returns its index.
  int64_t AppendColumn();
  // Appends one row; `cells` is cut or padded to columnCount(). When the grid
  // has no columns yet, the first row sets their number.
  void AppendRow(std::vector<std::string> cells);

 private:
  int64_t rows_ = 0, columns_ = 0;
  std::vector<std::string> cells_;
};

// A block of cells by its first and last row and column (1-based, inclusive),
// as a sheet's used range is given. An empty sheet has an empty range.
struct SheetRange {
  int64_t firstRow = 1, firstColumn = 1, lastRow = 0, lastColumn = 0;

  bool empty() const { return lastRow < firstRow || lastColumn < firstColumn; }
  int64_t rowCount() const { return empty() ? 0 : lastRow - firstRow + 1; }
  int64_t columnCount() const { return empty() ? 0 : lastColumn - firstColumn + 1; }
};

// The cells of one open workbook. Reading is by sheet index (0-based, in the
// workbook's tab order) and by 1-based row and column.
class Workbook {
 public:
  virtual ~Workbook() = default;

  virtual int SheetCount() const = 0;
  // REQUIRES: 0 <= sheet < SheetCount().
  virtual std::string SheetName(int sheet) const = 0;
  // The sheet the workbook opens on (its selected tab; 0 for a new workbook
  // and for an .xls, whose selected tab is not read).
  virtual int ActiveSheet() const = 0;

  // The bounding block of every cell the sheet records, values and empty
  // formatted cells alike (as a spreadsheet program counts its used range).
  // A sheet with one cell gives that cell's own address.
  virtual SheetRange ReadUsedRange(int sheet) const = 0;

  // The cell's value as text with blanks and control characters (bytes up
  // to 0x20) trimmed at both ends: numbers in
  // plain decimal form (25, 12.5, 9787500637721 — never with an exponent or
  // a trailing ".0"), dates as described in sheet/workbook_files.h, TRUE or
  // FALSE for booleans, and an empty text for empty cells, error cells and
  // any cell outside the used range.
  virtual std::string ReadCell(int sheet, int64_t row, int64_t column) const = 0;

  // The index of the sheet named exactly `name` (byte for byte); when there
  // is none, a new empty sheet of that name is added after the last one.
  // Throws EWorkbookError (reason BadSheetName) for a name a workbook cannot
  // take: empty, longer than 31 characters, or with one of : \ / ? * [ ].
  virtual int FindOrAddSheet(const std::string& name) = 0;

  // Gives the sheet a new name, checked as FindOrAddSheet checks it; a name
  // another sheet has is refused too (BadSheetName).
  virtual void RenameSheet(int sheet, const std::string& name) = 0;

  // Writes the block's cells into the sheet from A1 on (block cell (r, c) to
  // row r + 1, column c + 1). Cells outside the block are not touched; an
  // empty text empties its cell.
  virtual void WriteBlock(int sheet, const SheetGrid& block) = 0;
  // The same for a block that is not needed afterwards: its texts may be
  // moved into the workbook instead of copied.
  virtual void WriteBlock(int sheet, SheetGrid&& block) { WriteBlock(sheet, static_cast<const SheetGrid&>(block)); }

  // Empties every cell of the sheet (the sheet itself stays; in a workbook
  // changed in place, cells keep their formats). A sheet that is written
  // whole is cleared first, so that rows from an earlier, longer run do not
  // stay under the new ones.
  virtual void ClearSheet(int sheet) = 0;
};

// Why a workbook could not be opened, read or written.
enum class WorkbookFailure {
  Missing,       // no file at the path
  NotAWorkbook,  // the file is something else (a record file, an HTML page, a zip of other things)
  Damaged,       // a workbook whose contents cannot be read (broken zip, broken XML, cut short)
  TooLarge,      // past one of the limits of WorkbookLimits
  Locked,        // the file or its folder refuses access (permissions, locked by another program)
  WriteFailed,   // the file could not be written (disk full, folder missing, ...)
  TargetExists,  // an .xlsx written beside an .xls would replace an existing file
  BadSheetName,  // a sheet name a workbook cannot take
};

// A workbook that could not be opened, read or written. what() (GBK) names
// the file and says why, ready for the user.
class EWorkbookError : public LumarinError {
 public:
  EWorkbookError(WorkbookFailure reason, const std::string& gbkMessage) : LumarinError(gbkMessage), reason_(reason) {}
  WorkbookFailure reason() const { return reason_; }

 private:
  WorkbookFailure reason_;
};

// A feature's failure text with the reason on the next line:
// ("Excel无法启动！", e) -> "Excel无法启动！\n" + e.what(). GBK in and out.
std::string WorkbookFailureText(const std::string& gbkFeatureText, const EWorkbookError& e);

// Told how far a long workbook job has come (rows read or written of a
// total). May be empty.
using WorkbookProgress = std::function<void(int64_t done, int64_t total)>;

// Where workbooks come from and go to.
class WorkbookStore {
 public:
  virtual ~WorkbookStore() = default;

  // Opens the workbook at `path` (the operating system's file name) with all
  // its sheets' cells. Throws EWorkbookError naming the path and the reason.
  virtual std::unique_ptr<Workbook> OpenWorkbook(const std::string& path, const WorkbookProgress& progress = {}) = 0;

  // A new workbook with one empty sheet named "Sheet1".
  virtual std::unique_ptr<Workbook> NewWorkbook() = 0;

  // True when something exists at the path (a file the store could open or
  // refuse to open).
  virtual bool Exists(const std::string& path) const = 0;

  // Writes the workbook to `path`, replacing what was there only when the
  // new file is complete; a workbook opened from a file keeps what the job
  // did not change. Throws EWorkbookError (WriteFailed, Locked).
  // REQUIRES: `book` came from this store.
  virtual void SaveWorkbook(const Workbook& book, const std::string& path, const WorkbookProgress& progress = {}) = 0;
};

// Where a workbook asked to be saved under `requested` is written: Lumarin
// writes .xlsx only, so a name ending in ".xls" (any letter case) becomes
// the same name ending in ".xlsx"; any other name is kept.
struct SaveTarget {
  std::string path;         // where the workbook goes
  bool redirected = false;  // path differs from what was asked for
};
SaveTarget WorkbookSaveTarget(const std::string& requested);

// What a grid save did, for the completion message.
struct SavedWorkbook {
  std::string path;         // the file written
  bool redirected = false;  // written as .xlsx beside the .xls that was named
};

// For a completion message: where a redirected workbook went, as a line
// of its own ("\n工作簿已按.xlsx格式保存为“path”"); empty when the workbook
// went where it was asked to. GBK.
std::string RedirectNote(const SavedWorkbook& saved);

// Options of the grid saves.
struct GridSaveOptions {
  // When the workbook is redirected to an .xlsx name (see WorkbookSaveTarget)
  // and a file of that name exists: false refuses with TargetExists (the
  // command line), true replaces it (the window, after asking the user).
  bool replaceRedirectedTarget = false;
  WorkbookProgress progress;
};

// Reads the active sheet's used range of the workbook at `path` into a grid:
// its first row to grid row 0, its first column to grid column 0; empty and
// error cells stay empty. An empty sheet gives an empty grid. The file is
// not changed. Throws EWorkbookError; TooLarge when the used range spans
// more than kMaxGridCells cells.
constexpr int64_t kMaxGridCells = 20'000'000;
SheetGrid LoadSheetToGrid(WorkbookStore& store, const std::string& path, const WorkbookProgress& progress = {});

// Writes the grid into the sheet named `sheetName` of the workbook at `path`,
// from A1, after clearing that sheet; every other sheet keeps its cells.
// When nothing exists at `path`, a new workbook is made. A file that exists
// but cannot be opened is never replaced: the EWorkbookError of the open
// reaches the caller. A path ending in ".xls" is read as it is and the whole
// workbook is written as .xlsx beside it (see GridSaveOptions); the .xls
// itself is never changed.
SavedWorkbook SaveGridToSheet(WorkbookStore& store, const SheetGrid& grid, const std::string& path,
                              const std::string& sheetName, const GridSaveOptions& options = {});

// Writes the grid from A1 into the first sheet of a new workbook saved under
// `path` (as .xlsx beside it when `path` ends in ".xls", see
// GridSaveOptions). An existing file at the path written is replaced.
SavedWorkbook SaveGridToNewWorkbook(WorkbookStore& store, const SheetGrid& grid, const std::string& path,
                                    const GridSaveOptions& options = {});
// The same for a grid not needed afterwards: its texts are moved into the
// workbook, not copied.
SavedWorkbook SaveGridToNewWorkbook(WorkbookStore& store, SheetGrid&& grid, const std::string& path,
                                    const GridSaveOptions& options = {});

// A range reference from cell A1 to `row` in the last of `columnCount`
// columns: (10, 3) -> "A1:C10", (5, 27) -> "A1:AA5", (5, 52) -> "A1:AZ5".
// Column letters continue past ZZ the way spreadsheets name them
// (703 -> "AAA"). REQUIRES: columnCount >= 1; throws EConvertError otherwise.
std::string SheetRangeRef(long long row, long long columnCount);

// The letters of a 1-based column number: 1 -> "A", 26 -> "Z", 27 -> "AA".
// REQUIRES: column >= 1.
std::string ColumnLetters(long long column);

// What a recorded cell holds beside its text. The readers record it so that
// a workbook written out whole again (an .xls saved as .xlsx) keeps numbers,
// dates and booleans as such; every cell a job writes is text.
enum class CellKind : uint8_t { Text, Number, Date, Bool };

// One recorded cell as the writers see it.
struct CellValue {
  const std::string& text;    // the text ReadCell gives, before trimming (GBK)
  CellKind kind;              // Text for every cell written through Workbook
  double number;              // Number: the value; Date: the serial day in the 1900 date system; Bool: 1 or 0
  const std::string& format;  // Number, Date: the number format code (UTF-8); empty for General
};

// The workbook model kept entirely in memory. It is what FileWorkbookStore
// reads files into and writes files from, and what MemoryWorkbookStore hands
// out. Cells are kept per row, sparse, so a sheet with a few far-away cells
// costs only those cells.
class MemoryWorkbook : public Workbook {
 public:
  MemoryWorkbook();  // one empty sheet "Sheet1"

  int SheetCount() const override { return static_cast<int>(sheets_.size()); }
  std::string SheetName(int sheet) const override { return sheets_.at(sheet).name; }
  int ActiveSheet() const override { return active_; }
  SheetRange ReadUsedRange(int sheet) const override;
  std::string ReadCell(int sheet, int64_t row, int64_t column) const override;
  int FindOrAddSheet(const std::string& name) override;
  void RenameSheet(int sheet, const std::string& name) override;
  void WriteBlock(int sheet, const SheetGrid& block) override;
  void WriteBlock(int sheet, SheetGrid&& block) override;
  void ClearSheet(int sheet) override;

  // For the readers: start over with no sheets, add sheets, set cells.
  void RemoveAllSheets();
  // Adds a sheet without checking its name (files may hold names the
  // window would refuse) and returns its index.
  int AddSheet(const std::string& name);
  void SetActiveSheet(int sheet);
  // Sets one cell's text as it stands (GBK, not trimmed). An empty text
  // still extends the used range, as a formatted empty cell does.
  // REQUIRES: row >= 1, 1 <= column <= INT32_MAX.
  void SetCell(int sheet, int64_t row, int64_t column, std::string text);
  // Sets a cell read from a file with its kind, value and number format
  // (UTF-8, empty for General); `text` is what ReadCell gives for it.
  void SetValueCell(int sheet, int64_t row, int64_t column, std::string text, CellKind kind, double number,
                    const std::string& format = {});
  // The number of cells the workbook records, over all sheets (a cell set
  // again out of order counts twice until its sheet is next read).
  int64_t CellCount() const { return cellCount_; }

  // Every recorded cell of a sheet in row order, then column order: for the
  // writers.
  void ForEachCell(int sheet, const std::function<void(int64_t row, int64_t column, const std::string& text)>& f) const;
  void ForEachCellValue(int sheet, const std::function<void(int64_t row, int64_t column, const CellValue&)>& f) const;

  // The recorded cells, for the writers that walk a sheet alongside a file.
  struct Cell {
    std::string text;
    double number = 0;
    int32_t column = 0;
    uint16_t format = 0;  // index into the workbook's format codes; 0 is General
    CellKind kind = CellKind::Text;
  };
  struct Row {
    int64_t number;
    std::vector<Cell> cells;  // by column once sorted
  };
  // The sheet's rows in order, each with its cells in column order.
  const std::vector<Row>& Rows(int sheet) const;
  // Moves the sheet's cells, each as ReadCell gives it, into `grid` (cell
  // (row, column) of the sheet to grid cell (row - range.firstRow, column -
  // range.firstColumn); cells outside the grid are left out), row by row in
  // one pass; the sheet is empty afterwards.
  // `rowDone` is told of each grid row passed.
  void MoveSheetInto(int sheet, const SheetRange& range, SheetGrid* grid,
                     const std::function<void(int64_t gridRowsDone)>& rowDone = {});
  const std::string& FormatCode(uint16_t format) const { return formats_.at(format); }

 private:
  void PutCell(int sheet, int64_t row, Cell cell);
  uint16_t FormatIndex(const std::string& code);
  // Cells set in row and column order are appended; cells set out of order
  // are appended too and the sheet is sorted (the last text of a cell
  // winning) when it is next read, so that a file listing its rows
  // backwards costs a sort, not a quadratic run of insertions.
  struct Sheet {
    std::string name;
    std::vector<Row> rows;  // by number once sorted
    SheetRange used;
    bool sorted = true;
  };
  void Sort(Sheet& s) const;
  mutable std::vector<Sheet> sheets_;
  int active_ = 0;
  mutable int64_t cellCount_ = 0;
  std::vector<std::string> formats_{std::string()};  // number format codes; [0] is General
  std::map<std::string, uint16_t> formatIndex_;
};

// Workbooks kept by path in memory, for the engines' tests. Saving stores a
// copy; opening hands out a copy; a path can be made to fail.
class MemoryWorkbookStore : public WorkbookStore {
 public:
  std::unique_ptr<Workbook> OpenWorkbook(const std::string& path, const WorkbookProgress& progress = {}) override;
  std::unique_ptr<Workbook> NewWorkbook() override;
  bool Exists(const std::string& path) const override;
  void SaveWorkbook(const Workbook& book, const std::string& path, const WorkbookProgress& progress = {}) override;

  // Puts a workbook at the path (as a file another program wrote).
  void Put(const std::string& path, const MemoryWorkbook& book);
  // From now on, opening or saving the path fails with this reason (the
  // file is there but damaged, locked, ...).
  void Refuse(const std::string& path, WorkbookFailure reason);
  // The workbook stored at the path, or nullptr.
  const MemoryWorkbook* Find(const std::string& path) const;

 private:
  std::map<std::string, MemoryWorkbook> books_;
  std::map<std::string, WorkbookFailure> refused_;
};

}  // namespace lumarin
