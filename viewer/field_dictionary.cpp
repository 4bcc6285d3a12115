/*
 * Parses the field dictionaries built into the program from UTF-8 text into GBK tables of fields
 * and subfields, and answers name and subfield lookups through an index for each format. Each
 * format's table and index are built in function-local statics on first use, so only the first
 * lookup pays for parsing. A plain line opens a field, and a '$' line adds a subfield to the last
 * field opened. The subfield rows are then sorted so that each field's subfields sit together.
 */
#include "viewer/field_dictionary.h"

#include <algorithm>
#include <map>

#include "core/errors.h"
#include "core/text.h"

namespace lumarin {

// These symbols are defined outside this file from the dictionary text files. The text is read by
// the size given, not up to a terminator.
extern const char kCnmarcDictionaryText[];
extern const std::size_t kCnmarcDictionaryText_size;
extern const char kMarc21DictionaryText[];
extern const std::size_t kMarc21DictionaryText_size;

namespace {

// The result always has one more part than there are bars, empty parts included: "a||b" gives "a",
// "", "b", and a line with no bar gives the line itself.
std::vector<std::string_view> SplitBars(std::string_view line) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = line.find('|', start);
    parts.push_back(line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) return parts;
    start = bar + 1;
  }
}

bool IsFlag(std::string_view v) { return v == "T" || v == "F"; }

[[noreturn]] void BadLine(int lineNo, std::string_view line) {
  throw EConvertError(Gbk("字段字典第") + ToDecimal(lineNo) + Gbk("行格式不对：") + Utf8ToGbk(line));
}

void AddField(FieldDictionary& dict, const std::vector<std::string_view>& p, int lineNo, std::string_view line) {
  // A field line has six parts: a three-byte tag, the name, a repeat flag, three flag letters for
  // Stock, Catalogue and Periodical (such as "TFT"), and the two indicator value lists.
  if (p.size() != 6 || p[0].size() != 3 || !IsFlag(p[2]) || p[3].size() != 3 || !IsFlag(p[3].substr(0, 1)) ||
      !IsFlag(p[3].substr(1, 1)) || !IsFlag(p[3].substr(2, 1)))
    BadLine(lineNo, line);
  // A tag given a second time is rejected by a linear scan over the fields read so far.
  for (const MarcParentRow& row : dict.cdsMarcParent)
    if (row.ParentCord == p[0]) BadLine(lineNo, line);
  MarcParentRow row;
  row.ParentCord = std::string(p[0]);
  row.ParentName = Utf8ToGbk(p[1]);
  row.AllowRepeat = std::string(p[2]);
  row.Stock = std::string(p[3].substr(0, 1));
  row.Catalogue = std::string(p[3].substr(1, 1));
  row.Periodical = std::string(p[3].substr(2, 1));
  row.Denote1 = std::string(p[4]);
  row.Denote2 = std::string(p[5]);
  dict.cdsMarcParent.push_back(std::move(row));
}

void AddSubfield(FieldDictionary& dict, const std::vector<std::string_view>& p, int lineNo, std::string_view line) {
  // A subfield line such as "$a|name|T" belongs to the last field read, so a subfield line before
  // any field is an error. Its first part is '$' followed by one code byte.
  if (dict.cdsMarcParent.empty() || p.size() != 3 || p[0].size() != 2 || !IsFlag(p[2])) BadLine(lineNo, line);
  MarcParentRow& field = dict.cdsMarcParent.back();
  MarcChildRow row;
  row.ParentCord = field.ParentCord;
  row.ChildCord = std::string(p[0].substr(1));
  row.ChildName = Utf8ToGbk(p[1]);
  row.AllowRepeat = std::string(p[2]);
  row.Stock = field.Stock;
  row.Catalogue = field.Catalogue;
  row.Periodical = field.Periodical;
  // ChildCord collects the codes in file order; only cdsMarcChild is sorted later.
  field.ChildCord += row.ChildCord;
  dict.cdsMarcChild.push_back(std::move(row));
}

// Positions of the fields by tag, built once with the dictionary.
struct DictionaryIndex {
  const FieldDictionary& dict;
  std::map<std::string, size_t, std::less<>> parentByTag;
  // This half-open range holds only because cdsMarcChild is sorted by ParentCord, which puts each
  // field's subfields next to each other.
  std::map<std::string, std::pair<size_t, size_t>, std::less<>> childrenByTag;  // [first, last)
};

DictionaryIndex BuildIndex(const FieldDictionary& dict) {
  DictionaryIndex built{dict, {}, {}};
  for (size_t i = 0; i < built.dict.cdsMarcParent.size(); ++i)
    built.parentByTag.emplace(built.dict.cdsMarcParent[i].ParentCord, i);
  const auto& children = built.dict.cdsMarcChild;
  for (size_t i = 0; i < children.size();) {
    size_t j = i;
    while (j < children.size() && children[j].ParentCord == children[i].ParentCord) ++j;
    built.childrenByTag.emplace(children[i].ParentCord, std::make_pair(i, j));
    i = j;
  }
  return built;
}

const DictionaryIndex& Index(RecordFormat format) {
  if (format == RecordFormat::Marc21) {
    // Function-local statics are initialised once, thread-safely, on first use. Any format other
    // than Marc21 gets the CNMARC index.
    static const DictionaryIndex marc21 = BuildIndex(BuiltInFieldDictionary(RecordFormat::Marc21));
    return marc21;
  }
  static const DictionaryIndex cnmarc = BuildIndex(BuiltInFieldDictionary(RecordFormat::Unimarc));
  return cnmarc;
}

}  // namespace

int SubfieldOrder(char code) {
  unsigned char c = static_cast<unsigned char>(code);
  if (c >= '0' && c <= '9') return c - '0';
  // Lower-case letters take even keys from 10, and each upper-case letter takes the odd key just
  // above its lower-case form: 'a'=10, 'A'=11, 'b'=12, 'Z'=61. Other bytes start at 100, so they
  // sort after all digits and letters.
  if (c >= 'a' && c <= 'z') return 10 + (c - 'a') * 2;
  if (c >= 'A' && c <= 'Z') return 11 + (c - 'A') * 2;
  return 100 + c;
}

FieldDictionary ParseFieldDictionary(std::string_view text) {
  FieldDictionary dict;
  int lineNo = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNo;
    // Dropping a trailing CR makes CR LF files parse the same as LF files. Blank lines and '#'
    // lines are skipped but still count toward the line numbers in error messages.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string_view> parts = SplitBars(line);
    if (line[0] == '$')
      AddSubfield(dict, parts, lineNo, line);
    else
      AddField(dict, parts, lineNo, line);
  }
  // The sort is stable, so subfields with the same code in one field keep their file order.
  std::stable_sort(dict.cdsMarcChild.begin(), dict.cdsMarcChild.end(),
                   [](const MarcChildRow& a, const MarcChildRow& b) {
                     if (a.ParentCord != b.ParentCord) return a.ParentCord < b.ParentCord;
                     return SubfieldOrder(a.ChildCord[0]) < SubfieldOrder(b.ChildCord[0]);
                   });
  return dict;
}

const FieldDictionary& BuiltInFieldDictionary(RecordFormat format) {
  if (format == RecordFormat::Marc21) {
    static const FieldDictionary marc21 =
        ParseFieldDictionary(std::string_view(kMarc21DictionaryText, kMarc21DictionaryText_size));
    return marc21;
  }
  static const FieldDictionary cnmarc =
      ParseFieldDictionary(std::string_view(kCnmarcDictionaryText, kCnmarcDictionaryText_size));
  return cnmarc;
}

std::optional<std::string> LookupFieldName(std::string_view tag, RecordFormat format) {
  const DictionaryIndex& index = Index(format);
  auto it = index.parentByTag.find(tag);
  if (it == index.parentByTag.end()) return std::nullopt;
  return index.dict.cdsMarcParent[it->second].ParentName;
}

std::vector<std::pair<std::string, std::string>> ListSubfields(std::string_view tag, RecordFormat format) {
  const DictionaryIndex& index = Index(format);
  std::vector<std::pair<std::string, std::string>> list;
  auto it = index.childrenByTag.find(tag);
  if (it == index.childrenByTag.end()) return list;
  for (size_t i = it->second.first; i < it->second.second; ++i)
    list.emplace_back(index.dict.cdsMarcChild[i].ChildCord, index.dict.cdsMarcChild[i].ChildName);
  return list;
}

FieldHelp FieldHelpFor(int row, std::string_view tag, RecordFormat format) {
  if (row == 1) return {Gbk("字段说明"), Gbk("MARC记录头标")};
  FieldHelp help{std::string(tag) + Gbk("字段说明及其子字段"), {}};
  std::optional<std::string> name = LookupFieldName(tag, format);
  if (!name) return help;
  help.body = std::string(TrimControls(*name));
  for (const auto& [code, childName] : ListSubfields(tag, format))
    help.body += "\r\n" + std::string(TrimControls(code)) + Gbk("：") + std::string(TrimControls(childName));
  return help;
}

}  // namespace lumarin
