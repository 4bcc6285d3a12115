// "MARC转EXCEL": a record file as a one-sheet workbook, one row per record and
// one column per listed field or subfield, under a header row of the names
// the user gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/job.h"
#include "core/progress.h"
#include "core/text_encoding.h"
#include "sheet/workbook.h"

namespace lumarin {

// One row of the mapping grid; it takes part when its spec is not empty.
struct SheetFieldMapping {
  std::string spec;  // "输出的MARC字段": "200" or "200a"
  std::string name;  // "对应的EXCEL表头名称" (may be empty)
};

// The most records one workbook takes: the sheet's rows less the header row.
inline constexpr int64_t kMaxSheetDataRows = 1048575;

struct MarcToSheetSettings {
  std::string sourceFile;  // "原始MARC文件："
  std::string outputFile;  // "输出EXCEL文件："
  std::vector<SheetFieldMapping> mappings;
  // An .xlsx written beside a named .xls replaces an existing file of that
  // name only when this is set (the window asks first; the command refuses).
  bool replaceRedirected = false;
  // The most records converted; more are refused with the limit message.
  int64_t recordLimit = kMaxSheetDataRows;
};

struct MarcToSheetReport {
  bool clearSource = false;   // the page empties the source field
  bool focusMapping = false;  // the page puts the focus on the mapping grid, row 1
  int64_t records = 0;
  std::string writtenTo;  // the workbook written (an .xls name becomes .xlsx)
};

// The cells of one record for the taking-part specs, in order: with a
// subfield code, that subfield of the first field with the tag (empty when
// that field lacks it, later fields are not consulted); without one, the
// display form of the last field with the tag, indicators left out.
// The cells are the program's text (ToProgramText of core/record_encoding.h):
// a record of another encoding than GBK is decoded from its own, so that
// what GBK lacks reaches the workbook whole.
// Throws EConvertError for a record whose base address is not a number.
std::vector<std::string> RecordCells(const std::string& record, const std::vector<std::string>& specs,
                                     TextEncoding encoding = TextEncoding::Gbk);

// The header row and one row per record, for the taking-part mapping rows.
// Records that fail take the reader's error path; their rows stay empty.
// Each record is read in its own encoding (DecideFileEncoding, FileEncoding::Of).
// `progress`, when given, is set to each record's number.
SheetGrid BuildMarcBlock(Context& ctx, const MarcToSheetSettings& settings, int64_t recordCount,
                         ProgressScope* progress = nullptr);

// "开  始". Checks in page order: the source exists ("请指定原始MARC文件。",
// clearSource), an output is named, the file has records and at most
// kMaxSheetDataRows of them, a mapping row has a spec (focusMapping); the
// workbook written (the .xlsx of an .xls name) passes CheckJobFiles, the
// source as its input. Then writes the workbook and reports "共N条".
// Throws LumarinError ("Excel无法启动！" and the reason) when the workbook
// cannot be written; nothing is left in its place.
JobOutcome RunMarcToSheet(Context& ctx, WorkbookStore& store, const MarcToSheetSettings& settings,
                          MarcToSheetReport* report = nullptr);

}  // namespace lumarin
