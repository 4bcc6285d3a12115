// "利用双方EXCEL文件自动匹配查重": the buyer's and the supplier's spreadsheets
// matched on paired columns.
//
// The two tables are the page's state: each is the used range of a
// workbook's active sheet (row 0 the sheet's first row), kept until a file is
// opened again for that side. A run appends a mark column ("标记" in row 0)
// to both tables, puts "对方已有" into the mark cell of every data row that
// the other table also has, and then writes the marked tables back into
// their workbooks (sheet "加了标记之后的表") and/or the four partitions into a
// result workbook. The marks are those of comparing every buyer row with
// every supplier row (features/sheet_match.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/job.h"
#include "features/sheet_match.h"
#include "sheet/workbook.h"

namespace lumarin {

// The sheets of the result workbook, in the order they are written.
inline constexpr const char* kResultSheetNames[4] = {"采购方有供应方没有", "双方都有（采购方）", "双方都有（供应方）",
                                                     "采购方没有供应方有"};
// The sheet a source workbook gets when its marks are saved into it.
inline constexpr const char* kMarkedSheetName = "加了标记之后的表";

struct SheetCheckTables {
  SheetGrid buyer;     // "指定采购方EXCEL文件:"
  SheetGrid supplier;  // "指定供应方EXCEL文件:"
};

struct SheetCheckSettings {
  std::string buyerFile;       // the workbook the buyer table came from
  std::string supplierFile;    // the workbook the supplier table came from
  bool buyerHeader = true;     // "第一行包含字段名称" (buyer)
  bool supplierHeader = true;  // "第一行包含字段名称" (supplier)
  std::vector<ColumnPair> pairs;
  PairMode mode = PairMode::All;  // "匹配字段": "且" by default
  std::string resultFile;         // "查重结果:" (may be empty)
  bool markSources = false;       // "在双方原文件上增加字段标记并保存"
  // An .xlsx written beside a named .xls replaces an existing file of that
  // name only when this is set (the window asks first; the command refuses).
  bool replaceRedirected = false;
};

struct SheetCheckReport {
  bool stopped = false;                     // the user stopped the run (EJobStopped)
  int64_t buyerRows = 0, supplierRows = 0;  // data rows
  int64_t buyerMarked = 0, supplierMarked = 0;
  // The rows each table's view follows (the last marks, or row 1 after a
  // stop); -1 for none. The current column is the mark column (0 after a stop).
  int64_t buyerCurrentRow = -1, supplierCurrentRow = -1;
  std::vector<SavedWorkbook> written;  // marked sources, then the result
  // A pair was compared by ISBN ("按ISBN"): its cells in each table's data
  // rows read with a corrected check character or without a key, which the
  // completion message counts in a paragraph of its own.
  bool byIsbn = false;
  IsbnKeyTally buyerKeys, supplierKeys;
};

// "打开..." of one side: reads the active sheet of the workbook into `table`.
// A path where no file is gives the plain message
// "找不到'%s'文件，请确定该文件是否存在？！" and false, with the table as it
// was. Throws LumarinError ("Excel OLE server not found" and the reason) when
// the workbook cannot be read; the table is then as it was.
bool LoadSheetSide(Context& ctx, WorkbookStore& store, const std::string& path, SheetGrid* table);

// The texts offered for a pair cell: the non-empty row-0 cells, in column order.
std::vector<std::string> PairChoices(const SheetGrid& table);

// "开  始". Checks in page order ("请指定采购方文件!", "请指定供应方文件!",
// "请设置匹配字段!", the result or the marks), then that every pair names a
// column of its table, that no workbook is on two sides (the result's
// message names it) and that the workbooks written pass CheckJobFiles (the
// marked sources and the result: not the database, not the error log, a
// folder that takes them). Then marks the tables, saves the marked sources
// and writes the result workbook.
// A stop ("停止": EJobStopped from the shell, passed on) leaves both tables
// with the columns they had; while the marks are found nothing is written
// yet, later the workbooks end as after a failure. Throws LumarinError when
// a workbook cannot be written; the marks stay.
JobOutcome RunSheetCheck(Context& ctx, WorkbookStore& store, const SheetCheckSettings& settings,
                         SheetCheckTables* tables, SheetCheckReport* report = nullptr);
// The same on two tables kept elsewhere (a page's grid models).
JobOutcome RunSheetCheck(Context& ctx, WorkbookStore& store, const SheetCheckSettings& settings, SheetGrid* buyer,
                         SheetGrid* supplier, SheetCheckReport* report = nullptr);

// The four blocks of the result workbook, in the order of kResultSheetNames:
// each table's header row (when it has one) and the data rows whose last
// cell is, or is not, "对方已有".
std::vector<SheetGrid> ResultBlocks(const SheetCheckTables& tables, bool buyerHeader, bool supplierHeader);

}  // namespace lumarin
