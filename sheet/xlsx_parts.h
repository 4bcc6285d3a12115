// The parts of an .xlsx package as the reader and the in-place writer reach
// them: the zip with the limits of WorkbookLimits, parts parsed whole
// (pugixml) or streamed, relationships, and the namespace-blind XML helpers.
// Internal to sheet/.
#pragma once

#include <algorithm>
#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "sheet/workbook.h"
#include "sheet/workbook_files.h"

struct zip;
struct zip_file;

namespace lumarin {

constexpr int64_t kSheetMaxRows = 1048576;
constexpr int64_t kSheetMaxColumns = 16384;

// --- XML helpers: names are compared without their namespace prefix, since
// writers differ in the prefixes they use. ---
const char* LocalName(const char* name);
bool Is(const pugi::xml_node& n, const char* local);
pugi::xml_node Child(const pugi::xml_node& n, const char* local);
// The relationship id attribute (r:id, whatever its prefix).
std::string RelationshipId(const pugi::xml_node& n);
bool EndsWith(const std::string& s, const char* tail);

// "B12" -> row 12, column 2. False for anything else or past the sheet's
// limits.
bool ParseCellRef(const char* ref, int64_t& row, int64_t& column);

// The package: parts by name, each refused past the part limit whatever its
// header claims.
class Archive {
 public:
  Archive(zip* z, const std::string& path, const WorkbookLimits& limits) : zip_(z), path_(path), limits_(limits) {}

  bool Has(const std::string& name) const { return Locate(name) >= 0; }
  // The entry's index, found by exact name or else without regard to case;
  // -1 when there is none.
  int64_t Locate(const std::string& name) const;

  // The whole inflated part. A missing part is an empty text.
  std::string Read(const std::string& name) const;

  EWorkbookError Fail(WorkbookFailure reason, const std::string& gbkDetail) const;

  // A part read in chunks, refused past the part limit as Read refuses it,
  // and as damaged when it inflates to more than its entry states (so that
  // the stated size bounds what the part can hold). A missing part reads as
  // empty.
  class Stream {
   public:
    Stream(const Archive& archive, const std::string& name);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    size_t Read(char* buffer, size_t capacity);
    int64_t done() const { return done_; }
    // The stated size, or what was read when that is more.
    int64_t total() const { return std::max(stated_, done_); }
    int64_t stated() const { return stated_; }

   private:
    const Archive& archive_;
    const std::string name_;
    zip_file* file_ = nullptr;
    int64_t stated_ = 0, done_ = 0;
    bool statedKnown_ = false;
  };

  zip* handle() const { return zip_; }
  const std::string& path() const { return path_; }
  const WorkbookLimits& limits() const { return limits_; }

 private:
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
// Parses the part (an empty part stays not present). Throws Damaged for
// broken XML.
void Parse(const Archive& archive, const std::string& name, Part& part, unsigned options = pugi::parse_default);

// The folder of a part name ("xl/workbook.xml" -> "xl/").
std::string FolderOf(const std::string& name);
// A relationship target against the folder of the part that names it:
// "/xl/a.xml" is from the archive's root, "worksheets/s1.xml" and
// "../x.xml" are relative.
std::string ResolveTarget(const std::string& folder, const std::string& target);
// The relationships part of a part ("xl/workbook.xml" ->
// "xl/_rels/workbook.xml.rels"; "" -> "_rels/.rels").
std::string RelationshipsPartOf(const std::string& partName);

struct Relationship {
  std::string id, type, target;  // target resolved to a part name
  bool external = false;
};
std::vector<Relationship> ReadRelationships(const Archive& archive, const std::string& partName);
std::string TargetOfType(const std::vector<Relationship>& rels, const char* typeTail);
// The workbook part: from the package's relationships, or where writers put it.
std::string WorkbookPartName(const Archive& archive);

// The bytes of a worksheet part for the pull parser: the part as it
// inflates, or, for a UTF-16 part (rare: the writers of .xlsx write UTF-8),
// the whole part converted to UTF-8.
class SheetSource {
 public:
  SheetSource(const Archive& archive, const std::string& name, const WorkbookProgress& progress = {});

  size_t Read(char* buffer, size_t capacity);
  // Nothing was in the part.
  bool empty() const { return stream_.done() == 0; }
  // The size the part's entry states.
  int64_t stated() const { return stream_.stated(); }

 private:
  size_t ReadConverted(char* buffer, size_t capacity);

  const Archive& archive_;
  const std::string name_;
  Archive::Stream stream_;
  WorkbookProgress progress_;
  bool converted_ = false;
  std::string text_;
  size_t at_ = 0;
};

}  // namespace lumarin
