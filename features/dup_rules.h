// The record-matching rule of the duplicate checks and the de-duplication:
// field-spec lists ("200a,010a,010d") and IsDuplicateRecord.
//
// The rule reads each record's directory as it stands, without the repairs
// of the record reader (see RawDirectory), so that a damaged record never
// makes it fail: it simply yields fields that do not agree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/field_spec.h"
#include "core/isbn_key.h"
#include "core/text_encoding.h"

namespace lumarin {

// The rule choice of the check and de-duplication pages.
enum class MatchMode {
  Identical = 0,  // "只有双方MARC记录完全一致才认为重复"
  Fields = 1,     // "只要这些字段：" — at least `minimum` spec elements agree
  Isbn = 2,       // "只要ISBN相同就认为重复" — the first 13 bytes of the ISBN (010 $a) agree
  // "ISBN号相同（不论10位/13位、有无“-”）" — the ISBN keys (core/isbn_key.h) of
  // the ISBNs (010 $a) agree. A choice of our own, offered after the three
  // above; a record without a key matches only an identical record.
  IsbnAny = 3,
};

// Field-spec lists and their elements follow the one rule of
// core/field_spec.h.

// The check both pages make of their rule before a job starts: in the fields
// mode the list is normalised in place (the page shows it back in that form)
// and must then be valid; the other modes take no list and always pass.
bool RuleFieldsAccepted(MatchMode mode, FieldSpecList* list);

// The spec list the pages start with: title proper, ISBN, price.
inline constexpr std::string_view kDefaultFieldSpecList = "200a,010a,010d";
// The default and the range of the "有 [n] 个字段匹配即认为重复" box.
inline constexpr int kDefaultMinimumMatches = 3;
inline constexpr int kMinimumMatchesLow = 1;
inline constexpr int kMinimumMatchesHigh = 10;

// One field as a directory entry names it, read without repairs.
struct RawField {
  std::string_view tag;   // bytes 1-3 of the trimmed entry (shorter when the entry is)
  std::string_view text;  // the raw field: indicators, 0x1F delimiters and the closing 0x1E
};

// The directory of a record text read as it stands: base := leader positions
// 13-17 as a number, or 36 when they are not one; the directory is the
// (base - 23) bytes from position 25 (fewer if the record is shorter), taken
// as whole 12-byte entries. Each entry is trimmed of blanks and control bytes;
// its length (bytes 4-7) and start (bytes 8-12) are 0 when not numbers; the
// field is the `length` bytes from offset base + start of the record (an
// offset before the record's start counts from its start; the field is cut
// where the record ends). Entries are not validated.
// REQUIRES: `record` outlives the walker and the fields it hands out.
class RawDirectory {
 public:
  explicit RawDirectory(std::string_view record);
  // The next entry's field, or false after the last entry.
  bool Next(RawField* field);
  // The same in two steps, for readers that want few of the fields: the
  // next entry's tag, then (if wanted) the field of that entry.
  bool NextTag(std::string_view* tag);
  std::string_view Field() const;

 private:
  std::string_view record_;
  std::string_view entry_;
  long long base_ = 36;
  size_t entryPos_ = 0;
  size_t entriesLeft_ = 0;
};

// A record's ISBN is RecordIsbn of core/record_fields.h: $a of its first 010
// field (of its first 020 field, the text after the ISBN dropped, in MARC 21),
// read here off the directory as it stands.
//
// The 13-byte ISBN key of a record: the first 13 bytes of its ISBN.
// *hasIsbnField (may be null) tells whether the record has an entry of the ISBN's
// tag (010; 020 in MARC 21) at all; the key is empty without one.
std::string IsbnPrefixKey(std::string_view record, bool* hasIsbnField = nullptr);

// The ISBN key (IsbnMatchKey of core/isbn_key.h) of the record's ISBN:
// empty when the record has no 010 (020), the field no $a, or the $a no
// ISBN/ISSN; Corrected when its check character was wrong.
IsbnMatchKeyResult RecordIsbnKey(std::string_view record);

// A record as the rules compare it when records of several encodings meet:
// a GBK record as it stands (so every result among GBK records stays what it
// is); a record of another encoding with every field, as RawDirectory reads
// it, turned into the program's text (ToProgramText: what GBK lacks as its
// four-byte code) and laid out again (tag, length, start; a field cut at
// 9999 bytes, fields past 99999 bytes of data and entries whose tag is not
// 3 bytes dropped: they could agree with nothing). So a UTF-8 "红楼梦"
// equals a GBK "红楼梦". The rule "identical" compares the records' own bytes,
// never this form. *scratch holds the text when one is made.
std::string_view ComparableRecord(std::string_view record, TextEncoding encoding, std::string* scratch);

// The matching rule. True when the texts are equal byte for byte; otherwise
// false in mode 0 (and any mode other than 1, 2 and 3);
// mode 1: the values of the `fieldSpecList` elements are collected from
//   `first` (for each element, the value in the last field with its tag;
//   the whole raw field for a 3-byte element, the subfield for a 4-byte one;
//   empty when absent), then every field of `second` with an element's tag
//   adds 1 for each element (each occurrence in the list) whose collected
//   value equals the field's value, empty agreeing with empty; true when the
//   count reaches `minimum`;
// mode 2: true when `second` has an ISBN field (010; 020 in MARC 21) and its key (see
//   IsbnPrefixKey) equals that of `first`;
// mode 3: true when both records have an ISBN key (see RecordIsbnKey) and
//   the keys are equal.
// Never throws: damaged records simply agree less.
bool IsDuplicateRecord(std::string_view first, std::string_view second, int mode, int minimum,
                       std::string_view fieldSpecList);

}  // namespace lumarin
