/*
 * Saves a workbook as an xlsx zip package in one of two ways. PackageWorkbook sits on
 * MemoryWorkbook's cells and records, per sheet, the extents of blocks written, whether the sheet
 * was cleared, and which sheets were renamed. WritePackage runs PackageWriter in a fixed order:
 * find the changed and added sheets, patch the changed worksheets (which learns whether formulas
 * were removed), edit the workbook, relationships, content-types and app-properties documents,
 * then copy every other entry of the opened archive unchanged, with replacements in place and new
 * sheets at the end. WriteNewPackage instead builds a minimal package from scratch for a workbook
 * of text cells only. Both write to an OutputFile, read the finished zip back to check it, and
 * only then commit.
 */
#include "sheet/xlsx_package.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "core/errors.h"
#include "core/line_file.h"
#include "core/paths.h"
#include "core/text.h"
#include "sheet/workbook_errors.h"
#include "sheet/xlsx_parts.h"
#include "sheet/xml_pull.h"
#include "sheet/zip_writer.h"

namespace lumarin {

// --- PackageWorkbook ---------------------------------------------------------

PackageWorkbook::PackageWorkbook(MemoryWorkbook&& cells, std::shared_ptr<const XlsxPackage> package)
    : MemoryWorkbook(std::move(cells)), package_(std::move(package)) {}

// Grows edits_ so the sheet has a record, default-constructed for sheets not edited yet; the
// returned reference is valid only until the vector grows again.
SheetEdits& PackageWorkbook::EditsOf(int sheet) {
  if (edits_.size() <= static_cast<size_t>(sheet)) edits_.resize(static_cast<size_t>(sheet) + 1);
  return edits_[static_cast<size_t>(sheet)];
}

// Returns a copy, and an empty SheetEdits for a sheet never edited, without growing edits_, so it
// can stay const.
SheetEdits PackageWorkbook::Edits(int sheet) const {
  return static_cast<size_t>(sheet) < edits_.size() ? edits_[static_cast<size_t>(sheet)] : SheetEdits{};
}

// Sheets past the end of renamed_ were never renamed.
bool PackageWorkbook::Renamed(int sheet) const {
  return static_cast<size_t>(sheet) < renamed_.size() && renamed_[static_cast<size_t>(sheet)];
}

// The rename is made in memory first; the flag vector then grows like edits_, and the flag is
// never cleared again.
void PackageWorkbook::RenameSheet(int sheet, const std::string& name) {
  MemoryWorkbook::RenameSheet(sheet, name);
  if (renamed_.size() <= static_cast<size_t>(sheet)) renamed_.resize(static_cast<size_t>(sheet) + 1);
  renamed_[static_cast<size_t>(sheet)] = 1;
}

void PackageWorkbook::WriteBlock(int sheet, const SheetGrid& block) {
  MemoryWorkbook::WriteBlock(sheet, block);
  NoteBlock(sheet, block.rowCount(), block.columnCount());
}

// The extent is read before the move, since the block is moved-from afterwards.
void PackageWorkbook::WriteBlock(int sheet, SheetGrid&& block) {
  const int64_t rows = block.rowCount(), columns = block.columnCount();
  MemoryWorkbook::WriteBlock(sheet, std::move(block));
  NoteBlock(sheet, rows, columns);
}

// Keeps a list of (rows, columns) extents, compared as rectangles from a common corner, in which
// none lies inside another. For example, with {(10,3)}: a (5,2) block returns at once; (12,3)
// replaces (10,3); (5,8) is kept beside it, giving {(10,3),(5,8)}. An empty block records nothing.
void PackageWorkbook::NoteBlock(int sheet, int64_t rows, int64_t columns) {
  if (rows == 0 || columns == 0) return;
  auto& blocks = EditsOf(sheet).blocks;
  for (const auto& [r, c] : blocks)
    if (r >= rows && c >= columns) return;  // inside what is already written
  // Drops every recorded extent the new one covers; an equal extent cannot reach this point,
  // because the loop above already returned for it.
  blocks.erase(
      std::remove_if(blocks.begin(), blocks.end(),
                     [&](const std::pair<int64_t, int64_t>& b) { return b.first <= rows && b.second <= columns; }),
      blocks.end());
  blocks.emplace_back(rows, columns);
}

// The cleared flag stands for everything written before, so earlier extents are dropped; blocks
// written after the clear are recorded again.
void PackageWorkbook::ClearSheet(int sheet) {
  MemoryWorkbook::ClearSheet(sheet);
  SheetEdits& edits = EditsOf(sheet);
  edits.cleared = true;
  edits.blocks.clear();
}

// --- writing -----------------------------------------------------------------

namespace {

// The relationship type and content type given to new worksheets when the package offers no
// spelling of its own, and used as they are in a new package.
const char* kWorksheetType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const char* kWorksheetContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
const char* kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* kContentTypesPart = "[Content_Types].xml";

// The elements that follow <calcPr> in a workbook, in the order the format
// gives them.
const char* const kAfterCalcPr[] = {"oleSize",        "customWorkbookViews", "pivotCaches",
                                    "smartTagPr",     "smartTagTypes",       "webPublishing",
                                    "fileRecoveryPr", "webPublishObjects",   "extLst"};

// Lowercases byte by byte; part names are compared through it so that case does not matter.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The text before the first colon, such as "x" for "x:sheet"; empty for an unqualified name.
std::string PrefixOf(const char* qualifiedName) {
  const char* colon = std::strchr(qualifiedName, ':');
  return colon ? std::string(qualifiedName, colon) : std::string();
}

// Builds a name carrying the same prefix as its neighbours, so new elements match the document's
// own style.
std::string Qualified(const std::string& prefix, const char* local) {
  return prefix.empty() ? std::string(local) : prefix + ":" + local;
}

// A small part edited as a document and written again.
struct EditedPart {
  Part part;
  // Set once the document has been edited; Replace writes only parts with this set.
  bool changed = false;
};

// pugi::parse_full keeps declarations, comments, processing instructions and doctype, so the part
// is written back as near to how it was read as the parser allows.
void LoadEdited(const Archive& archive, const std::string& name, EditedPart& edited) {
  Parse(archive, name, edited.part, pugi::parse_full);
}

// The existing declaration is kept, but any encoding it names is set to UTF-8 because the output
// is UTF-8; format_no_declaration stops pugixml adding a second one, and format_raw adds no
// indentation.
std::string Serialize(pugi::xml_document& doc) {
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_declaration && n.attribute("encoding")) n.attribute("encoding").set_value("UTF-8");
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

// The namespace an element's prefix stands for, looked up from the element
// outwards.
std::string NamespaceOf(pugi::xml_node element, const std::string& prefix) {
  // The default namespace is read from "xmlns", a prefix from "xmlns:prefix"; the search climbs
  // through parents, and an empty result means the prefix is declared nowhere.
  const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  for (pugi::xml_node n = element; n; n = n.parent())
    if (pugi::xml_attribute a = n.attribute(attribute.c_str())) return a.value();
  return {};
}

// Why the file could not be made: its folder refuses it, or it failed otherwise.
EWorkbookError CreateFailure(const std::string& path) {
  // When the folder is writable and searchable, the failure is reported with EIO as WriteFailed;
  // otherwise the errno left by access decides, and EACCES or EPERM make it Locked.
  const std::string folder = FolderOfFile(path);
  const int err = access(folder.c_str(), W_OK | X_OK) == 0 ? EIO : errno;
  return WorkbookErrorFor(err == EACCES || err == EPERM ? WorkbookFailure::Locked : WorkbookFailure::WriteFailed, path,
                          FileErrorReason(err));
}

// `tick`, when given, is called after each piece read.
bool WellFormed(zip_t* back, uint64_t index, const std::function<void()>& tick) {
  // The entry is inflated through libzip and closed by the unique_ptr on every path out.
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(back, index, 0), &zip_fclose);
  if (!file) return false;
  bool failed = false;
  XmlPullParser parser([&](char* buffer, size_t capacity) -> size_t {
    // A read error marks the part as failed and ends the parser's input by returning 0; a syntax
    // error does the same through the catch below.
    const zip_int64_t n = zip_fread(file.get(), buffer, capacity);
    if (n < 0) failed = true;
    if (tick) tick();
    return n > 0 ? static_cast<size_t>(n) : 0;
  });
  try {
    // Every event is pulled and dropped; only reaching the end without error matters.
    while (parser.Next() != XmlPullParser::Event::End) {
    }
  } catch (const XmlSyntaxError&) {
    failed = true;
  }
  return !failed;
}

// The written file, read back before it replaces anything: the same
// entries, and every part written here inflating whole to well-formed XML
// with its checksum. What `tick` raises (a stop) ends the reading.
void ReadBack(const std::string& written, const std::vector<ZipWriter::Entry>& entries, const std::string& path,
              const std::function<void()>& tick = {}) {
  // ZIP_CHECKCONS makes libzip check the archive's consistency on opening; zip_discard closes it
  // without writing anything.
  int err = 0;
  std::unique_ptr<zip_t, void (*)(zip_t*)> back(zip_open(written.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err),
                                                &zip_discard);
  // Entries are compared by index, so the written file must hold them in the order ZipWriter
  // recorded: same raw name, uncompressed size and CRC. Only entries deflated here are inflated
  // and parsed; copied entries are checked by their stated values alone.
  bool whole = back && zip_get_num_entries(back.get(), 0) == static_cast<zip_int64_t>(entries.size());
  for (size_t i = 0; whole && i < entries.size(); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    whole = zip_stat_index(back.get(), i, ZIP_FL_ENC_RAW, &st) == 0 && entries[i].name == st.name &&
            st.size == entries[i].size && st.crc == entries[i].crc;
    if (whole && entries[i].deflatedHere) whole = WellFormed(back.get(), i, tick);
  }
  // The archive is closed before throwing, so the temporary file is not held open.
  back.reset();
  if (!whole) throw WorkbookErrorFor(WorkbookFailure::WriteFailed, path, Gbk("写出的工作簿读回时不完整"));
}

class PackageWriter {
 public:
  // path_ and progress_ are stored as references, so the writer lives only inside the call that
  // made it, as in WritePackage; archive_ wraps the same zip_t the package holds.
  PackageWriter(const PackageWorkbook& book, const std::string& path, const WorkbookProgress& progress)
      : book_(book),
        pkg_(book.package()),
        zip_(pkg_.archive.get()),
        archive_(zip_, pkg_.path, pkg_.limits),
        path_(path),
        progress_(progress) {}

  // The order is needed: patching the sheets tells whether formulas were removed, which decides
  // whether the calculation chain is dropped from the small parts, and all replacements must exist
  // before the file is copied.
  void Write() {
    FindChanges();
    PrepareSheets();
    PrepareSmallParts();
    WriteFile();
  }

 private:
  // --- what changes ---

  void FindChanges() {
    // partUsers counts, without regard to case, how many original sheets point at each part. An
    // original sheet with no edits adds only its rename flag. Edited sheets and added sheets
    // (index at or past the original count) are checked against the sheet size limits. An edited
    // original sheet whose part is empty or shared with another sheet cannot be patched and ends
    // the save.
    const int original = book_.OriginalSheetCount();
    std::map<std::string, int> partUsers;
    for (int s = 0; s < original; ++s) ++partUsers[Lower(pkg_.layout.sheets[static_cast<size_t>(s)].part)];
    for (int s = 0; s < book_.SheetCount(); ++s) {
      const bool added = s >= original;
      if (!added && book_.Edits(s).empty()) {
        renamed_ = renamed_ || book_.Renamed(s);
        continue;
      }
      renamed_ = renamed_ || (!added && book_.Renamed(s));
      const SheetRange used = book_.ReadUsedRange(s);
      if (!used.empty() && (used.lastRow > kSheetMaxRows || used.lastColumn > kSheetMaxColumns))
        throw WorkbookErrorFor(WorkbookFailure::TooLarge, path_,
                               Gbk("工作表最多1048576行、16384列，“") + book_.SheetName(s) + Gbk("”超出了"));
      if (added) {
        added_.push_back(s);
        continue;
      }
      const std::string& part = pkg_.layout.sheets[static_cast<size_t>(s)].part;
      if (part.empty() || partUsers[Lower(part)] > 1)
        throw WorkbookErrorFor(WorkbookFailure::WriteFailed, path_,
                               Gbk("“") + book_.SheetName(s) + Gbk("”不是普通的工作表，无法写入"));
      changed_.push_back(s);
    }
    // rowsTotal_ counts only the rows of sheets that will be written, which are the ones that tick
    // RowDone.
    for (int s : changed_) rowsTotal_ += static_cast<int64_t>(book_.Rows(s).size());
    for (int s : added_) rowsTotal_ += static_cast<int64_t>(book_.Rows(s).size());
  }

  // Progress is reported every 1024 rows; the cap keeps the reported count within the total should
  // more ticks arrive than rows were counted.
  void RowDone() {
    ++rowsDone_;
    if (progress_ && rowsDone_ % 1024 == 0) progress_(std::min(rowsDone_, rowsTotal_), rowsTotal_);
  }

  // --- the sheets, made before anything is written, so that what they
  // found (formulas removed) can go into the parts that come first ---

  void PrepareSheets() {
    const std::function<void()> tick = [this] { RowDone(); };
    for (int s : changed_) {
      const int64_t index = archive_.Locate(pkg_.layout.sheets[static_cast<size_t>(s)].part);
      if (index < 0)
        throw archive_.Fail(WorkbookFailure::Damaged, Gbk("工作表“") + book_.SheetName(s) + Gbk("”不见了"));
      // The replacement takes the name exactly as stored in the archive, falling back to the
      // layout's name when libzip gives none.
      const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
      const std::string entry = name ? name : pkg_.layout.sheets[static_cast<size_t>(s)].part;
      const SheetEdits edits = book_.Edits(s);
      // The dimension is the range used at read time, widened by the edits. When both exist it
      // starts at the first row and column: read rows 3–8, columns 2–4, with edits covering up to
      // row 10, column 3, gives rows 1–10, columns 1–4. With nothing read it is the edits' range
      // as it is.
      SheetRange dimension = pkg_.usedAtRead[static_cast<size_t>(s)];
      const SheetRange covered = edits.Covered();
      if (dimension.empty()) {
        dimension = covered;
      } else if (!covered.empty()) {
        dimension.firstRow = 1, dimension.firstColumn = 1;
        dimension.lastRow = std::max(dimension.lastRow, covered.lastRow);
        dimension.lastColumn = std::max(dimension.lastColumn, covered.lastColumn);
      }
      DeflatedPart part(entry);
      const PatchResult result = PatchWorksheet(archive_, entry, book_, s, edits, dimension, path_, part, tick);
      formulaRemoved_ = formulaRemoved_ || result.formulaRemoved;
      Finished(part);
      // Keyed by entry index, so WriteFile puts the patched part where the original stood.
      replaced_.emplace(index, std::move(part));
    }
  }

  // Finish fails for a part over 4GiB, which is reported as TooLarge.
  void Finished(DeflatedPart& part) {
    if (!part.Finish())
      throw WorkbookErrorFor(WorkbookFailure::TooLarge, path_, Gbk("“") + Utf8ToGbk(part.name()) + Gbk("”超过4GiB"));
  }

  // --- the workbook, its relationships, the content types, the document
  // properties ---

  void PrepareSmallParts() {
    const std::string& workbookPart = pkg_.layout.workbookPart;
    const std::string relsPart = RelationshipsPartOf(workbookPart);
    // The calculation chain is dropped only when a patched sheet lost a formula and the chain's
    // part is really in the archive. That needs a changed sheet, so the early return below never
    // skips a needed drop.
    calcChain_ = TargetOfType(ReadRelationships(archive_, workbookPart), "/calcChain");
    dropCalcChain_ = formulaRemoved_ && !calcChain_.empty() && archive_.Has(calcChain_);
    if (added_.empty() && !renamed_ && changed_.empty()) return;

    LoadEdited(archive_, workbookPart, workbook_);
    pugi::xml_node root = Child(workbook_.part.doc, "workbook");
    pugi::xml_node sheets = Child(root, "sheets");
    if (!root || !sheets) throw archive_.Fail(WorkbookFailure::Damaged, Gbk("工作簿里没有工作表"));
    // The namespace of the root's own prefix is reused for new worksheets, with the main
    // spreadsheet namespace when none is declared.
    const std::string mainNamespace = NamespaceOf(root, PrefixOf(root.name()));
    mainNamespace_ = mainNamespace.empty() ? kMainNamespace : mainNamespace;

    // Sheets renamed, in the order the reader met them.
    int index = 0;
    pugi::xml_node lastSheet;
    int64_t maxSheetId = 0;
    // Renames are applied by position among the <sheet> elements, matching the order the reader
    // met them; sheets past the original count are new and handled by AddSheets. An unreadable
    // sheetId counts as 0 towards the largest id.
    for (pugi::xml_node s : sheets.children()) {
      if (!Is(s, "sheet")) continue;
      lastSheet = s;
      maxSheetId = std::max<int64_t>(maxSheetId, s.attribute("sheetId").as_llong(0));
      if (index < book_.OriginalSheetCount() && book_.Renamed(index)) {
        // A <sheet> without a name attribute gets one.
        s.attribute("name") ? s.attribute("name").set_value(GbkToUtf8(book_.SheetName(index)).c_str())
                            : s.append_attribute("name").set_value(GbkToUtf8(book_.SheetName(index)).c_str());
        workbook_.changed = true;
      }
      ++index;
    }

    // Each document is edited only when needed: calcPr when cells changed, relationships and
    // content types when the chain goes or sheets are added, app properties when sheets are added
    // or renamed.
    if (!added_.empty()) AddSheets(sheets, lastSheet, maxSheetId);
    if (!changed_.empty()) CalculateOnOpening(root);
    if (dropCalcChain_ || !added_.empty()) EditRelationships(relsPart);
    if (dropCalcChain_ || !added_.empty()) EditContentTypes();
    if (!added_.empty() || renamed_) EditDocumentProperties();
  }

  void AddSheets(pugi::xml_node sheets, pugi::xml_node lastSheet, int64_t maxSheetId) {
    // New <sheet> elements take the tag of the last existing one, or else the prefix of <sheets>.
    const std::string sheetName = lastSheet ? lastSheet.name() : Qualified(PrefixOf(sheets.name()), "sheet");
    // The relationship id attribute as the other sheets write it, with its
    // namespace declared on the new element when they declare it themselves.
    std::string idName = "r:id", idDeclaration, idNamespace;
    if (lastSheet) {
      // The last prefixed attribute with local name "id" that is not a namespace declaration is
      // taken, such as "x:id"; "r:id" stays when none is found.
      for (pugi::xml_attribute a = lastSheet.first_attribute(); a; a = a.next_attribute())
        if (std::strchr(a.name(), ':') && std::strcmp(LocalName(a.name()), "id") == 0 &&
            std::strncmp(a.name(), "xmlns", 5) != 0)
          idName = a.name();
      const std::string declaration = "xmlns:" + PrefixOf(idName.c_str());
      if (lastSheet.attribute(declaration.c_str())) {
        idDeclaration = declaration;
        idNamespace = lastSheet.attribute(declaration.c_str()).value();
      }
    }
    // When the id's prefix is bound nowhere from <sheets> outwards and the last sheet does not
    // bind it either, each new element declares it with the relationships namespace.
    if (NamespaceOf(sheets, PrefixOf(idName.c_str())).empty() && idDeclaration.empty()) {
      idDeclaration = "xmlns:" + PrefixOf(idName.c_str());
      idNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    }

    // Relationship ids and part names nobody has.
    const std::vector<Relationship> rels = ReadRelationships(archive_, pkg_.layout.workbookPart);
    std::set<std::string> ids;
    for (const auto& r : rels) {
      ids.insert(r.id);
      // The worksheet type is copied from an existing worksheet relationship, so new relationships
      // use the package's own spelling of it.
      if (r.type == kWorksheetType || EndsWith(r.type, "/worksheet")) worksheetType_ = r.type;
    }
    if (worksheetType_.empty()) worksheetType_ = kWorksheetType;
    const std::string folder = FolderOf(pkg_.layout.workbookPart);
    // Ids start past the relationship count and part numbers at 1, each skipping values already in
    // use. With sheet1.xml and sheet2.xml present and folder "xl/", the new part is
    // "xl/worksheets/sheet3.xml" with target "worksheets/sheet3.xml".
    int nextPart = 1, nextId = static_cast<int>(rels.size()) + 1;
    std::set<std::string> taken;
    const std::function<void()> tick = [this] { RowDone(); };
    for (int s : added_) {
      NewSheet added;
      do {
        added.part = folder + "worksheets/sheet" + std::to_string(nextPart++) + ".xml";
      } while (archive_.Has(added.part) || taken.count(Lower(added.part)));
      taken.insert(Lower(added.part));
      do {
        added.id = "rId" + std::to_string(nextId++);
      } while (ids.count(added.id));
      ids.insert(added.id);
      added.target = added.part.substr(folder.size());

      pugi::xml_node e = sheets.append_child(sheetName.c_str());
      e.append_attribute("name").set_value(GbkToUtf8(book_.SheetName(s)).c_str());
      // Each new sheet takes the next id above the largest one read, so ids never collide.
      e.append_attribute("sheetId").set_value(static_cast<long long>(++maxSheetId));
      if (!idDeclaration.empty()) e.append_attribute(idDeclaration.c_str()).set_value(idNamespace.c_str());
      e.append_attribute(idName.c_str()).set_value(added.id.c_str());

      // The content is held by pointer, so moving the NewSheet into newSheets_ leaves the finished
      // part where it is.
      added.content = std::make_unique<DeflatedPart>(added.part);
      WriteNewWorksheet(book_, s, mainNamespace_, path_, *added.content, tick);
      Finished(*added.content);
      added.name = GbkToUtf8(book_.SheetName(s));
      newSheets_.push_back(std::move(added));
    }
    workbook_.changed = true;
  }

  // Values a formula elsewhere may use have changed: the workbook is
  // calculated again when it is next opened.
  void CalculateOnOpening(pugi::xml_node root) {
    // A missing calcPr is inserted before the first child that must follow it, keeping the order
    // the format gives; with none of those present it is appended.
    pugi::xml_node calc = Child(root, "calcPr");
    if (!calc) {
      pugi::xml_node before;
      for (pugi::xml_node c = root.first_child(); c && !before; c = c.next_sibling())
        for (const char* local : kAfterCalcPr)
          if (Is(c, local)) {
            before = c;
            break;
          }
      const std::string name = Qualified(PrefixOf(root.name()), "calcPr");
      calc = before ? root.insert_child_before(name.c_str(), before) : root.append_child(name.c_str());
    }
    (calc.attribute("fullCalcOnLoad") ? calc.attribute("fullCalcOnLoad") : calc.append_attribute("fullCalcOnLoad"))
        .set_value("1");
    workbook_.changed = true;
  }

  void EditRelationships(const std::string& relsPart) {
    LoadEdited(archive_, relsPart, rels_);
    pugi::xml_node root = Child(rels_.part.doc, "Relationships");
    if (!root) throw archive_.Fail(WorkbookFailure::Damaged, Gbk("“") + Utf8ToGbk(relsPart) + Gbk("”不对"));
    const std::string folder = FolderOf(pkg_.layout.workbookPart);
    if (dropCalcChain_) {
      // The next sibling is taken before a removal, since a removed node cannot lead on. Only
      // calcChain relationships whose resolved target matches the chain's part, ignoring case, are
      // removed.
      for (pugi::xml_node r = root.first_child(); r;) {
        pugi::xml_node next = r.next_sibling();
        if (Is(r, "Relationship") && EndsWith(r.attribute("Type").value(), "/calcChain") &&
            Lower(ResolveTarget(folder, r.attribute("Target").value())) == Lower(calcChain_))
          root.remove_child(r);
        r = next;
      }
    }
    const std::string name = Qualified(PrefixOf(root.name()), "Relationship");
    for (const NewSheet& s : newSheets_) {
      pugi::xml_node r = root.append_child(name.c_str());
      r.append_attribute("Id").set_value(s.id.c_str());
      r.append_attribute("Type").set_value(worksheetType_.c_str());
      r.append_attribute("Target").set_value(s.target.c_str());
    }
    rels_.changed = true;
    // Remembered so that WriteFile's Replace finds the entry to swap.
    relsPart_ = relsPart;
  }

  void EditContentTypes() {
    if (!archive_.Has(kContentTypesPart)) return;  // a package no spreadsheet program would open anyway
    LoadEdited(archive_, kContentTypesPart, types_);
    pugi::xml_node root = Child(types_.part.doc, "Types");
    if (!root) return;
    std::string contentType = kWorksheetContentType;
    // The content type for new sheets is copied from the override of an existing sheet part (the
    // last match wins), falling back to the usual worksheet type.
    for (pugi::xml_node o = root.first_child(); o;) {
      pugi::xml_node next = o.next_sibling();
      if (Is(o, "Override")) {
        // PartName is resolved from the package root so it compares with part names as the layout
        // holds them; new overrides write the leading slash back.
        const std::string part = Lower(ResolveTarget("", o.attribute("PartName").value()));
        if (dropCalcChain_ && part == Lower(calcChain_)) root.remove_child(o);
        for (const XlsxLayout::Sheet& sheet : pkg_.layout.sheets)
          if (!sheet.part.empty() && part == Lower(sheet.part)) contentType = o.attribute("ContentType").value();
      }
      o = next;
    }
    const std::string name = Qualified(PrefixOf(root.name()), "Override");
    for (const NewSheet& s : newSheets_) {
      pugi::xml_node o = root.append_child(name.c_str());
      o.append_attribute("PartName").set_value(("/" + s.part).c_str());
      o.append_attribute("ContentType").set_value(contentType.c_str());
    }
    types_.changed = true;
  }

  // docProps/app.xml lists the sheets' names after the count of each kind
  // of part; it is kept in step when it lists the worksheets first, as the
  // spreadsheet programs write it, and left alone otherwise.
  void EditDocumentProperties() {
    std::string part;
    // The app-properties part is found through the package's root relationships; the last internal
    // one of that type wins, and a missing part leaves the properties alone.
    for (const auto& r : ReadRelationships(archive_, ""))
      if (!r.external && EndsWith(r.type, "/extended-properties")) part = r.target;
    if (part.empty() || !archive_.Has(part)) return;
    LoadEdited(archive_, part, app_);
    pugi::xml_node root = Child(app_.part.doc, "Properties");
    pugi::xml_node pairs = Child(Child(root, "HeadingPairs"), "vector");
    pugi::xml_node titles = Child(Child(root, "TitlesOfParts"), "vector");
    if (!pairs || !titles) return;
    std::vector<pugi::xml_node> names;
    for (pugi::xml_node t : titles.children())
      if (t.type() == pugi::node_element) names.push_back(t);
    // The first heading pair: its name, then its count.
    std::vector<pugi::xml_node> variants;
    for (pugi::xml_node v : pairs.children())
      if (Is(v, "variant")) variants.push_back(v);
    if (variants.size() < 2) return;
    pugi::xml_node countNode;
    for (pugi::xml_node c : variants[1].children())
      if (c.type() == pugi::node_element) countNode = c;
    if (!countNode) return;
    // The first heading pair's count must equal the number of original sheets that have a part,
    // and the titles must hold at least that many names; otherwise the layout is not the expected
    // one and nothing is changed.
    const int64_t worksheets = countNode.text().as_llong(-1);
    std::vector<int> sheetIndexes;
    for (int s = 0; s < book_.OriginalSheetCount(); ++s)
      if (!pkg_.layout.sheets[static_cast<size_t>(s)].part.empty()) sheetIndexes.push_back(s);
    if (worksheets != static_cast<int64_t>(sheetIndexes.size()) || names.size() < sheetIndexes.size()) return;
    // The first titles belong to the worksheets in order, so a renamed sheet's title is set at its
    // position among them.
    for (size_t i = 0; i < sheetIndexes.size(); ++i)
      if (book_.Renamed(sheetIndexes[i])) names[i].text().set(GbkToUtf8(book_.SheetName(sheetIndexes[i])).c_str());
    // New names go after the last worksheet title, or to the front when there were none. With 3
    // worksheet titles followed by others and one sheet added, the new title becomes the fourth,
    // the count becomes 4, and size grows by one.
    pugi::xml_node after = sheetIndexes.empty() ? pugi::xml_node() : names[sheetIndexes.size() - 1];
    const std::string titleName = names.empty() ? Qualified(PrefixOf(titles.name()), "lpstr") : names[0].name();
    for (const NewSheet& s : newSheets_) {
      after = after ? titles.insert_child_after(titleName.c_str(), after) : titles.prepend_child(titleName.c_str());
      after.text().set(s.name.c_str());
    }
    countNode.text().set(static_cast<long long>(worksheets + static_cast<int64_t>(newSheets_.size())));
    if (pugi::xml_attribute size = titles.attribute("size"))
      size.set_value(static_cast<long long>(names.size() + newSheets_.size()));
    app_.changed = true;
    appPart_ = part;
  }

  // --- the file ---

  void Replace(const std::string& name, EditedPart& edited) {
    // Only edited documents are written; a part that cannot be located is left as it is.
    if (!edited.changed) return;
    const int64_t index = archive_.Locate(name);
    const char* entry = index < 0 ? nullptr : zip_get_name(zip_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
    if (!entry) return;
    DeflatedPart part(entry);
    part.Write(Serialize(edited.part.doc));
    Finished(part);
    replaced_.emplace(index, std::move(part));
  }

  void WriteFile() {
    // All replacements are built before the output file is made, so a part too large ends the save
    // before anything is created.
    Replace(pkg_.layout.workbookPart, workbook_);
    Replace(relsPart_, rels_);
    Replace(kContentTypesPart, types_);
    Replace(appPart_, app_);
    const int64_t calcChainIndex = dropCalcChain_ ? archive_.Locate(calcChain_) : -1;

    std::unique_ptr<OutputFile> out;
    try {
      out = std::make_unique<OutputFile>(path_);
    } catch (const EInOutError&) {
      throw CreateFailure(path_);
    }
    try {
      ZipWriter zip(*out);
      const zip_int64_t entries = zip_get_num_entries(zip_, 0);
      // The original entries keep their order, with patched parts in their own places and the
      // calculation chain skipped; new sheets come after, the same order that ReadBack checks.
      for (zip_int64_t i = 0; i < entries; ++i) {
        if (i == calcChainIndex) continue;
        auto replaced = replaced_.find(i);
        if (replaced != replaced_.end()) {
          zip.Add(replaced->second);
        } else if (!zip.CopyEntry(zip_, static_cast<zip_uint64_t>(i))) {
          const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
          throw archive_.Fail(WorkbookFailure::Damaged, Gbk("无法复制“") + Utf8ToGbk(name ? name : "?") + Gbk("”"));
        }
      }
      for (NewSheet& s : newSheets_) zip.Add(*s.content);
      zip.Finish();
      out->Flush();
      // The temporary file is read back in full before Commit lets it stand for the path.
      ReadBack(out->tempPath(), zip.entries(), path_);
      out->Commit();
    } catch (const EWriteError& e) {
      throw WorkbookErrorFor(
          e.err() == EACCES || e.err() == EPERM ? WorkbookFailure::Locked : WorkbookFailure::WriteFailed, path_,
          FileErrorReason(e.err()));
    } catch (const EInOutError& e) {
      throw WorkbookErrorFor(WorkbookFailure::WriteFailed, path_, e.what());
    }
    if (progress_) progress_(rowsTotal_, rowsTotal_);
  }

  // part is the name in the package, target the same path relative to the workbook's folder, and
  // name the UTF-8 sheet name for the app properties.
  struct NewSheet {
    std::string part, id, target, name;
    std::unique_ptr<DeflatedPart> content;
  };

  const PackageWorkbook& book_;
  const XlsxPackage& pkg_;
  zip_t* zip_;
  Archive archive_;
  const std::string& path_;
  const WorkbookProgress& progress_;

  // changed_ holds the edited original sheets and added_ the new ones, both as sheet indexes.
  std::vector<int> changed_, added_;
  bool renamed_ = false, formulaRemoved_ = false, dropCalcChain_ = false;
  int64_t rowsTotal_ = 0, rowsDone_ = 0;
  std::string calcChain_, mainNamespace_ = kMainNamespace, worksheetType_, relsPart_, appPart_;
  EditedPart workbook_, rels_, types_, app_;
  std::vector<NewSheet> newSheets_;
  // A std::map, so WriteFile can look up each archive index while copying.
  std::map<int64_t, DeflatedPart> replaced_;  // by entry index
};

// --- a new package --------------------------------------------------------

constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kDocumentRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The cell format of an empty cell: a format of its own, so that the cell
// is kept and the used range reads back as it was.
constexpr const char* kEmptyCellStyle = "1";

// Overrides for the fixed parts and for sheet1 to sheetN, the names WriteNewPackage gives its
// worksheets.
std::string ContentTypes(int sheets) {
  std::string x = kXmlDeclaration;
  x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
       "<Override PartName=\"/docProps/app.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
  for (int s = 1; s <= sheets; ++s)
    x += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(s) + ".xml\" ContentType=\"" +
         kWorksheetContentType + "\"/>";
  return x + "</Types>";
}

// rId1 points to the workbook and rId2 to the app properties, the two parts the new package writes
// there.
std::string PackageRelationships() {
  return std::string(kXmlDeclaration) + "<Relationships xmlns=\"" + kRelationshipsNamespace +
         "\"><Relationship Id=\"rId1\" Type=\"" + kDocumentRelationships +
         "/officeDocument\" Target=\"xl/workbook.xml\"/><Relationship Id=\"rId2\" Type=\"" + kDocumentRelationships +
         "/extended-properties\" Target=\"docProps/app.xml\"/></Relationships>";
}

// The sheets' names listed after the count of worksheets, as the in-place
// writer keeps them in step.
std::string DocumentProperties(const MemoryWorkbook& book) {
  const std::string count = std::to_string(book.SheetCount());
  std::string x = kXmlDeclaration;
  x += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
       "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
       "<Application>Lumarin</Application><HeadingPairs><vt:vector size=\"2\" baseType=\"variant\">"
       "<vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>" +
       count + "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"" + count +
       "\" baseType=\"lpstr\">";
  for (int s = 0; s < book.SheetCount(); ++s) {
    x += "<vt:lpstr>";
    AppendXmlEscaped(x, GbkToUtf8(book.SheetName(s)), false);
    x += "</vt:lpstr>";
  }
  return x + "</vt:vector></TitlesOfParts></Properties>";
}

std::string WorkbookXml(const MemoryWorkbook& book) {
  std::string x = kXmlDeclaration;
  // sheetId and r:id are both s+1, matching the ids WorkbookRelationships gives sheet s+1. The
  // sheet given by ActiveSheet becomes the active tab.
  x += std::string("<workbook xmlns=\"") + kMainNamespace + "\" xmlns:r=\"" + kDocumentRelationships +
       "\"><bookViews><workbookView activeTab=\"" + std::to_string(book.ActiveSheet()) + "\"/></bookViews><sheets>";
  for (int s = 0; s < book.SheetCount(); ++s) {
    x += "<sheet name=\"";
    AppendXmlEscaped(x, GbkToUtf8(book.SheetName(s)), true);
    x += "\" sheetId=\"" + std::to_string(s + 1) + "\" r:id=\"rId" + std::to_string(s + 1) + "\"/>";
  }
  return x + "</sheets></workbook>";
}

std::string WorkbookRelationships(int sheets) {
  std::string x = std::string(kXmlDeclaration) + "<Relationships xmlns=\"" + kRelationshipsNamespace + "\">";
  for (int s = 1; s <= sheets; ++s)
    x += "<Relationship Id=\"rId" + std::to_string(s) + "\" Type=\"" + kWorksheetType + "\" Target=\"worksheets/sheet" +
         std::to_string(s) + ".xml\"/>";
  // The styles relationship takes the id after the worksheets: with 3 sheets it is rId4.
  x += "<Relationship Id=\"rId" + std::to_string(sheets + 1) + "\" Type=\"" + kDocumentRelationships +
       "/styles\" Target=\"styles.xml\"/>";
  return x + "</Relationships>";
}

// Cell format 1, the one kEmptyCellStyle names, equals format 0 apart from applyNumberFormat, so
// it stands apart from the default.
std::string Styles() {
  return std::string(kXmlDeclaration) + "<styleSheet xmlns=\"" + kMainNamespace +
         "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
         "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/><top/><bottom/>"
         "<diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
         "applyNumberFormat=\"1\"/></cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
         "builtinId=\"0\"/></cellStyles></styleSheet>";
}

}  // namespace

void WritePackage(const PackageWorkbook& book, const std::string& path, const WorkbookProgress& progress) {
  // The writer is a temporary, as its reference members need.
  PackageWriter(book, path, progress).Write();
}

// A workbook qualifies only when every sheet name is good, no two names are the same by
// SameSheetName (each checked against those before it), every stored cell is text, and there is at
// least one sheet; an empty workbook never does.
bool WritableAsNewPackage(const MemoryWorkbook& book) {
  for (int s = 0; s < book.SheetCount(); ++s) {
    if (!IsGoodSheetName(book.SheetName(s))) return false;
    for (int t = 0; t < s; ++t)
      if (SameSheetName(book.SheetName(s), book.SheetName(t))) return false;
    for (const MemoryWorkbook::Row& row : book.Rows(s))
      for (const MemoryWorkbook::Cell& cell : row.cells)
        if (cell.kind != CellKind::Text) return false;
  }
  return book.SheetCount() > 0;
}

void WriteNewPackage(const MemoryWorkbook& book, const std::string& path, const WorkbookProgress& progress) {
  int64_t rowsTotal = 0, rowsDone = 0;
  // The size limits are checked before the file is created, so an oversized sheet creates nothing.
  for (int s = 0; s < book.SheetCount(); ++s) {
    const SheetRange used = book.ReadUsedRange(s);
    if (!used.empty() && (used.lastRow > kSheetMaxRows || used.lastColumn > kSheetMaxColumns))
      throw WorkbookErrorFor(WorkbookFailure::TooLarge, path,
                             Gbk("工作表最多1048576行、16384列，“") + book.SheetName(s) + Gbk("”超出了"));
    rowsTotal += static_cast<int64_t>(book.Rows(s).size());
  }
  // Counts rows only while there is someone to tell, reporting every 1024 of them.
  const std::function<void()> rowDone = [&] {
    if (progress && ++rowsDone % 1024 == 0) progress(std::min(rowsDone, rowsTotal), rowsTotal);
  };
  std::unique_ptr<OutputFile> out;
  try {
    out = std::make_unique<OutputFile>(path);
  } catch (const EInOutError&) {
    throw CreateFailure(path);
  }
  try {
    ZipWriter zip(*out);
    auto add = [&](const char* name, const std::string& text) {
      DeflatedPart part(name);
      part.Write(text);
      zip.Add(part);
    };
    add(kContentTypesPart, ContentTypes(book.SheetCount()));
    add("_rels/.rels", PackageRelationships());
    add("docProps/app.xml", DocumentProperties(book));
    add("xl/workbook.xml", WorkbookXml(book));
    add("xl/_rels/workbook.xml.rels", WorkbookRelationships(book.SheetCount()));
    add("xl/styles.xml", Styles());
    // Sheet s goes to sheet(s+1).xml, the names the content types and relationships above list.
    for (int s = 0; s < book.SheetCount(); ++s) {
      DeflatedPart sheet("xl/worksheets/sheet" + std::to_string(s + 1) + ".xml");
      WriteNewWorksheet(book, s, kMainNamespace, path, sheet, rowDone, kEmptyCellStyle);
      if (!sheet.Finish())
        throw WorkbookErrorFor(WorkbookFailure::TooLarge, path, Gbk("“") + Utf8ToGbk(sheet.name()) + Gbk("”超过4GiB"));
      zip.Add(sheet);
    }
    zip.Finish();
    out->Flush();
    // The reading back takes a while for a large workbook: the progress is
    // told meanwhile, at its end.
    std::function<void()> tick;
    // The tick reports the full total each time ReadBack reads, and once before it starts.
    if (progress) tick = [&] { progress(rowsTotal, rowsTotal); };
    if (tick) tick();
    ReadBack(out->tempPath(), zip.entries(), path, tick);
    out->Commit();
  } catch (const EWriteError& e) {
    throw WorkbookErrorFor(
        e.err() == EACCES || e.err() == EPERM ? WorkbookFailure::Locked : WorkbookFailure::WriteFailed, path,
        FileErrorReason(e.err()));
  } catch (const EInOutError& e) {
    throw WorkbookErrorFor(WorkbookFailure::WriteFailed, path, e.what());
  }
}

}  // namespace lumarin
