// "对MARC文件批量修改": the same list of field edits applied to every record
// of a MARC file, the changed records written to a new file, and optionally
// the accession numbers (905 $b) handed out afresh from a start number.
//
// Records are edited in raw form (0x1F delimiters, see FieldDataForm): a
// "■" typed into the instruction table starts a subfield, while a "■" that
// is part of a record's data stays a "■".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/job.h"
#include "core/marc_record.h"
#include "core/text_encoding.h"
#include "features/accession.h"

namespace lumarin {

// One row of the instruction table, its four cells as typed (GBK).
struct EditInstruction {
  std::string field;       // "字段": "200" (the whole field) or "200a" (a subfield)
  std::string operation;   // "操作": one of EditOperationNames(), or empty
  std::string indicators;  // "指示符": digits, may be empty
  std::string content;     // "内容": display form ("■a..."); the new tag for "改字段号"
};

// The operations of the drop-down, in its order: "增加", "修改", "删除",
// "改字段号" (GBK).
const std::vector<std::string>& EditOperationNames();

// The instruction table's columns: headers (GBK) and the narrowest width
// each column may have, in pixels.
inline constexpr int kInstructionColumns = 4;
const std::vector<std::string>& InstructionHeaders();
inline constexpr int kInstructionMinWidths[kInstructionColumns] = {48, 53, 46, 197};
// Data rows of a new table (eight rows with the header).
inline constexpr int kInstructionStartRows = 7;

// ---- key and cell rules of the table ------------------------------------

// Whether a typed character goes into a "字段" cell holding `cellText`:
// below 3 characters a digit or "-", at exactly 3 a lower-case a-z, from 4
// on nothing. Any key replaces a selection (hasSelection).
bool AcceptFieldKey(std::string_view cellText, bool hasSelection, char key);
// Whether a "字段" cell may be left with this text (IsFieldSpecElement).
bool IsValidFieldCell(std::string_view cellText);
// Whether a typed character goes into a "指示符" cell: the digits 0-9, and
// nothing in a row whose operation is "改字段号".
bool AcceptIndicatorKey(std::string_view operation, char key);
// Whether "\" typed into the "内容" cell types "■": when the row's field
// text read as a whole number is 9 or more (data fields; "210c" reads 0).
bool BackslashTypesMark(std::string_view fieldCell);

// ---- the instruction-table file -----------------------------------------

struct InstructionTable {
  std::vector<EditInstruction> rows;  // the data rows, top to bottom
  std::vector<int> widths;            // column widths in pixels (0 = not given)
};

// The table file's text (features/grid_file.h), headers included.
std::string WriteInstructionTable(const InstructionTable& table);
// Reads a table file's text. False (with *error in GBK, *table untouched)
// for a text that is not a table file, a table of another column count or
// other headers (a table written by another version of the page or by
// another page), or an operation that is not one of the four.
bool ReadInstructionTable(const std::string& text, InstructionTable* table, std::string* error);
// Reads the file at `path`; false with *error as above, or with the input
// rule's message for a name that is no regular file (CheckInputFile). Throws
// EInOutError when the file cannot be read.
bool LoadInstructionTable(const std::string& path, InstructionTable* table, std::string* error);
// Writes the file whole (an existing file is replaced only once complete).
// Throws EInOutError.
void SaveInstructionTable(const std::string& path, const InstructionTable& table);

// ---- the per-record engine ----------------------------------------------

// The instruction rows prepared once for a run.
class RecordEditor {
 public:
  // Rows that do nothing are dropped here: an empty field or operation
  // cell, an empty content cell except for "删除", a field cell that is not
  // a field spec, an operation that is not one of the four.
  explicit RecordEditor(const std::vector<EditInstruction>& rows);

  // Applies the rows in order to a field table in raw form
  // (ParseMarcRecord(..., FieldDataForm::Raw)); with `counter` given, then
  // renumbers 905 $b from it (and advances it). The text the rows and the
  // counter add (the program's text) goes in as text of `encoding`, the
  // record's own (FromProgramText).
  void Apply(MarcFieldTable& table, AccessionCounter* counter, TextEncoding encoding = TextEncoding::Gbk) const;

  // A record text edited and rebuilt (BuildMarcRecord; 005 stamped from the
  // clock), the text added in `encoding`. Throws EConvertError for a record
  // that cannot be decoded and ERecordTooLong for one that grows past the
  // format's limits.
  std::string EditRecord(std::string_view record, const Clock& clock, AccessionCounter* counter,
                         std::string_view recordName = {}, TextEncoding encoding = TextEncoding::Gbk) const;

  struct Step {
    int operation;                               // index into EditOperationNames()
    std::string tag, code, indicators, content;  // content in raw form
  };

 private:
  // The steps with their content in each encoding (TextEncoding's order).
  std::array<std::vector<Step>, 3> steps_;
};

// ---- the page's job -----------------------------------------------------

struct BatchEditSettings {
  std::string sourceFile;  // "原始MARC文件："
  std::string outputFile;  // "修改后的文件："
  std::vector<EditInstruction> rows;
  bool renumber = false;    // "905b（登录号）根据给定起始号和905f（复本数）重新自动生成。"
  std::string startNumber;  // "起始号：" — after a run, the last range handed out
};

struct BatchEditReport {
  int64_t count = 0;              // N of "共N条": records of the counting pass
  bool clearSourceFile = false;   // the source was missing: the page empties its box
  bool focusStartNumber = false;  // the start number was missing
};

// "开  始". Checks in page order: the source exists ("请指定原始MARC文件。"),
// the output is named ("请指定要输出的文件名及路径！"), a start number when
// renumbering ("请输入起始登录号！"); the output must not be the source (by
// path or file identity), the error log or the database. Then writes every
// record edited, each followed by CR LF, to the output (replaced only when
// the run is complete), and shows "...共N条". A record whose editing fails
// takes the record reader's error path and is not written; its accession
// numbers are not used up. Each record keeps the encoding it was read in
// (DecideFileEncoding, FileEncoding::Of): the text the table and the
// renumbering add is written in it. A failure to write the output ends the run with
// EInOutError naming the file, and the output is left as it was.
// settings.startNumber holds the last range after a renumbering run.
JobOutcome RunBatchEdit(Context& ctx, BatchEditSettings& settings, BatchEditReport* report = nullptr);

}  // namespace lumarin
