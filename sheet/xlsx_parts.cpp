/*
 * Gives the reader and the writer access to an .xlsx package: zip entries inflated under the part
 * limit, parts parsed whole into pugixml, relationship targets resolved to part names, and
 * worksheets streamed for a pull parser. Archive::Stream is the one place an entry is inflated,
 * and it enforces the part limit and the entry's stated size. Archive::Read collects a Stream into
 * a string, Parse hands that string to pugixml, and ReadRelationships builds on Parse. SheetSource
 * wraps its own Stream and, when a part turns out to be UTF-16, rereads it whole through Parse and
 * serves it as UTF-8.
 */
#include "sheet/xlsx_parts.h"

#include <zip.h>

#include <climits>
#include <cstring>
#include <sstream>

#include "core/text.h"
#include "sheet/workbook_errors.h"

namespace lumarin {

// Keeps what follows the last colon: "x:sheet" gives "sheet", and a name with no colon is returned
// as it is.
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

// Only a prefixed attribute counts, so a plain "id" is never taken; the first one found wins.
std::string RelationshipId(const pugi::xml_node& n) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (std::strchr(a.name(), ':') && std::strcmp(LocalName(a.name()), "id") == 0) return a.value();
  return {};
}

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Only uppercase letters are read as the column, so "b12" fails. For example, "AA3" gives column
// 1*26+1 = 27 and row 3.
bool ParseCellRef(const char* ref, int64_t& row, int64_t& column) {
  int64_t c = 0, r = 0;
  const char* p = ref;
  while (*p >= 'A' && *p <= 'Z' && c <= kSheetMaxColumns) c = c * 26 + (*p++ - 'A' + 1);
  if (p == ref) return false;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && r <= kSheetMaxRows) r = r * 10 + (*p++ - '0');
  // Fails when there are no digits, when characters trail the digits, or when the row is 0.
  if (p == digits || *p != '\0' || c > kSheetMaxColumns || r < 1 || r > kSheetMaxRows) return false;
  row = r;
  column = c;
  return true;
}

// --- the archive ---

int64_t Archive::Locate(const std::string& name) const {
  zip_int64_t i = zip_name_locate(zip_, name.c_str(), 0);
  // Looks for an exact match first, so a case-blind match is used only when no entry has the exact
  // name.
  return i >= 0 ? i : zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
}

EWorkbookError Archive::Fail(WorkbookFailure reason, const std::string& gbkDetail) const {
  return WorkbookErrorFor(reason, path_, gbkDetail);
}

std::string Archive::Read(const std::string& name) const {
  Stream stream(*this, name);
  std::string data;
  char buf[1 << 16];
  while (size_t n = stream.Read(buf, sizeof buf)) data.append(buf, n);
  return data;
}

Archive::Stream::Stream(const Archive& archive, const std::string& name) : archive_(archive), name_(name) {
  const int64_t index = archive.Locate(name);
  if (index < 0) return;
  zip_stat_t st;
  zip_stat_init(&st);
  // The stated size is kept only when libzip reports it; otherwise Read does not enforce it.
  if (zip_stat_index(archive.zip_, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
    stated_ = static_cast<int64_t>(std::min<zip_uint64_t>(st.size, INT64_MAX));
    statedKnown_ = true;
  }
  // Reaching here means the entry exists, so a failure to open it is damage rather than a missing
  // part.
  file_ = zip_fopen_index(archive.zip_, static_cast<zip_uint64_t>(index), 0);
  if (!file_) throw archive.Fail(WorkbookFailure::Damaged, Gbk("无法解压“") + Utf8ToGbk(name) + Gbk("”"));
}

Archive::Stream::~Stream() {
  if (file_) zip_fclose(file_);
}

size_t Archive::Stream::Read(char* buffer, size_t capacity) {
  if (!file_) return 0;
  const zip_int64_t n = zip_fread(file_, buffer, capacity);
  if (n < 0) throw archive_.Fail(WorkbookFailure::Damaged, Gbk("“") + Utf8ToGbk(name_) + Gbk("”解压出错"));
  done_ += n;
  // The check runs after each chunk, so at most one chunk past the limit is inflated before the
  // refusal; the message gives the limit in MiB (>>20).
  if (done_ > archive_.limits_.maxPartBytes)
    throw archive_.Fail(WorkbookFailure::TooLarge, Gbk("“") + Utf8ToGbk(name_) + Gbk("”解压后超过") +
                                                       ToDecimal(archive_.limits_.maxPartBytes >> 20) + "MiB");
  if (statedKnown_ && done_ > stated_)
    throw archive_.Fail(WorkbookFailure::Damaged, Gbk("“") + Utf8ToGbk(name_) + Gbk("”解压后比声明的长"));
  return static_cast<size_t>(n);
}

void Parse(const Archive& archive, const std::string& name, Part& part, unsigned options) {
  part.text = archive.Read(name);
  // An empty or missing part leaves `present` false and the document empty, so callers that walk
  // it find no nodes.
  if (part.text.empty()) return;
  // The parse is in place, so the nodes point into part.text. parse_ws_pcdata keeps text nodes
  // that hold only whitespace.
  pugi::xml_parse_result r = part.doc.load_buffer_inplace(part.text.data(), part.text.size(),
                                                          options | pugi::parse_ws_pcdata, pugi::encoding_auto);
  if (!r)
    throw archive.Fail(WorkbookFailure::Damaged, Gbk("“") + Utf8ToGbk(name) + Gbk("”不是完好的XML（") +
                                                     r.description() + Gbk("，位置") + ToDecimal(r.offset) + Gbk("）"));
  part.present = true;
}

std::string FolderOf(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string ResolveTarget(const std::string& folder, const std::string& target) {
  std::vector<std::string> parts;
  // A target that begins with "/" is taken from the archive's root. For example, folder "xl/" with
  // "../docProps/app.xml" becomes "xl/../docProps/app.xml", which resolves to "docProps/app.xml".
  std::string whole = target.empty() || target[0] != '/' ? folder + target : target.substr(1);
  size_t start = 0;
  // `<=` lets the piece after the last slash be handled. Empty pieces from doubled slashes are
  // skipped, and a ".." at the root is dropped.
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

std::string RelationshipsPartOf(const std::string& partName) {
  const std::string folder = FolderOf(partName);
  return folder + "_rels/" + partName.substr(folder.size()) + ".rels";
}

std::vector<Relationship> ReadRelationships(const Archive& archive, const std::string& partName) {
  const std::string folder = FolderOf(partName);
  Part rels;
  // A missing rels part parses to an empty document, so no relationships are returned.
  Parse(archive, RelationshipsPartOf(partName), rels);
  std::vector<Relationship> out;
  for (pugi::xml_node r : Child(rels.doc, "Relationships").children()) {
    if (!Is(r, "Relationship")) continue;
    // External targets are kept verbatim, since they name no part in the archive.
    const bool external = std::strcmp(r.attribute("TargetMode").value(), "External") == 0;
    out.push_back({r.attribute("Id").value(), r.attribute("Type").value(),
                   external ? r.attribute("Target").value() : ResolveTarget(folder, r.attribute("Target").value()),
                   external});
  }
  return out;
}

std::string TargetOfType(const std::vector<Relationship>& rels, const char* typeTail) {
  for (const auto& r : rels)
    if (!r.external && EndsWith(r.type, typeTail)) return r.target;
  return {};
}

std::string WorkbookPartName(const Archive& archive) {
  for (const auto& r : ReadRelationships(archive, ""))
    if (!r.external && EndsWith(r.type, "/officeDocument") && archive.Has(r.target)) return r.target;
  return archive.Has("xl/workbook.xml") ? "xl/workbook.xml" : std::string();
}

// --- worksheets as the pull parser reads them ---

namespace {

// True when a part starts as UTF-16 does (a byte order mark, or "<" as a
// 16-bit unit).
bool LooksUtf16(const char* p, size_t n) {
  if (n < 2) return false;
  const unsigned char a = static_cast<unsigned char>(p[0]), b = static_cast<unsigned char>(p[1]);
  return (a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF) || (a == '<' && b == 0) || (a == 0 && b == '<');
}

std::string Utf16PartAsUtf8(const Archive& archive, const std::string& name) {
  Part part;
  Parse(archive, name, part);
  std::ostringstream out;
  part.doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

}  // namespace

SheetSource::SheetSource(const Archive& archive, const std::string& name, const WorkbookProgress& progress)
    : archive_(archive), name_(name), stream_(archive, name), progress_(progress) {}

size_t SheetSource::Read(char* buffer, size_t capacity) {
  if (converted_) return ReadConverted(buffer, capacity);
  const size_t n = stream_.Read(buffer, capacity);
  // The test applies only to the first chunk, when done() equals n. On conversion, that chunk is
  // discarded and the whole part is reread from the start.
  if (stream_.done() == static_cast<int64_t>(n) && LooksUtf16(buffer, n)) {
    converted_ = true;
    // The reread goes through Parse, so the part limit still applies. pugixml detects the UTF-16
    // and re-serializes the part as UTF-8.
    text_ = Utf16PartAsUtf8(archive_, name_);
    return ReadConverted(buffer, capacity);
  }
  // Progress reports bytes inflated against the stated size; converted text reports none.
  if (n > 0 && progress_) progress_(stream_.done(), stream_.total());
  return n;
}

size_t SheetSource::ReadConverted(char* buffer, size_t capacity) {
  // `at_` never passes the text's size, so this returns 0 once the text is used up, which ends the
  // parser's input.
  const size_t n = std::min(capacity, text_.size() - at_);
  std::memcpy(buffer, text_.data() + at_, n);
  at_ += n;
  return n;
}

}  // namespace lumarin
