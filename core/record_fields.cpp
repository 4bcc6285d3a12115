/*
 * Turns the first 010/020 and 200/245 $a values into the ISBN and title the jobs keep. The spec is
 * chosen by the record's format; CNMARC/UNIMARC values pass through unchanged, and MARC 21 values
 * are trimmed. The TMarcRecord overloads hand GetValue to the header's templates, so every caller
 * shares the same trimming.
 */
#include "core/record_fields.h"

namespace lumarin {

namespace {

bool IsIsbnByte(char c) { return (c >= '0' && c <= '9') || c == 'X' || c == 'x' || c == '-'; }

void DropTrailingBlanks(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

}  // namespace

std::string_view IsbnSpec(RecordFormat format) { return format == RecordFormat::Marc21 ? "020a" : "010a"; }

std::string_view TitleSpec(RecordFormat format) { return format == RecordFormat::Marc21 ? "245a" : "200a"; }

std::string IsbnOfValue(RecordFormat format, std::string value) {
  if (format != RecordFormat::Marc21) return value;
  // Traced example: "  0914378287 (v. 1)" puts start at 2, and end stops at the blank after the
  // digits, giving "0914378287".
  size_t start = 0;
  while (start < value.size() && value[start] == ' ') ++start;
  size_t end = start;
  while (end < value.size() && IsIsbnByte(value[end])) ++end;
  // When no ISBN byte follows the leading blanks (for example "(pbk.)"), the value is returned
  // whole, blanks included.
  if (end == start) return value;
  return value.substr(start, end - start);
}

std::string TitleOfValue(RecordFormat format, std::string value) {
  if (format != RecordFormat::Marc21) return value;
  DropTrailingBlanks(value);
  // Only the first closing mark that matches is cut, because of the break. For example, "A history
  // of China :" becomes "A history of China".
  for (std::string_view mark : {" /", " :", " ;", " ="}) {
    if (value.size() >= mark.size() && value.compare(value.size() - mark.size(), mark.size(), mark) == 0) {
      value.resize(value.size() - mark.size());
      DropTrailingBlanks(value);
      break;
    }
  }
  // The period is looked at after the mark is cut, so "Poems. /" loses both and becomes "Poems".
  if (!value.empty() && value.back() == '.') {
    value.pop_back();
    DropTrailingBlanks(value);
  }
  return value;
}

std::string RecordIsbn(const TMarcRecord& record) {
  return RecordIsbn(record.text(), [&](std::string_view spec) { return record.GetValue(spec); });
}

std::string RecordTitle(const TMarcRecord& record) {
  return RecordTitle(record.text(), [&](std::string_view spec) { return record.GetValue(spec); });
}

}  // namespace lumarin
