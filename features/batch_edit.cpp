/*
 * Turns the page's instruction table into edits and applies them to every record of a MARC file.
 * Rows typed on the page are stored through the grid file format. RecordEditor filters them once
 * into Steps, one copy per record encoding, and applies them in order to a record's raw field
 * table; Renumber may then rewrite 905 $b from an AccessionCounter. RunBatchEdit checks the page,
 * counts the records, then scans the source, editing and writing each record to an OutputFile that
 * is committed only at the end.
 */
#include "features/batch_edit.h"

#include <cerrno>
#include <cstdio>
#include <exception>

#include "core/common.h"
#include "core/output_rule.h"
#include "core/record_encoding.h"
#include "features/accession.h"
#include "features/dup_rules.h"
#include "features/grid_file.h"

namespace lumarin {
namespace {

// The values match the positions in EditOperationNames(), so an OperationIndex result compares
// directly with them.
enum Operation { kAdd = 0, kModify = 1, kDelete = 2, kChangeTag = 3 };

constexpr char kDelimiter = kSubfieldDelimiter;

// A name not in the list gives -1, which ReadInstructionTable refuses and the RecordEditor
// constructor skips.
int OperationIndex(std::string_view name) {
  const auto& names = EditOperationNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

// The position of the first subfield `code` in raw data, or npos.
size_t FindSubfield(std::string_view data, std::string_view code) {
  // Only the first delimiter-plus-code match is found, so the modify and delete edits below touch
  // only the first of a repeated subfield.
  std::string key(1, kDelimiter);
  key.append(code);
  return data.find(key);
}

// The end of the subfield that starts at `at`: the next delimiter after its
// code, or the end of the data.
size_t SubfieldEnd(std::string_view data, size_t at) {
  // Searching from at + 2 skips the delimiter and a one-byte code. For data
  // 0x1F,'a','1','2',0x1F,'b' with at 0, the end is 4.
  size_t next = data.find(kDelimiter, at + 2);
  return next == std::string_view::npos ? data.size() : next;
}

// The first subfield `code` with its value replaced; false when there is none.
bool ReplaceSubfieldValue(std::string& data, std::string_view code, std::string_view value) {
  size_t at = FindSubfield(data, code);
  if (at == std::string::npos) return false;
  // The value starts after the delimiter and the code, so both are kept and only the text up to
  // the subfield's end is replaced.
  size_t valueStart = at + 1 + code.size();
  data.replace(valueStart, SubfieldEnd(data, at) - valueStart, value);
  return true;
}

// Inserts a raw subfield (0x1F, code, value) before the first subfield whose
// delimiter-and-code is not below its own, else at the end: the raw form of
// InsertSubfield. 0x1F is never part of a GBK character, so bytes will do.
std::string InsertRawSubfield(std::string_view data, std::string_view subfield) {
  std::string_view key = subfield.substr(0, 2);
  size_t at = 0;
  while ((at = data.find(kDelimiter, at)) != std::string_view::npos) {
    // Stops at the first subfield whose two bytes are not below the new key, so a new subfield
    // goes in front of an equal code. Inserting $b into data holding $a then $c lands between
    // them, and any bytes before the first delimiter stay in front.
    if (!(key > data.substr(at, 2))) break;
    ++at;
  }
  if (at == std::string_view::npos) at = data.size();
  std::string out(data.substr(0, at));
  out.append(subfield);
  out.append(data.substr(at));
  return out;
}

MarcFieldRow NewRow(std::string tag, std::string indicators, std::string data) {
  return MarcFieldRow{std::move(tag), std::move(indicators), std::move(data), 0};
}

// Without a code the content becomes a new field row. With a code the subfield goes into every row
// of the tag, and a new row is made only when no row has that tag; the step's indicators are used
// only for that new row.
void ApplyAdd(MarcFieldTable& table, const RecordEditor::Step& s) {
  if (s.code.empty()) {
    table.rows.push_back(NewRow(s.tag, s.indicators, s.content));
    return;
  }
  const std::string subfield = std::string(1, kDelimiter) + s.code + s.content;
  bool found = false;
  for (MarcFieldRow& row : table.rows) {
    if (row.Code != s.tag) continue;
    row.Data = InsertRawSubfield(row.Data, subfield);
    found = true;
  }
  if (!found) table.rows.push_back(NewRow(s.tag, s.indicators, subfield));
}

// In each row of the tag, either the whole data or the first matching subfield's value is
// replaced. The indicators are overwritten only when the step has some and the row was changed.
void ApplyModify(MarcFieldTable& table, const RecordEditor::Step& s) {
  for (MarcFieldRow& row : table.rows) {
    if (row.Code != s.tag) continue;
    if (s.code.empty()) {
      row.Data = s.content;
    } else if (!ReplaceSubfieldValue(row.Data, s.code, s.content)) {
      continue;  // no such subfield: the field keeps its indicators too
    }
    if (!s.indicators.empty()) row.Denote = s.indicators;
  }
}

// Without a code every row of the tag is removed. With one, each row loses only its first matching
// subfield, delimiter and code included, and the row stays even if it is left empty.
void ApplyDelete(MarcFieldTable& table, const RecordEditor::Step& s) {
  if (s.code.empty()) {
    std::erase_if(table.rows, [&](const MarcFieldRow& row) { return row.Code == s.tag; });
    return;
  }
  for (MarcFieldRow& row : table.rows) {
    if (row.Code != s.tag) continue;
    size_t at = FindSubfield(row.Data, s.code);
    if (at != std::string::npos) row.Data.erase(at, SubfieldEnd(row.Data, at) - at);
  }
}

void ApplyChangeTag(MarcFieldTable& table, const RecordEditor::Step& s) {
  // The length test runs on content already converted to the record's encoding. Every row of the
  // old tag takes the new tag, which is not checked to be digits.
  if (!s.code.empty() || s.content.size() != 3) return;
  for (MarcFieldRow& row : table.rows)
    if (row.Code == s.tag) row.Code = s.content;
}

// Each 905 row, in table order, takes the next range sized by its own $f, and only the run's very
// first range counts as first. A start of L0001 with $f 3 and then $f 2 gives L0001-03 and
// L0004-05. The counter keeps the program's text, and the record gets it converted.
void Renumber(MarcFieldTable& table, AccessionCounter& counter, TextEncoding encoding) {
  auto next = [&](std::string_view copies) {
    counter.running = NextAccessionRange(counter.running, copies, !counter.issued);
    counter.issued = true;
    return FromProgramText(counter.running, encoding);
  };
  bool found = false;
  for (MarcFieldRow& row : table.rows) {
    if (row.Code != "905") continue;
    found = true;
    const std::string range = next(GetSubfield("f", row.Data));
    if (!ReplaceSubfieldValue(row.Data, "b", range))
      row.Data = InsertRawSubfield(row.Data, std::string(1, kDelimiter) + "b" + range);
  }
  // A record without any 905 still uses one number: a new 905 is appended with no indicators and
  // only $b.
  if (!found) table.rows.push_back(NewRow("905", "", std::string(1, kDelimiter) + "b" + next("")));
}

std::string RecordName(int64_t recordNo) {
  static const std::string before = Gbk("第"), after = Gbk("条记录");
  return before + ToDecimal(recordNo) + after;
}

}  // namespace

const std::vector<std::string>& EditOperationNames() {
  static const std::vector<std::string> names = {Gbk("增加"), Gbk("修改"), Gbk("删除"), Gbk("改字段号")};
  return names;
}

const std::vector<std::string>& InstructionHeaders() {
  static const std::vector<std::string> headers = {Gbk("字段"), Gbk("操作"), Gbk("指示符"), Gbk("内容")};
  return headers;
}

bool AcceptFieldKey(std::string_view cellText, bool hasSelection, char key) {
  // Backspace and any key over a selection always pass. Otherwise the cell's current length
  // decides, so a four-character cell takes nothing more.
  if (key == '\b' || hasSelection) return true;
  if (cellText.size() < 3) return (key >= '0' && key <= '9') || key == '-';
  if (cellText.size() == 3) return key >= 'a' && key <= 'z';
  return false;
}

bool IsValidFieldCell(std::string_view cellText) { return IsFieldSpecElement(cellText); }

bool AcceptIndicatorKey(std::string_view operation, char key) {
  if (operation == EditOperationNames()[kChangeTag]) return false;
  return key >= '0' && key <= '9';
}

bool BackslashTypesMark(std::string_view fieldCell) {
  long long number = 0;
  return ParseDecimal(fieldCell, &number) && number >= 9;
}

// ---- the table file -------------------------------------------------------

std::string WriteInstructionTable(const InstructionTable& table) {
  GridFile grid;
  grid.columns = kInstructionColumns;
  // One extra row holds the header line, which is written first. The widths are padded with 0 or
  // cut to exactly four columns.
  grid.rows = static_cast<int>(table.rows.size()) + 1;
  grid.widths = table.widths;
  grid.widths.resize(kInstructionColumns, 0);
  grid.cells.push_back(InstructionHeaders());
  for (const EditInstruction& r : table.rows) grid.cells.push_back({r.field, r.operation, r.indicators, r.content});
  return WriteGridFile(grid);
}

bool ReadInstructionTable(const std::string& text, InstructionTable* table, std::string* error) {
  GridFile grid;
  if (!ReadGridFile(text, &grid, error)) return false;
  if (grid.columns != kInstructionColumns) {
    *error = Gbk("这个文件里的表格有") + ToDecimal(grid.columns) + Gbk("列，修改内容表格有") +
             ToDecimal(kInstructionColumns) + Gbk("列（字段、操作、指示符、内容），不能载入。");
    return false;
  }
  // An empty header cell is let through; any other text must equal that column's header.
  for (int c = 0; c < kInstructionColumns; ++c) {
    const std::string& header = grid.cells[0][c];
    if (!header.empty() && header != InstructionHeaders()[c]) {
      *error =
          Gbk("这个文件里的表格第") + ToDecimal(c + 1) + Gbk("列是“") + header + Gbk("”，不是修改内容表格，不能载入。");
      return false;
    }
  }
  InstructionTable loaded;
  // Row 0 is the header, so r is also the data-row number shown in the error. An empty operation
  // cell passes here and is dropped later by RecordEditor.
  for (int r = 1; r < grid.rows; ++r) {
    const auto& cells = grid.cells[r];
    if (!cells[1].empty() && OperationIndex(cells[1]) < 0) {
      *error = Gbk("这个文件里第") + ToDecimal(r) + Gbk("行的操作“") + cells[1] +
               Gbk("”不是增加、修改、删除或改字段号，不能载入。");
      return false;
    }
    loaded.rows.push_back({cells[0], cells[1], cells[2], cells[3]});
  }
  loaded.widths = grid.widths;
  *table = std::move(loaded);
  return true;
}

bool LoadInstructionTable(const std::string& path, InstructionTable* table, std::string* error) {
  // A table file is a few lines; anything far larger is not one, and is not
  // read into memory whole.
  constexpr size_t kLargestTableFile = 16u << 20;
  if (const OutputCheck input = CheckInputFile(path); input.refused()) {
    *error = input.message;
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw EInOutError(FileErrorMessage(Gbk("无法打开文件"), path, errno));
  std::string text;
  char buf[65536];
  size_t n = 0;
  while (text.size() <= kLargestTableFile && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // Read errors are taken before closing, so the handle is closed before the throw.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw EInOutError(FileErrorMessage(Gbk("无法读取文件"), path, EIO));
  const std::string name = Gbk("文件“") + Utf8ToGbk(path) + Gbk("”不能载入：");
  if (text.size() > kLargestTableFile) {
    *error = name + Gbk("文件太大，这不是修改内容文件。");
    return false;
  }
  if (!ReadInstructionTable(text, table, error)) {
    *error = name + *error;
    return false;
  }
  return true;
}

void SaveInstructionTable(const std::string& path, const InstructionTable& table) {
  OutputFile out(path);
  out.Write(WriteInstructionTable(table));
  out.Commit();
}

// ---- the per-record engine ------------------------------------------------

RecordEditor::RecordEditor(const std::vector<EditInstruction>& rows) {
  for (const EditInstruction& r : rows) {
    const int op = OperationIndex(r.operation);
    if (r.field.empty() || op < 0 || (op != kDelete && r.content.empty()) || !IsFieldSpecElement(r.field)) continue;
    // The first three characters are the tag and the rest is the code, so "200a" gives tag 200 and
    // code a; a whole-field spec leaves the code empty.
    Step step{op, r.field.substr(0, 3), r.field.substr(3), r.indicators, FromDisplayForm(r.content)};
    // Only the content is converted, once per encoding, so Apply just picks the vector for the
    // record's encoding. Tag, code and indicators stay as typed.
    for (TextEncoding encoding : {TextEncoding::Gbk, TextEncoding::Utf8, TextEncoding::Marc8}) {
      Step in = step;
      in.content = FromProgramText(step.content, encoding);
      steps_[static_cast<size_t>(encoding)].push_back(std::move(in));
    }
  }
}

void RecordEditor::Apply(MarcFieldTable& table, AccessionCounter* counter, TextEncoding encoding) const {
  // Each step works on the result of the ones before, so a later row sees fields that an earlier
  // row added, renamed or deleted.
  for (const Step& s : steps_[static_cast<size_t>(encoding)]) {
    switch (s.operation) {
      case kAdd:
        ApplyAdd(table, s);
        break;
      case kModify:
        ApplyModify(table, s);
        break;
      case kDelete:
        ApplyDelete(table, s);
        break;
      case kChangeTag:
        ApplyChangeTag(table, s);
        break;
    }
  }
  // Renumbering comes after all steps, so a 905 added or renamed by the table is numbered too. If
  // the table removed every 905, one is added back.
  if (counter) Renumber(table, *counter, encoding);
}

std::string RecordEditor::EditRecord(std::string_view record, const Clock& clock, AccessionCounter* counter,
                                     std::string_view recordName, TextEncoding encoding) const {
  MarcFieldTable table = ParseMarcRecord(record, FieldDataForm::Raw);
  Apply(table, counter, encoding);
  return BuildMarcRecord(table, FieldDataForm::Raw, clock, recordName);
}

// ---- the job --------------------------------------------------------------

JobOutcome RunBatchEdit(Context& ctx, BatchEditSettings& s, BatchEditReport* report) {
  lumarin::ReadDamageNotice damageNotice(ctx);
  Shell& shell = ctx.shell;
  BatchEditReport ignored;
  // A null report is pointed at a local, so the checks below can always set its fields.
  if (!report) report = &ignored;
  if (!FileExists(s.sourceFile)) {
    report->clearSourceFile = true;
    return Refuse(shell, Gbk("请指定原始MARC文件。"));
  }
  if (TrimControls(s.outputFile).empty()) {
    return Refuse(shell, Gbk("请指定要输出的文件名及路径！"));
  }
  if (s.renumber && s.startNumber.empty()) {
    report->focusStartNumber = true;
    return Refuse(shell, Gbk("请输入起始登录号！"));
  }
  // Writing over the source would lose it: the output is a new file, and
  // never the error log or the database either.
  const OutputCheck files = CheckJobFiles(ctx, {{s.sourceFile}, {s.outputFile}, {}});
  if (ShowRefusal(shell, MessageStyle::Information, files,
                  {{OutputFault::IsInput, Gbk("修改后的文件不能是原始MARC文件，请另指定一个文件。")}}))
    return JobOutcome::Refused;

  const RecordEditor editor(s.rows);
  // Nothing is issued yet, so the first record's first 905 starts at the typed number itself.
  AccessionCounter counter{s.startNumber, false};
  int64_t total = 0;
  {
    BusyGuard busy(shell);
    // The counting pass sets the progress total, and it is also the count reported at the end.
    total = CountMarcRecords(ctx, s.sourceFile);
    shell.SetProgressTotal(total);
    shell.SetProgressPosition(0);
    shell.ShowProgress();

    const FileEncoding encoding = DecideFileEncoding(ctx, s.sourceFile);
    OutputFile out(s.outputFile);
    WriteFailureCapture capture;
    ScanMarcFile(ctx, s.sourceFile, [&](int64_t recordNo, const std::string& record, bool& goOn) {
      // Each record works on a copy of the counter, and the copy is adopted only after the
      // record's output is written. An exception from EditRecord or a failed write leaves the
      // counter as it was, so those numbers are handed out again.
      AccessionCounter next = counter;
      std::string edited =
          editor.EditRecord(record, ctx.clock, s.renumber ? &next : nullptr, RecordName(recordNo), encoding.Of(record));
      edited += "\r\n";
      if (!capture.Write(goOn, [&] { out.Write(edited); })) return;
      counter = std::move(next);
      shell.SetProgressPosition(recordNo);
    });
    // A write failure caught during the scan is rethrown here, before Commit is reached.
    capture.RethrowIfFailed();
    out.Commit();
  }
  // With no record scanned, the start number stays as typed.
  if (s.renumber) s.startNumber = counter.running;
  report->count = total;
  shell.ShowResult(MessageStyle::Information, Gbk("MARC文件批量修改完成！\r\r共") + ToDecimal(total) + Gbk("条"));
  return JobOutcome::Done;
}

}  // namespace lumarin
