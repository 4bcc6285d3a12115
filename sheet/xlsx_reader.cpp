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
#include "sheet/xml_pull.h"

namespace lumarin {

namespace {

constexpr int64_t kMaxRows = 1048576;
constexpr int64_t kMaxColumns = 16384;

// --- XML helpers: names are compared without their namespace prefix, since
// writers differ in the prefixes they use. ---

const char* LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

bool Is(const pugi::xml_node& n, const char* local) {
  return n.type() == pugi::node_element && std::strcmp(LocalName(n.name()), local) == 0;
}

pugi::xml_node Child(const pugi::xml_node& n, const char* local) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (Is(c, local)) return c;
  return {};
}

// The relationship id attribute (r:id, whatever its prefix).
std::string RelationshipId(const pugi::xml_node& n) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (std::strchr(a.name(), ':') && std::strcmp(LocalName(a.name()), "id") == 0) return a.value();
  return {};
}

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

// --- the archive ---

class Archive {
 public:
  Archive(zip* z, const std::string& path, const WorkbookLimits& limits) : zip_(z), path_(path), limits_(limits) {}

  bool Has(const std::string& name) const { return Locate(name) >= 0; }

  // The whole inflated part, refused past the part limit whatever its
  // header claims. A missing part is an empty text.
  std::string Read(const std::string& name) const {
    zip_int64_t index = Locate(name);
    if (index < 0) return {};
    zip_file_t* f = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
    if (!f) throw Fail(WorkbookFailure::Damaged, Gbk("无法解压“") + Utf8ToGbk(name) + Gbk("”"));
    std::string data;
    char buf[1 << 16];
    for (;;) {
      zip_int64_t n = zip_fread(f, buf, sizeof buf);
      if (n < 0) {
        zip_fclose(f);
        throw Fail(WorkbookFailure::Damaged, Gbk("“") + Utf8ToGbk(name) + Gbk("”解压出错"));
      }
      if (n == 0) break;
      if (static_cast<int64_t>(data.size()) + n > limits_.maxPartBytes) {
        zip_fclose(f);
        throw Fail(WorkbookFailure::TooLarge,
                   Gbk("“") + Utf8ToGbk(name) + Gbk("”解压后超过") + ToDecimal(limits_.maxPartBytes >> 20) + "MiB");
      }
      data.append(buf, static_cast<size_t>(n));
    }
    zip_fclose(f);
    return data;
  }

  EWorkbookError Fail(WorkbookFailure reason, const std::string& gbkDetail) const {
    return WorkbookErrorFor(reason, path_, gbkDetail);
  }

  // A part read in chunks, refused past the part limit as Read refuses it;
  // the size its header states is used for progress only. A missing part
  // reads as empty.
  class Stream {
   public:
    Stream(const Archive& archive, const std::string& name) : archive_(archive), name_(name) {
      const zip_int64_t index = archive.Locate(name);
      if (index < 0) return;
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(archive.zip_, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
        stated_ = static_cast<int64_t>(std::min<zip_uint64_t>(st.size, INT64_MAX));
      file_ = zip_fopen_index(archive.zip_, static_cast<zip_uint64_t>(index), 0);
      if (!file_) throw archive.Fail(WorkbookFailure::Damaged, Gbk("无法解压“") + Utf8ToGbk(name) + Gbk("”"));
    }
    ~Stream() {
      if (file_) zip_fclose(file_);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    size_t Read(char* buffer, size_t capacity) {
      if (!file_) return 0;
      const zip_int64_t n = zip_fread(file_, buffer, capacity);
      if (n < 0) throw archive_.Fail(WorkbookFailure::Damaged, Gbk("“") + Utf8ToGbk(name_) + Gbk("”解压出错"));
      done_ += n;
      if (done_ > archive_.limits_.maxPartBytes)
        throw archive_.Fail(WorkbookFailure::TooLarge, Gbk("“") + Utf8ToGbk(name_) + Gbk("”解压后超过") +
                                                           ToDecimal(archive_.limits_.maxPartBytes >> 20) + "MiB");
      return static_cast<size_t>(n);
    }
    int64_t done() const { return done_; }
    // The stated size, or what was read when that is more.
    int64_t total() const { return std::max(stated_, done_); }

   private:
    const Archive& archive_;
    const std::string& name_;
    zip_file_t* file_ = nullptr;
    int64_t stated_ = 0, done_ = 0;
  };

 private:
  zip_int64_t Locate(const std::string& name) const {
    zip_int64_t i = zip_name_locate(zip_, name.c_str(), 0);
    return i >= 0 ? i : zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
  }
  zip* zip_;
  const std::string& path_;
  const WorkbookLimits& limits_;
};

// A parsed XML part. The document is parsed in place: its nodes point into
// `text`, which must stay where it is while the part lives.
struct Part {
  std::string text;
  pugi::xml_document doc;
  bool present = false;
};

void Parse(const Archive& archive, const std::string& name, Part& part) {
  part.text = archive.Read(name);
  if (part.text.empty()) return;
  pugi::xml_parse_result r = part.doc.load_buffer_inplace(
      part.text.data(), part.text.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_auto);
  if (!r)
    throw archive.Fail(WorkbookFailure::Damaged, Gbk("“") + Utf8ToGbk(name) + Gbk("”不是完好的XML（") +
                                                     r.description() + Gbk("，位置") + ToDecimal(r.offset) + Gbk("）"));
  part.present = true;
}

// The folder of a part name ("xl/workbook.xml" -> "xl/").
std::string FolderOf(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// A relationship target against the folder of the part that names it:
// "/xl/a.xml" is from the archive's root, "worksheets/s1.xml" and
// "../x.xml" are relative.
std::string ResolveTarget(const std::string& folder, const std::string& target) {
  std::vector<std::string> parts;
  std::string whole = target.empty() || target[0] != '/' ? folder + target : target.substr(1);
  size_t start = 0;
  while (start <= whole.size()) {
    size_t slash = whole.find('/', start);
    if (slash == std::string::npos) slash = whole.size();
    std::string piece = whole.substr(start, slash - start);
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// The relationships of a part: id -> (type, resolved target).
struct Relationship {
  std::string id, type, target;
};

std::vector<Relationship> ReadRelationships(const Archive& archive, const std::string& partName) {
  std::string folder = FolderOf(partName);
  std::string relsName = folder + "_rels/" + partName.substr(folder.size()) + ".rels";
  Part rels;
  Parse(archive, relsName, rels);
  std::vector<Relationship> out;
  for (pugi::xml_node r : Child(rels.doc, "Relationships").children()) {
    if (!Is(r, "Relationship")) continue;
    out.push_back(
        {r.attribute("Id").value(), r.attribute("Type").value(), ResolveTarget(folder, r.attribute("Target").value())});
  }
  return out;
}

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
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
    strings.push_back(Utf8ToGbk(StringItemText(si)));
  }
  return strings;
}

// "B12" -> row 12, column 2. False for anything else or past the sheet's
// limits.
bool ParseCellRef(const char* ref, int64_t& row, int64_t& column) {
  int64_t c = 0, r = 0;
  const char* p = ref;
  while (*p >= 'A' && *p <= 'Z' && c <= kMaxColumns) c = c * 26 + (*p++ - 'A' + 1);
  if (p == ref) return false;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && r <= kMaxRows) r = r * 10 + (*p++ - '0');
  if (p == digits || *p != '\0' || c > kMaxColumns || r < 1 || r > kMaxRows) return false;
  row = r;
  column = c;
  return true;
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

// One cell's value as GBK text.
std::string CellText(const CellParts& c, SheetContext& ctx) {
  const std::string& type = c.type;
  const std::string& raw = c.value;
  if (type == "s") {
    int64_t index = -1;
    auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), index);
    if (ec != std::errc() || index < 0 || index >= static_cast<int64_t>(ctx.strings.size()))
      throw ctx.archive.Fail(WorkbookFailure::Damaged,
                             Gbk("单元格") + Utf8ToGbk(c.ref) + Gbk("指向不存在的共享字符串"));
    return ctx.strings[static_cast<size_t>(index)];
  }
  if (type == "inlineStr") return c.hasInline ? Utf8ToGbk(UnescapeOoxml(c.inlineText)) : std::string();
  if (type == "str") return Utf8ToGbk(UnescapeOoxml(raw));
  if (type == "e") return {};
  if (type == "b") return raw == "1" || raw == "true" ? "TRUE" : "FALSE";
  if (type == "d") return IsoDateText(raw);
  double value = 0;
  if (raw.empty() || !ParseNumber(raw.c_str(), value)) return Utf8ToGbk(raw);
  const size_t xf = c.hasStyle ? static_cast<size_t>(std::strtoull(c.style.c_str(), nullptr, 10)) : 0;
  if (xf < ctx.styles.dateFormatOfXf.size() && !ctx.styles.dateFormatOfXf[xf].empty())
    return Utf8ToGbk(DateText(value, ctx.styles.dateFormatOfXf[xf], ctx.date1904));
  return PlainNumberText(value);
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
    if (r < 1 || r > kMaxRows)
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
    if (cc > kMaxColumns) throw ctx_.archive.Fail(WorkbookFailure::Damaged, Gbk("列超出范围"));
    column_ = cc;
    std::string text = CellText(cell_, ctx_);
    ctx_.textBytes += static_cast<int64_t>(text.size());
    if (book_.CellCount() >= ctx_.limits.maxCells || ctx_.textBytes > ctx_.limits.maxTextBytes) TooMuchText();
    book_.SetCell(sheet_, cr, cc, std::move(text));
  }

  [[noreturn]] void TooMuchText() const {
    throw ctx_.archive.Fail(WorkbookFailure::TooLarge,
                            Gbk("单元格超过") + ToDecimal(ctx_.limits.maxCells) + Gbk("个或文字过多"));
  }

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

// True when a part starts as UTF-16 does (a byte order mark, or "<" as a
// 16-bit unit).
bool LooksUtf16(const char* p, size_t n) {
  if (n < 2) return false;
  const unsigned char a = static_cast<unsigned char>(p[0]), b = static_cast<unsigned char>(p[1]);
  return (a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF) || (a == '<' && b == 0) || (a == 0 && b == '<');
}

// A UTF-16 worksheet (rare: the writers of .xlsx write UTF-8) is read whole
// and converted, as the small parts are.
std::string Utf16PartAsUtf8(const Archive& archive, const std::string& name) {
  Part part;
  Parse(archive, name, part);
  std::ostringstream out;
  part.doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

// The bytes of a worksheet part for the parser: the part as it inflates,
// or, for a UTF-16 part, the whole part converted to UTF-8.
class SheetSource {
 public:
  SheetSource(const Archive& archive, const std::string& name, const WorkbookProgress& progress)
      : archive_(archive), name_(name), stream_(archive, name), progress_(progress) {}

  size_t Read(char* buffer, size_t capacity) {
    if (converted_) return ReadConverted(buffer, capacity);
    const size_t n = stream_.Read(buffer, capacity);
    if (stream_.done() == static_cast<int64_t>(n) && LooksUtf16(buffer, n)) {
      converted_ = true;
      text_ = Utf16PartAsUtf8(archive_, name_);
      return ReadConverted(buffer, capacity);
    }
    if (n > 0 && progress_) progress_(stream_.done(), stream_.total());
    return n;
  }

  // Nothing was in the part.
  bool empty() const { return stream_.done() == 0; }

 private:
  size_t ReadConverted(char* buffer, size_t capacity) {
    const size_t n = std::min(capacity, text_.size() - at_);
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return n;
  }

  const Archive& archive_;
  const std::string& name_;
  Archive::Stream stream_;
  const WorkbookProgress& progress_;
  bool converted_ = false;
  std::string text_;
  size_t at_ = 0;
};

// Streams one worksheet part into the sheet: the memory it takes is the
// cells kept, not the part's size.
void ReadSheetPart(const Archive& archive, const std::string& name, MemoryWorkbook& book, int sheet, SheetContext& ctx,
                   const WorkbookProgress& progress) {
  SheetSource source(archive, name, progress);
  XmlPullParser parser([&source](char* buffer, size_t capacity) { return source.Read(buffer, capacity); });
  SheetCells cells(book, sheet, ctx);
  try {
    for (;;) {
      switch (parser.Next()) {
        case XmlPullParser::Event::StartElement:
          cells.Start(parser);
          break;
        case XmlPullParser::Event::EndElement:
          cells.End(parser);
          break;
        case XmlPullParser::Event::Text:
          cells.Text(parser);
          break;
        case XmlPullParser::Event::End:
          return;
      }
    }
  } catch (const XmlSyntaxError& e) {
    if (source.empty()) return;  // an empty part holds no cells
    throw archive.Fail(WorkbookFailure::Damaged, Gbk("“") + Utf8ToGbk(name) + Gbk("”不是完好的XML（") + e.what() +
                                                     Gbk("，位置") + ToDecimal(e.offset()) + Gbk("）"));
  }
}

std::string TargetOfType(const std::vector<Relationship>& rels, const char* typeTail) {
  for (const auto& r : rels)
    if (EndsWith(r.type, typeTail)) return r.target;
  return {};
}

// The workbook part: from the package's relationships, or where writers put it.
std::string WorkbookPartName(const Archive& archive) {
  for (const auto& r : ReadRelationships(archive, ""))
    if (EndsWith(r.type, "/officeDocument") && archive.Has(r.target)) return r.target;
  return archive.Has("xl/workbook.xml") ? "xl/workbook.xml" : std::string();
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
                                         const WorkbookProgress& progress) {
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
    for (const auto& r : rels) {
      if (r.id != id || !EndsWith(r.type, "/worksheet")) continue;
      ReadSheetPart(archive, r.target, *book, sheet, ctx, progress);
    }
  }
  if (book->SheetCount() == 0) throw archive.Fail(WorkbookFailure::Damaged, Gbk("工作簿里没有工作表"));
  book->SetActiveSheet(Child(Child(root, "bookViews"), "workbookView").attribute("activeTab").as_int(0));
  return book;
}

}  // namespace lumarin
