// The field dictionaries built into the program, one per record format:
// one row per field (`cdsMarcParent`) and one per subfield (`cdsMarcChild`),
// with the names in Chinese. The record grid names its rows from the
// dictionary of the record's format (DetectRecordFormat), the help panel
// lists a field's subfields, `lumarin-cli show` names fields the same way,
// and the help page describes every field of the CNMARC dictionary.
//
// The data are viewer/cnmarc_dictionary.txt and viewer/marc21_dictionary.txt,
// compiled into the program at build time; each is parsed once, on first
// use. All texts are GBK; an absent value is the empty string; flag columns
// hold "T" or "F".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text_encoding.h"

namespace lumarin {

// One field: its tag, name, subfield codes and flags.
struct MarcParentRow {
  std::string ParentCord;   // the tag ("200"; also the local tags "-98", "-99")
  std::string ParentName;   // "题名与责任者"
  std::string ChildCord;    // the subfield codes written together ("abdz"); empty when none
  std::string AllowRepeat;  // "T" when the field may repeat
  std::string Stock, Catalogue, Periodical;
  std::string Denote1;  // allowed values of the first indicator written together (" 012"); may be empty
  std::string Denote2;  // the same for the second indicator
};

// One subfield of a field.
struct MarcChildRow {
  std::string ParentCord;  // the tag of its field
  std::string ChildCord;   // the code: a digit or a letter
  std::string ChildName;   // may be empty
  std::string AllowRepeat;
  std::string Stock, Catalogue, Periodical;  // those of its field
};

struct FieldDictionary {
  std::vector<MarcParentRow> cdsMarcParent;  // in tag order as the data file lists them
  std::vector<MarcChildRow> cdsMarcChild;    // ordered by ParentCord, then by SubfieldOrder of ChildCord
};

// Parses dictionary text in the data file's format (UTF-8; see the head of
// viewer/cnmarc_dictionary.txt) into GBK tables. Throws EConvertError naming
// the line when a line does not fit the format, when a tag is given twice or
// a subfield line comes before any field.
FieldDictionary ParseFieldDictionary(std::string_view utf8Text);

// The dictionary carried inside the program for records of the format
// (CNMARC for CNMARC/UNIMARC records).
const FieldDictionary& BuiltInFieldDictionary(RecordFormat format = RecordFormat::Unimarc);

// The sort key of a subfield code: digits first, then letters in alphabetical
// order with each lower-case letter before its upper-case form (a, A, b, c,
// d, D ...), then anything else by byte value.
int SubfieldOrder(char code);

// The field's ParentName for a tag (exact match on the tag as given) in the
// dictionary of the format, or nothing when it has no such field.
std::optional<std::string> LookupFieldName(std::string_view tag, RecordFormat format = RecordFormat::Unimarc);

// The subfields of a field as (ChildCord, ChildName) pairs in SubfieldOrder;
// empty for a tag the dictionary of the format does not hold.
std::vector<std::pair<std::string, std::string>> ListSubfields(std::string_view tag,
                                                               RecordFormat format = RecordFormat::Unimarc);

// What the help panel shows for a row of the record grid.
struct FieldHelp {
  std::string title;  // GBK
  std::string body;   // GBK, lines separated by CR LF
};

// The help for grid row `row` (1 = the first data row, which holds the
// leader) holding `tag`: for row 1 the title "字段说明" and the body
// "MARC记录头标"; otherwise the title tag + "字段说明及其子字段" and, for a tag
// in the dictionary, the trimmed field name followed by one line per
// subfield, code + "：" + name; for any other tag an empty body. The names
// come from the dictionary of the format.
FieldHelp FieldHelpFor(int row, std::string_view tag, RecordFormat format = RecordFormat::Unimarc);

}  // namespace lumarin
