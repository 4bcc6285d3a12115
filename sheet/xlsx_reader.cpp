#include "sheet/xlsx_reader.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>
#include <vector>

#include "core/text.h"
#include "sheet/cell_text.h"
#include "sheet/workbook_errors.h"
#include "sheet/xlsx_parts.h"
#include "sheet/xml_pull.h"

namespace lumarin {

namespace {

// The text content of a node: its character data and that of its children.
void AppendText(const pugi::xml_node& n, std::string& out) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  }
}

// The text of a string item (<si> or <is>): a plain <t>, or the <t> of each
// rich-text run <r>, joined. Phonetic guides (<rPh>) are not part of it.
std::string StringItemText(const pugi::xml_node& item) {
  std::string out;
  for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
    if (Is(c, "t")) AppendText(c, out);
    if (Is(c, "r"))
      for (pugi::xml_node t = c.first_child(); t; t = t.next_sibling())
        if (Is(t, "t")) AppendText(t, out);
  }
  return UnescapeOoxml(out);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// --- the workbook's parts ---

struct Styles {
  std::vector<std::string> dateFormatOfXf;  // per cell format: its date format code, or empty
};

Styles ReadStyles(const Archive& archive, const std::string& name) {
  Styles styles;
  if (name.empty()) return styles;
  Part part;
  Parse(archive, name, part);
  pugi::xml_node sheet = Child(part.doc, "styleSheet");
  std::vector<std::pair<int, std::string>> custom;
  for (pugi::xml_node f : Child(sheet, "numFmts").children())
    if (Is(f, "numFmt")) custom.emplace_back(f.attribute("numFmtId").as_int(-1), f.attribute("formatCode").value());
  for (pugi::xml_node xf : Child(sheet, "cellXfs").children()) {
    if (!Is(xf, "xf")) continue;
    int id = xf.attribute("numFmtId").as_int(0);
    std::string code = BuiltInDateFormat(id);
    for (const auto& [cid, ccode] : custom)
      if (cid == id) code = IsDateFormat(ccode) ? ccode : std::string();
    styles.dateFormatOfXf.push_back(code);
  }
  return styles;
}

std::vector<std::string> ReadSharedStrings(const Archive& archive, const std::string& name,
                                           const WorkbookLimits& limits) {
  std::vector<std::string> strings;
  if (name.empty()) return strings;
  Part part;
  Parse(archive, name, part);
  // The table's own count attributes are not trusted for anything.
  for (pugi::xml_node si : Child(part.doc, "sst").children()) {
    if (!Is(si, "si")) continue;
    if (static_cast<int64_t>(strings.size()) >= limits.maxSharedStrings)
      throw archive.Fail(WorkbookFailure::TooLarge,
                         Gbk("共享字符串表超过") + ToDecimal(limits.maxSharedStrings) + Gbk("条"));
    strings.push_back(CellTextFromUtf8(StringItemText(si)));
  }
  return strings;
}

bool ParseNumber(const char* text, double& value) {
  const char* end = text + std::strlen(text);
  while (text < end && (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')) ++text;
  while (end > text && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r')) --end;
  if (text < end && *text == '+') ++text;
  auto [ptr, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && ptr == end;
}

// An ISO 8601 date or date-time written as text (cells of type "d").
std::string IsoDateText(const std::string& iso) {
  int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
  int n = std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d", &y, &m, &d, &hh, &mm, &ss);
  if (n < 3) return iso;
  std::string out = std::to_string(y) + "/" + std::to_string(m) + "/" + std::to_string(d);
  if (n >= 5 && (hh || mm || ss)) {
    char t[32];
    std::snprintf(t, sizeof t, " %d:%02d:%02d", hh, mm, ss);
    out += t;
  }
  return out;
}

EWorkbookError TooManyCells(const Archive& archive, const WorkbookLimits& limits) {
  return archive.Fail(WorkbookFailure::TooLarge, Gbk("单元格超过") + ToDecimal(limits.maxCells) + Gbk("个或文字过多"));
}

// Days from the 1900 date system's epoch to the 1904 system's: a date is
// kept as its serial in the 1900 system whatever the workbook uses.
constexpr double kDays1904To1900 = 1462;

struct SheetContext {
  const Archive& archive;
  const std::vector<std::string>& strings;
  const Styles& styles;
  bool date1904;
  const WorkbookLimits& limits;
  int64_t textBytes = 0;
};

// What a cell element holds, as read from the stream.
struct CellParts {
  std::string ref, type, style;  // its attributes r, t, s as written
  bool hasRef = false, hasStyle = false;
  std::string value;       // the text of its first <v>
  std::string inlineText;  // the text of its first <is> (plain and rich-text runs)
  bool hasInline = false;

  void Clear() {
    ref.clear();
    type.clear();
    style.clear();
    value.clear();
    inlineText.clear();
    hasRef = hasStyle = hasInline = false;
  }
};

// One cell's value: its GBK text with its kind.
struct CellRead {
  std::string text;
  CellKind kind = CellKind::Text;
  double number = 0;
  std::string format;
};

CellRead ReadCellValue(const CellParts& c, SheetContext& ctx) {
  const std::string& type = c.type;
  const std::string& raw = c.value;
  CellRead out;
  if (type == "s") {
    int64_t index = -1;
    auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), index);
    if (ec != std::errc() || index < 0 || index >= static_cast<int64_t>(ctx.strings.size()))
      throw ctx.archive.Fail(WorkbookFailure::Damaged,
                             Gbk("单元格") + Utf8ToGbk(c.ref) + Gbk("指向不存在的共享字符串"));
    out.text = ctx.strings[static_cast<size_t>(index)];
    return out;
  }
  if (type == "inlineStr") {
    if (c.hasInline) out.text = CellTextFromUtf8(UnescapeOoxml(c.inlineText));
    return out;
  }
  if (type == "str") {
    out.text = CellTextFromUtf8(UnescapeOoxml(raw));
    return out;
  }
  if (type == "e") return out;
  if (type == "b") {
    const bool truth = raw == "1" || raw == "true";
    out.text = truth ? "TRUE" : "FALSE";
    out.kind = CellKind::Bool;
    out.number = truth ? 1 : 0;
    return out;
  }
  if (type == "d") {
    out.text = IsoDateText(raw);
    return out;
  }
  double value = 0;
  if (raw.empty() || !ParseNumber(raw.c_str(), value)) {
    out.text = Utf8ToGbk(raw);
    return out;
  }
  const size_t xf = c.hasStyle ? static_cast<size_t>(std::strtoull(c.style.c_str(), nullptr, 10)) : 0;
  if (xf < ctx.styles.dateFormatOfXf.size() && !ctx.styles.dateFormatOfXf[xf].empty()) {
    out.format = ctx.styles.dateFormatOfXf[xf];
    out.text = Utf8ToGbk(DateText(value, out.format, ctx.date1904));
    out.kind = CellKind::Date;
    out.number = ctx.date1904 ? value + kDays1904To1900 : value;
    return out;
  }
  out.text = PlainNumberText(value);
  out.kind = CellKind::Number;
  out.number = value;
  return out;
}

// Where the stream is inside a worksheet. Only the first <sheetData> of the
// root <worksheet> holds cells; of a cell, the first <v> and the first <is>
// count, and of an <is>, the <t> of its own and of its rich-text runs <r>
// (phonetic guides <rPh> are no part of the text).
class SheetCells {
 public:
  SheetCells(MemoryWorkbook& book, int sheet, SheetContext& ctx) : book_(book), sheet_(sheet), ctx_(ctx) {}

  void Start(const XmlPullParser& x) {
    const std::string_view local = x.localName();
    const int depth = x.depth();
    if (depth == 1) {
      isWorksheet_ = local == "worksheet";
    } else if (depth == 2) {
      inData_ = isWorksheet_ && !dataSeen_ && local == "sheetData";
      dataSeen_ = dataSeen_ || inData_;
    } else if (inData_ && depth == 3 && local == "row") {
      StartRow(x);
    } else if (inRow_ && depth == 4 && local == "c") {
      StartCell(x);
    } else if (inCell_ && depth == 5) {
      capture_ = nullptr;
      if (local == "v" && !valueSeen_) {
        valueSeen_ = true;
        capture_ = &cell_.value;
        captureDepth_ = 5;
      } else if (local == "is" && !cell_.hasInline) {
        cell_.hasInline = inInline_ = true;
      }
    } else if (inInline_ && ((depth == 6 && local == "t") || (depth == 7 && inRun_ && local == "t"))) {
      capture_ = &cell_.inlineText;
      captureDepth_ = depth;
    } else if (inInline_ && depth == 6 && local == "r") {
      inRun_ = true;
    }
  }

  void End(const XmlPullParser& x) {
    const int depth = x.depth();
    if (capture_ && depth == captureDepth_) capture_ = nullptr;
    if (depth == 2) inData_ = false;
    if (depth == 3) inRow_ = false;
    if (depth == 4 && inCell_) EndCell();
    if (depth == 5) inInline_ = false;
    if (depth == 6) inRun_ = false;
  }

  void Text(const XmlPullParser& x) {
    if (!capture_ || x.depth() != captureDepth_) return;
    *capture_ += x.text();
    if (ctx_.textBytes + static_cast<int64_t>(capture_->size()) > ctx_.limits.maxTextBytes) TooMuchText();
  }

 private:
  void StartRow(const XmlPullParser& x) {
    const std::string* number = x.Attribute("r");
    const int64_t r = number ? std::strtoll(number->c_str(), nullptr, 10) : rowNo_ + 1;
    if (r < 1 || r > kSheetMaxRows)
      throw ctx_.archive.Fail(WorkbookFailure::Damaged, Gbk("行号") + ToDecimal(r) + Gbk("超出范围"));
    rowNo_ = r;
    column_ = 0;
    inRow_ = true;
  }

  void StartCell(const XmlPullParser& x) {
    cell_.Clear();
    if (const std::string* a = x.Attribute("r")) cell_.ref = *a, cell_.hasRef = true;
    if (const std::string* a = x.Attribute("t")) cell_.type = *a;
    if (const std::string* a = x.Attribute("s")) cell_.style = *a, cell_.hasStyle = true;
    inCell_ = true;
    valueSeen_ = inInline_ = inRun_ = false;
    capture_ = nullptr;
  }

  void EndCell() {
    inCell_ = false;
    int64_t cr = rowNo_, cc = column_ + 1;
    if (cell_.hasRef && !ParseCellRef(cell_.ref.c_str(), cr, cc))
      throw ctx_.archive.Fail(WorkbookFailure::Damaged, Gbk("单元格地址“") + Utf8ToGbk(cell_.ref) + Gbk("”不对"));
    if (cc > kSheetMaxColumns) throw ctx_.archive.Fail(WorkbookFailure::Damaged, Gbk("列超出范围"));
    column_ = cc;
    CellRead cell = ReadCellValue(cell_, ctx_);
    ctx_.textBytes += static_cast<int64_t>(cell.text.size());
    if (book_.CellCount() >= ctx_.limits.maxCells || ctx_.textBytes > ctx_.limits.maxTextBytes) TooMuchText();
    if (cell.kind == CellKind::Text)
      book_.SetCell(sheet_, cr, cc, std::move(cell.text));
    else
      book_.SetValueCell(sheet_, cr, cc, std::move(cell.text), cell.kind, cell.number, cell.format);
  }

  [[noreturn]] void TooMuchText() const { throw TooManyCells(ctx_.archive, ctx_.limits); }

  MemoryWorkbook& book_;
  const int sheet_;
  SheetContext& ctx_;
  bool isWorksheet_ = false, inData_ = false, dataSeen_ = false, inRow_ = false, inCell_ = false;
  bool valueSeen_ = false, inInline_ = false, inRun_ = false;
  int64_t rowNo_ = 0, column_ = 0;
  CellParts cell_;
  std::string* capture_ = nullptr;
  int captureDepth_ = 0;
};

// Runs the pull parser over a worksheet part, handing each event to
// `handler` (Start, End, Text). An empty part holds nothing; any other
// fault of its XML is damage.
template <typename Handler>
void PullSheet(const Archive& archive, const std::string& name, SheetSource& source, Handler& handler) {
  XmlPullParser parser([&source](char* buffer, size_t capacity) { return source.Read(buffer, capacity); });
  try {
    for (;;) {
      switch (parser.Next()) {
        case XmlPullParser::Event::StartElement:
          handler.Start(parser);
          break;
        case XmlPullParser::Event::EndElement:
          handler.End(parser);
          break;
        case XmlPullParser::Event::Text:
          handler.Text(parser);
          break;
        case XmlPullParser::Event::End:
          return;
      }
    }
  } catch (const XmlSyntaxError& e) {
    if (source.empty()) return;
    throw archive.Fail(WorkbookFailure::Damaged, Gbk("“") + Utf8ToGbk(name) + Gbk("”不是完好的XML（") + e.what() +
                                                     Gbk("，位置") + ToDecimal(e.offset()) + Gbk("）"));
  }
}

// Counts the cells of a worksheet without keeping any, and refuses the
// workbook as soon as they pass `budget`.
class CellCounter {
 public:
  CellCounter(int64_t budget, const Archive& archive) : budget_(budget), archive_(archive) {}
  void Start(const XmlPullParser& x) {
    const int depth = x.depth();
    if (depth == 1) {
      isWorksheet_ = x.localName() == "worksheet";
    } else if (depth == 2) {
      inData_ = isWorksheet_ && !dataSeen_ && x.localName() == "sheetData";
      dataSeen_ = dataSeen_ || inData_;
    } else if (inData_ && depth == 4 && x.localName() == "c" && ++cells_ > budget_) {
      throw TooManyCells(archive_, archive_.limits());
    }
  }
  void End(const XmlPullParser& x) {
    if (x.depth() == 2) inData_ = false;
  }
  void Text(const XmlPullParser&) {}

 private:
  const int64_t budget_;
  const Archive& archive_;
  int64_t cells_ = 0;
  bool isWorksheet_ = false, inData_ = false, dataSeen_ = false;
};

// The fewest bytes a cell takes in a worksheet ("<c/>").
constexpr int64_t kSmallestCellBytes = 4;

// Streams one worksheet part into the sheet: the memory it takes is the
// cells kept, not the part's size. A part that could hold more cells than
// the workbook may still take (its stated size bounds it, see
// Archive::Stream) is counted first, so that a small file inflating to tens
// of millions of cells is refused before any of them is built.
void ReadSheetPart(const Archive& archive, const std::string& name, MemoryWorkbook& book, int sheet, SheetContext& ctx,
                   const WorkbookProgress& progress) {
  const int64_t budget = ctx.limits.maxCells - book.CellCount();
  {
    SheetSource counting(archive, name);
    if (counting.stated() / kSmallestCellBytes > budget) {
      CellCounter counter(budget, archive);
      PullSheet(archive, name, counting, counter);
    }
  }
  SheetSource source(archive, name, progress);
  SheetCells cells(book, sheet, ctx);
  PullSheet(archive, name, source, cells);
}

}  // namespace

std::string UnescapeOoxml(const std::string& s) {
  if (s.find("_x") == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
      int h[4] = {HexValue(s[i + 2]), HexValue(s[i + 3]), HexValue(s[i + 4]), HexValue(s[i + 5])};
      if (h[0] >= 0 && h[1] >= 0 && h[2] >= 0 && h[3] >= 0) {
        AppendUtf8(static_cast<uint32_t>(h[0] << 12 | h[1] << 8 | h[2] << 4 | h[3]), out);
        i += 6;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::unique_ptr<MemoryWorkbook> ReadXlsx(zip* z, const std::string& path, const WorkbookLimits& limits,
                                         const WorkbookProgress& progress, XlsxLayout* layout) {
  Archive archive(z, path, limits);
  std::string workbookName = WorkbookPartName(archive);
  if (workbookName.empty()) throw archive.Fail(WorkbookFailure::NotAWorkbook, Gbk("这个压缩文件里没有工作簿"));
  Part workbook;
  Parse(archive, workbookName, workbook);
  pugi::xml_node root = Child(workbook.doc, "workbook");
  if (!root) throw archive.Fail(WorkbookFailure::NotAWorkbook, Gbk("这个压缩文件里没有工作簿"));

  std::vector<Relationship> rels = ReadRelationships(archive, workbookName);
  Styles styles = ReadStyles(archive, TargetOfType(rels, "/styles"));
  std::vector<std::string> strings = ReadSharedStrings(archive, TargetOfType(rels, "/sharedStrings"), limits);
  std::string date1904 = Child(root, "workbookPr").attribute("date1904").value();
  SheetContext ctx{archive, strings, styles, date1904 == "1" || date1904 == "true", limits};

  auto book = std::make_unique<MemoryWorkbook>();
  book->RemoveAllSheets();
  for (pugi::xml_node s : Child(root, "sheets").children()) {
    if (!Is(s, "sheet")) continue;
    if (book->SheetCount() >= limits.maxSheets)
      throw archive.Fail(WorkbookFailure::TooLarge, Gbk("工作表超过") + ToDecimal(limits.maxSheets) + Gbk("张"));
    int sheet = book->AddSheet(Utf8ToGbk(s.attribute("name").value()));
    std::string id = RelationshipId(s);
    XlsxLayout::Sheet where;
    for (const auto& r : rels) {
      if (r.id != id || r.external || !EndsWith(r.type, "/worksheet")) continue;
      ReadSheetPart(archive, r.target, *book, sheet, ctx, progress);
      if (where.part.empty()) where.part = r.target;
    }
    if (layout) layout->sheets.push_back(where);
  }
  if (book->SheetCount() == 0) throw archive.Fail(WorkbookFailure::Damaged, Gbk("工作簿里没有工作表"));
  if (layout) layout->workbookPart = workbookName;
  book->SetActiveSheet(Child(Child(root, "bookViews"), "workbookView").attribute("activeTab").as_int(0));
  return book;
}

}  // namespace lumarin
