// A record's ISBN and title proper, as every job takes them: the ISBN list,
// the buyer import, the supplier extraction, the spine labels and the ISBN
// rules of the checks and the de-duplication.
//
// CNMARC/UNIMARC keeps them in $a of the first 010 and of the first 200
// field, taken as they stand. MARC 21 keeps them in $a of the first 020 and
// of the first 245 field; there the text after the ISBN ("0914378287 (v. 1)")
// is dropped, so that the value is the ISBN alone as in 010, and the ISBD
// punctuation that closes a title in 245 $a (" /", " :", " ;", " =", ".")
// is trimmed. Which format a record is decides DetectRecordFormat
// (core/text_encoding.h). Field specs that a user types ("200a", "245a") are
// not this: they are read as typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/marc_record.h"
#include "core/text_encoding.h"

namespace lumarin {

// The 4-byte spec of the subfield that holds the ISBN ("010a", "020a") and
// the title proper ("200a", "245a") in a record of the format.
std::string_view IsbnSpec(RecordFormat format);
std::string_view TitleSpec(RecordFormat format);

// What the jobs keep of that subfield's value: CNMARC/UNIMARC the value
// itself; MARC 21 the ISBN at the start of 020 $a (after leading blanks, the
// run of digits, 'X', 'x' and '-'; a value that does not start with one is
// kept whole), and 245 $a without trailing blanks and without one closing
// " /", " :", " ;" or " =" and then one closing ".".
std::string IsbnOfValue(RecordFormat format, std::string value);
std::string TitleOfValue(RecordFormat format, std::string value);

// The ISBN and the title of a record text, where `firstValue(spec)` answers
// the value of a 4-byte spec from the first field with its tag, read the
// way the caller reads records (a std::string, or a std::optional<std::string>
// that is empty when the record has no such field; the result has the same
// type).
template <class FirstValue>
auto RecordIsbn(std::string_view record, FirstValue&& firstValue) {
  const RecordFormat format = DetectRecordFormat(record);
  auto value = firstValue(IsbnSpec(format));
  if constexpr (std::is_same_v<decltype(value), std::string>) {
    return IsbnOfValue(format, std::move(value));
  } else {
    if (value) *value = IsbnOfValue(format, std::move(*value));
    return value;
  }
}

template <class FirstValue>
auto RecordTitle(std::string_view record, FirstValue&& firstValue) {
  const RecordFormat format = DetectRecordFormat(record);
  auto value = firstValue(TitleSpec(format));
  if constexpr (std::is_same_v<decltype(value), std::string>) {
    return TitleOfValue(format, std::move(value));
  } else {
    if (value) *value = TitleOfValue(format, std::move(*value));
    return value;
  }
}

// The same through the record's field table (TMarcRecord::GetValue): empty
// when the field or the subfield is missing.
std::string RecordIsbn(const TMarcRecord& record);
std::string RecordTitle(const TMarcRecord& record);

}  // namespace lumarin
