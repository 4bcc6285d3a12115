/*
 * Rewrites one worksheet part of an existing package so that the blocks a job wrote, held in a
 * MemoryWorkbook, take the place of the matching cells, while everything that needs no change is
 * copied through byte for byte. Patcher streams the part through a pull parser and keeps the bytes
 * it reads in a window. After each event it either copies the bytes up to that point into
 * PartText, which hands them to the deflater in runs of about 64 KiB, or holds them while a
 * dimension element or a cell waits for a decision. Written rows and cells are merged in by row
 * number and column as the part's rows go by, so both sides must be in ascending order.
 * PatchWorksheet runs the Patcher and falls back to WriteNewWorksheet, which builds a whole part
 * from the workbook, when the part is empty.
 */
#include "sheet/xlsx_sheet_patch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>

#include "core/text.h"
#include "sheet/workbook_errors.h"
#include "sheet/xlsx_parts.h"
#include "sheet/xlsx_writer.h"
#include "sheet/xml_pull.h"
#include "sheet/zip_writer.h"

namespace lumarin {

// Each block covers rows 1..rows and columns 1..cols from A1, so a row's written width is that of
// the widest block tall enough to reach it. Example: blocks (10,3) and (4,5) give 5 for row 3, 3
// for row 7 and 0 for row 11.
int64_t SheetEdits::ColumnsWritten(int64_t row) const {
  int64_t columns = 0;
  for (const auto& [rows, cols] : blocks)
    if (row <= rows) columns = std::max(columns, cols);
  return columns;
}

// The bounding range of all blocks, anchored at A1; a block with zero rows or columns adds
// nothing. Example: blocks (10,3) and (4,5) give rows 1–10 and columns 1–5, which is A1:E10.
SheetRange SheetEdits::Covered() const {
  SheetRange r{1, 1, 0, 0};
  for (const auto& [rows, cols] : blocks)
    if (rows > 0 && cols > 0) {
      r.lastRow = std::max(r.lastRow, rows);
      r.lastColumn = std::max(r.lastColumn, cols);
    }
  return r;
}

// A one-cell range gives its single reference. Example: rows 1–3 and columns 1–2 give "A1:B3",
// while row 2 and column 3 alone give "C2".
std::string RangeText(const SheetRange& range) {
  if (range.empty()) return "A1";
  const std::string first = ColumnLetters(range.firstColumn) + ToDecimal(range.firstRow);
  const std::string last = ColumnLetters(range.lastColumn) + ToDecimal(range.lastRow);
  return first == last ? first : first + ":" + last;
}

namespace {

// The longest text a cell may hold, counted in UTF-16 units as Utf16Units counts them.
constexpr int64_t kMaxCellCharacters = 32767;
// The size at which PartText flushes and at which Patcher compacts its raw window.
constexpr size_t kFlushBytes = 1 << 16;

// The part's text, handed to the deflater in runs of about 64 KiB.
class PartText {
 public:
  explicit PartText(DeflatedPart& part) : part_(part) {}
  void Add(std::string_view s) {
    buffer_.append(s.data(), s.size());
    Check();
  }
  // To be called after appending to buffer() directly.
  void Check() {
    // Writes only once 64 KiB have gathered, so the deflater gets large runs rather than single
    // tags.
    if (buffer_.size() >= kFlushBytes) Flush();
  }
  std::string& buffer() { return buffer_; }
  void Flush() {
    if (buffer_.empty()) return;
    part_.Write(buffer_);
    buffer_.clear();
  }

 private:
  DeflatedPart& part_;
  std::string buffer_;
};

// Every byte that is not a continuation byte (10xxxxxx) starts a character, and a four-byte lead
// (0xF0 and up) adds a second unit. Example: "é" (C3 A9) counts 1, and a four-byte sequence
// starting with F0 counts 2.
int64_t Utf16Units(std::string_view utf8) {
  int64_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++n;
    if (c >= 0xF0) ++n;  // a character past the basic plane takes two
  }
  return n;
}

// One cell written by a job: an inline string, or an empty cell (which
// keeps the used range a block of empty texts gives).
void AppendCell(std::string& out, int64_t row, int64_t column, const std::string& gbk, const std::string& style,
                const std::string& target) {
  const std::string ref = ColumnLetters(column) + ToDecimal(row);
  out += "<c r=\"";
  out += ref;
  out += '"';
  if (!style.empty()) {
    out += " s=\"";
    AppendXmlEscaped(out, style, true);
    out += '"';
  }
  // An empty text gives a self-closing cell with only its place and style, so it holds no value
  // but still counts toward the used range.
  if (gbk.empty()) {
    out += "/>";
    return;
  }
  // The length limit is checked on the escaped UTF-8 form, before XML escaping.
  const std::string text = EscapeOoxml(GbkToUtf8(gbk));
  if (Utf16Units(text) > kMaxCellCharacters)
    throw WorkbookErrorFor(WorkbookFailure::TooLarge, target,
                           Gbk("单元格") + ref + Gbk("的文字超过") + ToDecimal(kMaxCellCharacters) + Gbk("个字符"));
  // An inline string keeps the text in the cell itself, so the shared strings stay as they are;
  // xml:space="preserve" keeps leading and trailing spaces.
  out += " t=\"inlineStr\"><is><t xml:space=\"preserve\">";
  AppendXmlEscaped(out, text, false);
  out += "</t></is></c>";
}

// The cells of one row that the job wrote: those within the columns written
// there.
void AppendWrittenRow(std::string& out, const MemoryWorkbook::Row& row, int64_t columns, const std::string& target,
                      const std::string& emptyStyle = {}) {
  out += "<row r=\"";
  out += ToDecimal(row.number);
  out += "\">";
  // Cells past `columns` lie outside every written block in this row and are left out; only cells
  // with empty text take emptyStyle.
  for (const auto& cell : row.cells)
    if (cell.column <= columns)
      AppendCell(out, row.number, cell.column, cell.text, cell.text.empty() ? emptyStyle : std::string(), target);
  out += "</row>";
}

bool HasCellWithin(const MemoryWorkbook::Row& row, int64_t columns) {
  // Relies on the cells being sorted by column: if the first one lies past `columns`, every one
  // does.
  return !row.cells.empty() && row.cells.front().column <= columns;
}

// A start tag written again from what the parser read.
void AppendStartTag(std::string& out, const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& attributes, const std::string& firstName,
                    const std::string& firstValue, const char* leftOut, bool empty) {
  out += '<';
  out += name;
  // When firstName is given it goes first, carrying firstValue, and the read attribute of that
  // name is skipped, so "r" is replaced rather than doubled; leftOut drops one more attribute.
  if (!firstName.empty()) {
    out += ' ';
    out += firstName;
    out += "=\"";
    AppendXmlEscaped(out, firstValue, true);
    out += '"';
  }
  for (const auto& [n, v] : attributes) {
    if (n == firstName || (leftOut && n == leftOut)) continue;
    out += ' ';
    out += n;
    out += "=\"";
    AppendXmlEscaped(out, v, true);
    out += '"';
  }
  out += empty ? "/>" : ">";
}

// Handles one pass over one worksheet part. Construct it, call Run, then read formulaRemoved;
// every field below only moves forward with the parser's events.
class Patcher {
 public:
  Patcher(const Archive& source, const std::string& part, const MemoryWorkbook& book, int sheet,
          const SheetEdits& edits, const SheetRange& dimension, const std::string& target, DeflatedPart& out,
          const std::function<void()>& rowDone)
      : archive_(source),
        part_(part),
        rows_(book.Rows(sheet)),
        edits_(edits),
        dimension_(dimension),
        target_(target),
        out_(out),
        rowDone_(rowDone),
        source_(source, part) {}

  // False when the part is empty (it holds nothing to keep).
  bool Run() {
    // The read callback keeps a copy of every byte it feeds the parser in raw_, so any stretch of
    // the part can later be copied verbatim by offset.
    XmlPullParser parser([this](char* buffer, size_t capacity) {
      const size_t n = source_.Read(buffer, capacity);
      raw_.append(buffer, n);
      return n;
    });
    try {
      for (;;) {
        // The offsets before and after an event bound the bytes that event covers in the part.
        const int64_t before = parser.offset();
        const XmlPullParser::Event event = parser.Next();
        const int64_t after = parser.offset();
        if (event == XmlPullParser::Event::StartElement) {
          Start(parser, before, after);
        } else if (event == XmlPullParser::Event::EndElement) {
          End(parser, before, after);
        } else if (event == XmlPullParser::Event::End) {
          CopyTo(after);
          break;
        }
        // Unless a dimension or a cell is being held, each event's bytes go straight out, so
        // whatever the handlers neither dropped nor replaced is copied unchanged.
        if (!holding_) CopyTo(after);
      }
    } catch (const XmlSyntaxError& e) {
      // A syntax error on an empty source means the part had no content, and the caller then
      // writes a fresh sheet; any other syntax error is Damaged, with the parser's offset.
      if (source_.empty()) return false;
      throw Damaged(std::string(e.what()) + Gbk("，位置") + ToDecimal(e.offset()));
    }
    // Without sheetData there is no place to put the written rows.
    if (!dataSeen_) throw Damaged(Gbk("没有单元格区（sheetData）"));
    text_.Flush();
    return true;
  }

  bool formulaRemoved() const { return formulaRemoved_; }

 private:
  EWorkbookError Damaged(const std::string& gbkWhy) const {
    return archive_.Fail(WorkbookFailure::Damaged, Gbk("无法在原文件上修改“") + Utf8ToGbk(part_) + Gbk("”：") + gbkWhy);
  }

  // --- the part's own bytes ---

  std::string_view Raw(int64_t from, int64_t to) const {
    // Offset o of the part sits at raw_[head_ + (o - headOffset_)]; `from` must not lie before
    // headOffset_.
    return std::string_view(raw_).substr(head_ + static_cast<size_t>(from - headOffset_),
                                         static_cast<size_t>(to - from));
  }
  // CopyTo writes the pending bytes out, and DropTo discards them unwritten. Both ignore offsets
  // not past headOffset_, so repeating a call with the same offset does nothing.
  void CopyTo(int64_t offset) {
    if (offset <= headOffset_) return;
    text_.Add(Raw(headOffset_, offset));
    DropTo(offset);
  }
  void DropTo(int64_t offset) {
    if (offset <= headOffset_) return;
    head_ += static_cast<size_t>(offset - headOffset_);
    headOffset_ = offset;
    // Consumed bytes are erased only once there are at least 64 KiB of them and they make up at
    // least half of raw_, which keeps erases rare. Example: head_ 70000 with raw_ at 120000 bytes
    // erases; with raw_ at 200000 bytes it waits.
    if (head_ >= kFlushBytes && head_ * 2 >= raw_.size()) {
      raw_.erase(0, head_);
      head_ = 0;
    }
  }
  void Emit(std::string_view s) { text_.Add(s); }

  // --- events ---

  void Start(const XmlPullParser& x, int64_t before, int64_t after) {
    // The depth is that of the current element: 1 for the root, 2 for its children, 3 for rows, 4
    // for cells and 5 for what a cell holds.
    const int depth = x.depth();
    const std::string_view local = x.localName();
    if (depth == 1) {
      // Local names are compared, so a prefixed root still matches; any other root passes through
      // untouched and then fails the sheetData check.
      isWorksheet_ = local == "worksheet";
      return;
    }
    if (!isWorksheet_) return;
    // The dimension's bytes, children included, stay pending until its end, where they are dropped
    // for a tag with the new ref that keeps the read name.
    if (depth == 2 && local == "dimension" && !holding_) {
      CopyTo(before);
      holding_ = true;
      heldName_ = x.name();
      return;
    }
    if (depth == 2 && local == "sheetData" && !dataSeen_) {
      dataSeen_ = inData_ = true;
      // A self-closing sheetData is rewritten as an open tag so that written rows fit inside; its
      // end event adds the closing tag.
      if (x.emptyElement()) {
        CopyTo(before);
        DropTo(after);
        dataName_ = x.name();
        std::string tag;
        AppendStartTag(tag, dataName_, x.attributes(), {}, {}, nullptr, false);
        Emit(tag);
        dataEmpty_ = true;
      }
      return;
    }
    if (inData_ && depth == 3 && local == "row") return StartRow(x, before, after);
    if (inRow_ && depth == 4 && local == "c") return StartCell(x, before);
    if (inCell_ && depth == 5 && local == "f") return StartFormula(x, before);
  }

  void End(const XmlPullParser& x, int64_t before, int64_t after) {
    const int depth = x.depth();
    if (depth == 2 && holding_ && !inData_ && x.localName() == "dimension") {
      DropTo(after);
      holding_ = false;
      Emit("<" + heldName_ + " ref=\"" + RangeText(dimension_) + "\"/>");
      return;
    }
    // At the end of sheetData, written rows numbered past the part's last row go in before the
    // closing tag.
    if (depth == 2 && inData_) {
      if (!dataEmpty_) CopyTo(before);
      EmitRowsBefore(INT64_MAX);
      if (dataEmpty_) Emit("</" + dataName_ + ">");
      inData_ = false;
      return;
    }
    if (depth == 3 && inRow_) return EndRow(before);
    if (depth == 4 && inCell_) return EndCell(after);
    if (depth == 5 && inFormula_) {
      inFormula_ = false;
      formulaEnd_ = after;
    }
  }

  // --- rows ---

  void StartRow(const XmlPullParser& x, int64_t before, int64_t after) {
    const std::string* number = x.Attribute("r");
    // A row without "r" follows the previous one, so after row 4 comes row 5. A non-numeric "r"
    // gives 0 through strtoll, which the range check rejects.
    const int64_t r = number ? std::strtoll(number->c_str(), nullptr, 10) : rowNo_ + 1;
    if (r < 1 || r > kSheetMaxRows) throw Damaged(Gbk("行号") + ToDecimal(r) + Gbk("超出范围"));
    // Rows must rise strictly, because written rows are merged in by number.
    if (r <= rowNo_) throw Damaged(Gbk("行没有按顺序排列"));
    CopyTo(before);
    EmitRowsBefore(r);
    rowNo_ = r;
    column_ = 0;
    writtenColumns_ = edits_.ColumnsWritten(r);
    // A row is affected when the sheet is cleared or a written block reaches it; only the cells of
    // affected rows are examined.
    affected_ = edits_.cleared || writtenColumns_ > 0;
    // rows_ is walked once, in step with the part: the written row with this number, if any,
    // becomes memRow_.
    memRow_ = next_ < rows_.size() && rows_[next_].number == r ? &rows_[next_++] : nullptr;
    memCell_ = 0;
    inRow_ = true;
    rowEmpty_ = x.emptyElement();
    rowName_ = x.name();
    if (affected_ || !number) {
      // The place of every row is written out, since rows may be added
      // before it; a row whose cells change loses its "spans" hint.
      DropTo(after);
      std::string tag;
      AppendStartTag(tag, rowName_, x.attributes(), "r", ToDecimal(r), affected_ ? "spans" : nullptr,
                     rowEmpty_ && !affected_);
      Emit(tag);
    }
  }

  void EndRow(int64_t before) {
    // An unaffected row gains nothing, and its end tag is copied as read.
    if (affected_) {
      if (!rowEmpty_) CopyTo(before);
      EmitCellsBefore(INT64_MAX);
      if (rowEmpty_) Emit("</" + rowName_ + ">");
    }
    inRow_ = false;
    // rowDone_ is called once for each row of the part and once for each written row added by
    // EmitRowsBefore.
    if (rowDone_) rowDone_();
  }

  // The rows the job wrote that the part does not have, up to `limit`.
  void EmitRowsBefore(int64_t limit) {
    while (next_ < rows_.size() && rows_[next_].number < limit) {
      const MemoryWorkbook::Row& row = rows_[next_++];
      const int64_t columns = edits_.ColumnsWritten(row.number);
      // Rows with no cell inside the written width are skipped. Example: a row below every block,
      // whose cells belong to no block.
      if (columns == 0 || !HasCellWithin(row, columns)) continue;
      AppendWrittenRow(text_.buffer(), row, columns, target_);
      text_.Check();
      if (rowDone_) rowDone_();
    }
  }

  // The cells of the current row the job wrote that the part does not
  // have, up to column `limit`.
  void EmitCellsBefore(int64_t limit) {
    if (!memRow_) return;
    while (memCell_ < memRow_->cells.size() && memRow_->cells[memCell_].column < limit) {
      const auto& cell = memRow_->cells[memCell_++];
      // Only cells within the written width are added, even in a cleared sheet.
      if (cell.column <= writtenColumns_) AppendCell(text_.buffer(), rowNo_, cell.column, cell.text, {}, target_);
    }
    text_.Check();
  }

  // --- cells ---

  void StartCell(const XmlPullParser& x, int64_t before) {
    // Without "r", a cell takes the column after the previous cell of the row.
    int64_t row = rowNo_, column = column_ + 1;
    const std::string* ref = x.Attribute("r");
    if (ref && !ParseCellRef(ref->c_str(), row, column))
      throw Damaged(Gbk("单元格地址“") + Utf8ToGbk(*ref) + Gbk("”不对"));
    // A cell placed in another row than the one it stands in would meet the
    // cells written there twice; cells out of order, the written ones.
    if (row != rowNo_ || (affected_ && column <= column_)) throw Damaged(Gbk("单元格没有按顺序排列"));
    column_ = column;
    CopyTo(before);
    // Written cells in earlier columns that the part lacks go out first.
    if (affected_) EmitCellsBefore(column);
    inCell_ = true;
    // The cell's bytes are held until EndCell decides whether to copy, rewrite or replace them.
    holding_ = true;
    cellStart_ = before;
    cellName_ = x.name();
    cellHasRef_ = ref != nullptr;
    const std::string* style = x.Attribute("s");
    cellStyle_ = style ? *style : std::string();
    // In a cleared sheet every cell is replaced; otherwise only the cells of affected rows within
    // the written width are.
    replace_ = affected_ && (edits_.cleared || column <= writtenColumns_);
    dropFormula_ = false;
  }

  void StartFormula(const XmlPullParser& x, int64_t before) {
    const std::string* type = x.Attribute("t");
    const std::string* shared = x.Attribute("si");
    const std::string* ref = x.Attribute("ref");
    const bool isShared = type && *type == "shared";
    // A replaced cell loses its formula with it. If that formula was the anchor of a shared
    // formula (it has both ref and si), its si is recorded so that later cells using it lose their
    // formula as well.
    if (replace_) {
      formulaRemoved_ = true;
      // The cells that follow this one's shared formula are left without it.
      if (isShared && ref && shared) orphans_.insert(*shared);
      return;
    }
    // (An array formula's first cell is the top left of its range, and the
    // job writes blocks from A1: a range reaching into a written block has
    // its first cell written too.)
    if (isShared && !ref && shared && orphans_.count(*shared) != 0) {
      dropFormula_ = inFormula_ = true;
      formulaRemoved_ = true;
      formulaStart_ = before;
      formulaEnd_ = before;
    }
  }

  void EndCell(int64_t after) {
    inCell_ = false;
    holding_ = false;
    if (replace_) {
      DropTo(after);
      const MemoryWorkbook::Cell* written = nullptr;
      if (memRow_) {
        while (memCell_ < memRow_->cells.size() && memRow_->cells[memCell_].column < column_) ++memCell_;
        if (memCell_ < memRow_->cells.size() && memRow_->cells[memCell_].column == column_)
          written = &memRow_->cells[memCell_++];
      }
      // Inside the written width the cell takes the written text, or empty text when none was
      // written there, and keeps its old style. Outside that width, in a cleared sheet, a styled
      // cell keeps only its style and an unstyled one disappears.
      if (column_ <= writtenColumns_)
        AppendCell(text_.buffer(), rowNo_, column_, written ? written->text : std::string(), cellStyle_, target_);
      else if (!cellStyle_.empty())  // a cleared cell keeps its format
        AppendCell(text_.buffer(), rowNo_, column_, {}, cellStyle_, target_);
      text_.Check();
      return;
    }
    // Because holding_ is now false, Run copies the held bytes right after this returns.
    if (!dropFormula_ && (cellHasRef_ || !affected_)) return;  // copied as it stands
    std::string cell(Raw(cellStart_, after));
    if (dropFormula_)
      cell.erase(static_cast<size_t>(formulaStart_ - cellStart_), static_cast<size_t>(formulaEnd_ - formulaStart_));
    // In an affected row, a cell without "r" gets one, since written cells may now stand before it
    // and shift its implied place. Example: column 4 of row 3 gets r="D3".
    if (!cellHasRef_) {
      const size_t tag = cell.find("<" + cellName_);
      if (tag != std::string::npos)
        cell.insert(tag + 1 + cellName_.size(), " r=\"" + ColumnLetters(column_) + ToDecimal(rowNo_) + "\"");
    }
    DropTo(after);
    Emit(cell);
  }

  // part_, target_ and rowDone_ are references to the caller's objects and must outlive the
  // Patcher.
  const Archive& archive_;
  const std::string& part_;
  const std::vector<MemoryWorkbook::Row>& rows_;
  const SheetEdits& edits_;
  const SheetRange dimension_;
  const std::string& target_;
  DeflatedPart& out_;
  const std::function<void()>& rowDone_;
  SheetSource source_;

  std::string raw_;
  size_t head_ = 0;         // raw_[head_] is the byte at headOffset_
  int64_t headOffset_ = 0;  // of the part, the first byte not yet copied or dropped
  bool holding_ = false;    // the bytes since headOffset_ wait for a decision
  std::string heldName_;

  bool isWorksheet_ = false, dataSeen_ = false, inData_ = false, dataEmpty_ = false;
  std::string dataName_;
  size_t next_ = 0;  // the next of rows_ not yet met
  int64_t rowNo_ = 0, column_ = 0, writtenColumns_ = 0;
  bool inRow_ = false, affected_ = false, rowEmpty_ = false;
  std::string rowName_;
  const MemoryWorkbook::Row* memRow_ = nullptr;
  size_t memCell_ = 0;

  bool inCell_ = false, cellHasRef_ = false, replace_ = false, dropFormula_ = false, inFormula_ = false;
  int64_t cellStart_ = 0, formulaStart_ = 0, formulaEnd_ = 0;
  std::string cellName_, cellStyle_;
  // The si values of shared formulas whose anchor cell was replaced.
  std::set<std::string> orphans_;
  bool formulaRemoved_ = false;

  // Declared after out_, since members are initialized in declaration order.
  PartText text_{out_};
};

// The SpreadsheetML main namespace, used for a sheet that PatchWorksheet writes from scratch.
const char* kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

}  // namespace

// Builds a complete minimal worksheet: a dimension taken from the used range, one default view, a
// default row height and page margins, then every row of the sheet with all of its cells. Cells
// with empty text take emptyStyle.
void WriteNewWorksheet(const MemoryWorkbook& book, int sheet, const std::string& mainNamespace,
                       const std::string& target, DeflatedPart& out, const std::function<void()>& rowDone,
                       const std::string& emptyStyle) {
  PartText text(out);
  std::string& b = text.buffer();
  b += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"";
  AppendXmlEscaped(b, mainNamespace, true);
  b += "\"><dimension ref=\"" + RangeText(book.ReadUsedRange(sheet)) +
       "\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>"
       "<sheetData>";
  for (const MemoryWorkbook::Row& row : book.Rows(sheet)) {
    AppendWrittenRow(b, row, INT64_MAX, target, emptyStyle);
    text.Check();
    if (rowDone) rowDone();
  }
  b += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
       "footer=\"0.3\"/></worksheet>";
  text.Flush();
}

// formulaRemoved reports whether any formula was dropped. When the fresh-sheet fallback is taken,
// it stays at its default.
PatchResult PatchWorksheet(const Archive& source, const std::string& part, const MemoryWorkbook& book, int sheet,
                           const SheetEdits& edits, const SheetRange& dimension, const std::string& target,
                           DeflatedPart& out, const std::function<void()>& rowDone) {
  Patcher patcher(source, part, book, sheet, edits, dimension, target, out, rowDone);
  PatchResult result;
  if (!patcher.Run()) {
    // An empty part: what the sheet holds now is all the job wrote.
    WriteNewWorksheet(book, sheet, kMainNamespace, target, out, rowDone);
    return result;
  }
  result.formulaRemoved = patcher.formulaRemoved();
  return result;
}

}  // namespace lumarin
