// "EXCEL转MARC": one CNMARC record per sheet row.
//
// Opening a workbook proposes a field spec for each column from its first-row
// text; the conversion builds each row's record from the mapped cells plus the
// default fields every record needs (001, 005, 100, 101, 102, 105, 106, 801)
// and writes it followed by CR LF. Dates come from the context's clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/job.h"
#include "core/record_builder.h"
#include "features/sheet_match.h"

namespace lumarin {

// A sheet's used range: its rows of cell texts and where it starts on the
// sheet (1-based row and column numbers).
struct UsedRangeText {
  int64_t firstRow = 1;
  int64_t firstColumn = 1;
  TextRows rows;
  int64_t lastRow() const { return firstRow + static_cast<int64_t>(rows.size()) - 1; }
  // The cell at a sheet row and column, trimmed of blanks; empty outside.
  std::string Cell(int64_t row, int64_t column) const;
};

// The field spec proposed for a first-row text (trimmed, exact, case
// matters): ISBN/isbn 010a, 书名 200a, 作者 200f, 出版社 210c, 出版日期 210d,
// 定价/单价 010d; empty for anything else.
std::string ProposeFieldSpec(const std::string& firstRowText);

// One row of the mapping grid.
struct SheetColumnMapping {
  int64_t column = 0;  // "列号": the sheet column number (1 = A)
  std::string title;   // "列名（第一行）"
  std::string spec;    // "对应MARC字段": "200a", "300" or empty
};

// The mapping rows for a used range: one per column, with its first-row text
// and the proposal for it.
std::vector<SheetColumnMapping> ProposeMappings(const UsedRangeText& range);

struct SheetToMarcSettings {
  std::string sourceFile;                 // "EXCEL文件："
  std::string outputFile;                 // "MARC文件："
  std::vector<SheetColumnMapping> mappings;
  bool convertFirstRow = false;           // "是否将第一行也转换为MARC"
  std::string organisation;               // 801 $b (GBK; may be empty)
};

// The values of one row, in mapping order (spec, trimmed cell text).
using MappedCells = std::vector<std::pair<std::string, std::string>>;

// The record text for one row: the mapped cells (010a hyphenated, 010d as
// "CNY" with two decimals when it is a number above 0, a 210d cell giving
// the publication date of 100 $a), then each default field whose tag the
// row did not map. `sequence` numbers the record in 001 ("01" + year + six
// digits). Throws ERecordTooLong for a record the layout cannot hold.
std::string BuildSheetRecord(const MappedCells& cells, int64_t sequence, const std::string& organisation,
                             const Clock& clock, const std::string& recordName = {});

struct SheetToMarcReport {
  bool clearSource = false;  // the page empties the source field
  int64_t written = 0;       // records written
  int64_t skippedBlank = 0;  // rows whose every mapped cell was empty
};

// Converts the rows of a used range (from its first row, or the row after it)
// into `out` and fills the counts. Rows whose every mapped cell is empty make
// no record and take no sequence number.
void ConvertSheetRows(Context& ctx, const UsedRangeText& range, const SheetToMarcSettings& settings,
                      const std::string& outputFile, SheetToMarcReport* report);

// The checks before a conversion, in page order: the source exists
// ("请指定原始EXCEL文件。", clearSource), an output is named, 200a is mapped
// ("必需指定书名字段200a！"), the output is not the source; then the warning
// for the suggested fields that are not mapped (the conversion goes on).
JobOutcome CheckSheetToMarc(Context& ctx, const SheetToMarcSettings& settings, SheetToMarcReport* report);

}  // namespace lumarin
