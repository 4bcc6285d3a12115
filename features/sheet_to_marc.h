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
#include "core/text_encoding.h"
#include "features/encoding_convert.h"
#include "sheet/workbook.h"

namespace lumarin {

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

// The mapping rows for a sheet: one per column of its used range, with the
// text of the range's first row and the proposal for it.
std::vector<SheetColumnMapping> ProposeMappings(const Workbook& book, int sheet);

// "打开...": the mapping rows for the active sheet of the workbook at `path`.
// A path where no file is gives the plain message
// "找不到'%s'文件，请确定该文件是否存在？！" and false. Throws LumarinError
// ("Excel无法启动！" and the reason) when the workbook cannot be read.
bool ProposeSheetMappings(Context& ctx, WorkbookStore& store, const std::string& path,
                          std::vector<SheetColumnMapping>* mappings);

struct SheetToMarcSettings {
  std::string sourceFile;  // "EXCEL文件："
  std::string outputFile;  // "MARC文件："
  std::vector<SheetColumnMapping> mappings;
  bool convertFirstRow = false;  // "是否将第一行也转换为MARC"
  std::string organisation;      // 801 $b (GBK; may be empty)
  // "输出编码：" GBK (100 $a/26-29 "0110") or UTF-8 ("50  ").
  TextEncoding encoding = TextEncoding::Gbk;
};

// The values of one row, in mapping order (spec, trimmed cell text).
using MappedCells = std::vector<std::pair<std::string, std::string>>;

// The record text for one row: the mapped cells (010a hyphenated, 010d as
// "CNY" with two decimals when it is a number above 0, a 210d cell giving
// the publication date of 100 $a), then each default field whose tag the
// row did not map. `sequence` numbers the record in 001 ("01" + year + six
// digits). Throws ERecordTooLong for a record the layout cannot hold.
// The record is GBK; `output` is the encoding it will be converted to, so
// that 100 $a's fixed positions keep their byte places after conversion.
std::string BuildSheetRecord(const MappedCells& cells, int64_t sequence, const std::string& organisation,
                             const Clock& clock, const std::string& recordName = {},
                             TextEncoding output = TextEncoding::Gbk);

struct SheetToMarcReport {
  bool clearSource = false;  // the page empties the source field
  int64_t written = 0;       // records written
  int64_t skippedBlank = 0;  // rows whose every mapped cell was empty
  // Characters of the cells the output encoding lacks (GBK lacks some that
  // a workbook holds), by sheet row: any refuses the conversion.
  ConversionProblems problems;
};

// Converts the rows of a sheet's used range (from its first row, or the row
// after it) into the record file `outputFile` (written whole) and fills the
// counts. Rows whose every mapped cell is empty make no record and take no
// sequence number. The records are built in the program's text and written
// in settings.encoding (UTF-8 through ConvertRecordEncoding, which says so
// in 100 $a); when a cell holds a character that encoding lacks, nothing is
// written and report->problems counts them with their first rows.
void ConvertSheetRows(Context& ctx, const Workbook& book, int sheet, const SheetToMarcSettings& settings,
                      const std::string& outputFile, SheetToMarcReport* report);

// The checks before a conversion, in page order: the source exists
// ("请指定原始EXCEL文件。", clearSource), an output is named, 200a is mapped
// ("必需指定书名字段200a！"), the output passes CheckJobFiles with the
// workbook as its input; then the warning
// for the suggested fields that are not mapped (the conversion goes on).
JobOutcome CheckSheetToMarc(Context& ctx, const SheetToMarcSettings& settings, SheetToMarcReport* report);

// The warning for the suggested fields (010a, 210c, 200f, 010d, 210d, 101a)
// that no mapping names: "建议指定：" and the missing ones in that order, one
// a line (lines after the first indented by ten blanks, each but the last
// ended by "、", the last by a blank); empty when every one is mapped.
std::string SuggestedFieldsWarning(const std::vector<SheetColumnMapping>& mappings);

// "开  始": the checks, then the conversion of the workbook's active sheet and
// the completion message ("共N条记录", and the blank rows passed over). Throws
// LumarinError ("Excel无法启动！或获取数据错误" and the reason) when the
// workbook cannot be read, EInOutError when the output cannot be written
// (nothing is left in its place).
JobOutcome RunSheetToMarc(Context& ctx, WorkbookStore& store, const SheetToMarcSettings& settings,
                          SheetToMarcReport* report = nullptr);

}  // namespace lumarin
