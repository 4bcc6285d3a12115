/*
 * Implements the matching rule on raw record text. RawDirectory walks the directory exactly as
 * written, turning unreadable numbers into fallbacks and cutting fields at the record's end, so no
 * input makes it throw. FieldsAgree, FirstIsbn and ComparableRecord all read fields through it.
 * IsDuplicateRecord first checks byte equality, then picks the comparison for the mode.
 */
#include "features/dup_rules.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/marc_record.h"
#include "core/record_encoding.h"
#include "core/record_fields.h"
#include "core/text.h"

namespace lumarin {

namespace {

// Base address used when leader positions 13-17 are not a number: the directory is then 36 - 23 =
// 13 bytes, which is one whole 12-byte entry.
constexpr long long kFallbackBase = 36;
constexpr size_t kIsbnKeyLength = 13;

long long NumberOr(std::string_view text, long long fallback) {
  long long v = 0;
  return ParseDecimal(text, &v) ? v : fallback;
}

// Gives an empty view instead of letting substr throw when pos is past the end; the slice is
// shorter when n runs past the end.
std::string_view Slice(std::string_view s, size_t pos, size_t n) {
  if (pos >= s.size()) return {};
  return s.substr(pos, n);
}

// Whether a spec element concerns a field with this tag.
bool ElementApplies(std::string_view element, std::string_view tag) {
  // Elements of any other length apply to no tag, so they can never add to a count.
  return (element.size() == 3 || element.size() == 4) && element.substr(0, 3) == tag;
}

// The value an element takes from a raw field.
std::string ElementValue(std::string_view element, std::string_view fieldText) {
  if (element.size() == 3) return std::string(fieldText);
  return GetSubfield(element.substr(3, 1), fieldText);
}

// Each element keeps the value of the last matching field in `first`, since later fields overwrite
// earlier ones. An element missing from `first` stays empty, so it agrees with every empty value
// in `second`. Each field of `second` is then counted once for each element it matches. Example:
// with list "200a,200a" and equal 200 $a in both records, count is 2.
bool FieldsAgree(std::string_view first, std::string_view second, int minimum, std::string_view list) {
  const std::vector<std::string_view> elements = SplitFieldSpecList(list);
  std::vector<std::string> collected(elements.size());
  RawDirectory a(first);
  RawField f;
  while (a.Next(&f))
    for (size_t i = 0; i < elements.size(); ++i)
      if (ElementApplies(elements[i], f.tag)) collected[i] = ElementValue(elements[i], f.text);
  long long count = 0;
  RawDirectory b(second);
  while (b.Next(&f))
    for (size_t i = 0; i < elements.size(); ++i)
      if (ElementApplies(elements[i], f.tag) && collected[i] == ElementValue(elements[i], f.text)) ++count;
  return count >= minimum;
}

// The record's ISBN (core/record_fields.h) read off the directory as it
// stands, or nothing when the record has no field of the ISBN's tag.
std::optional<std::string> FirstIsbn(std::string_view record) {
  // Takes the first field whose tag equals the spec's first three bytes, and nullopt only when no
  // entry has that tag.
  return RecordIsbn(record, [record](std::string_view spec) -> std::optional<std::string> {
    RawDirectory dir(record);
    RawField f;
    while (dir.Next(&f))
      if (f.tag == spec.substr(0, 3)) return GetSubfield(spec.substr(3, 1), f.text);
    return std::nullopt;
  });
}

}  // namespace

bool RuleFieldsAccepted(MatchMode mode, FieldSpecList* list) {
  if (mode != MatchMode::Fields) return true;
  *list = NormalizeFieldSpecList(*list);
  return IsValidFieldSpecList(*list);
}

RawDirectory::RawDirectory(std::string_view record) : record_(record) {
  // Example: base 61 gives 38 directory bytes, which is 3 whole entries; the 2 leftover bytes are
  // ignored.
  base_ = NumberOr(Slice(record, 12, 5), kFallbackBase);
  const long long dirLength = base_ - 23;
  // With a base of 23 or less, or a record no longer than its leader, entriesLeft_ stays 0 and
  // Next returns false at once.
  if (dirLength <= 0 || record.size() <= kLeaderLength) return;
  const size_t available = record.size() - kLeaderLength;
  const size_t bytes = std::min(static_cast<size_t>(dirLength), available);
  entryPos_ = kLeaderLength;
  entriesLeft_ = bytes / kDirectoryEntryLength;
}

bool RawDirectory::Next(RawField* field) {
  if (!NextTag(&field->tag)) return false;
  field->text = Field();
  return true;
}

bool RawDirectory::NextTag(std::string_view* tag) {
  if (entriesLeft_ == 0) return false;
  --entriesLeft_;
  entry_ = TrimControls(record_.substr(entryPos_, kDirectoryEntryLength));
  entryPos_ += kDirectoryEntryLength;
  *tag = entry_.substr(0, std::min<size_t>(3, entry_.size()));
  return true;
}

std::string_view RawDirectory::Field() const {
  // A length or start that is not a number reads as 0, so a zero length yields an empty field.
  const long long length = NumberOr(Slice(entry_, 3, 4), 0);
  const long long start = NumberOr(Slice(entry_, 7, 5), 0);
  long long at = base_ + start;
  if (at < 0) at = 0;  // a position before the record counts from its first byte
  if (length <= 0 || at >= static_cast<long long>(record_.size())) return {};
  return record_.substr(static_cast<size_t>(at), static_cast<size_t>(length));
}

std::string IsbnPrefixKey(std::string_view record, bool* hasIsbnField) {
  std::optional<std::string> a = FirstIsbn(record);
  if (hasIsbnField) *hasIsbnField = a.has_value();
  if (!a) return {};
  if (a->size() > kIsbnKeyLength) a->resize(kIsbnKeyLength);
  return *std::move(a);
}

IsbnMatchKeyResult RecordIsbnKey(std::string_view record) {
  const std::optional<std::string> a = FirstIsbn(record);
  return a ? IsbnMatchKey(*a) : IsbnMatchKeyResult{};
}

std::string_view ComparableRecord(std::string_view record, TextEncoding encoding, std::string* scratch) {
  // GBK records are returned untouched, so results among GBK records do not change.
  if (encoding == TextEncoding::Gbk) return record;
  std::string directory, data;
  RawDirectory dir(record);
  RawField f;
  while (dir.Next(&f)) {
    if (f.tag.size() != 3) continue;
    std::string text = ToProgramText(f.text, encoding);
    if (text.size() > 9999) text.resize(9999);
    if (data.size() + text.size() > 99999) break;
    char entry[16];
    std::snprintf(entry, sizeof entry, "%04zu%05zu", text.size(), data.size());
    directory.append(f.tag).append(entry);
    data += text;
  }
  std::string leader(record.substr(0, std::min(record.size(), kLeaderLength)));
  leader.resize(kLeaderLength, ' ');
  // The base is capped so it still fits in the leader's five digits.
  const size_t base = std::min<size_t>(kLeaderLength + directory.size() + 1, 99999);
  char baseText[8];
  std::snprintf(baseText, sizeof baseText, "%05zu", base);
  leader.replace(12, 5, baseText);
  *scratch = leader + directory + kFieldTerminator + data + kRecordTerminator;
  return *scratch;
}

bool IsDuplicateRecord(std::string_view first, std::string_view second, int mode, int minimum,
                       std::string_view fieldSpecList) {
  // Byte-equal texts match under every mode; this is the only way mode Identical returns true.
  if (first == second) return true;
  if (mode == static_cast<int>(MatchMode::Fields)) return FieldsAgree(first, second, minimum, fieldSpecList);
  if (mode == static_cast<int>(MatchMode::Isbn)) {
    const std::string key = IsbnPrefixKey(first);
    bool hasIsbnField = false;
    const std::string other = IsbnPrefixKey(second, &hasIsbnField);
    // Only `second` must have the field, so a `first` without one matches a `second` whose ISBN
    // field has an empty $a.
    return hasIsbnField && key == other;
  }
  if (mode == static_cast<int>(MatchMode::IsbnAny)) {
    const std::string key = RecordIsbnKey(first).Key;
    // An empty key matches nothing, even another empty key.
    return !key.empty() && key == RecordIsbnKey(second).Key;
  }
  return false;
}

}  // namespace lumarin
