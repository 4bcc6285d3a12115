#include "viewer/grid_rows.h"

#include <algorithm>

#include "core/errors.h"
#include "core/marc_record.h"
#include "core/text.h"
#include "viewer/field_dictionary.h"

namespace lumarin {

namespace {

// Leader positions 13-17 as a number, 0 when they are not one.
long long BaseAddressOf(std::string_view record) {
  long long base = 0;
  if (record.size() < 17 || !ParseDecimal(TrimBlanks(record.substr(12, 5)), &base)) return 0;
  return base;
}

long long NumberOrThrow(std::string_view text, int entryNo) {
  long long value = 0;
  if (!ParseDecimal(text, &value))
    throw EConvertError("'" + std::string(text) + Gbk("'不是有效的整数（目次第") + ToDecimal(entryNo) + Gbk("项）"));
  return value;
}

GridRow RowOfEntry(std::string_view record, long long base, std::string_view entry, int entryNo) {
  entry = TrimControls(entry);
  GridRow row;
  row.tag = std::string(entry.substr(0, std::min<size_t>(3, entry.size())));
  long long length = NumberOrThrow(entry.size() > 3 ? entry.substr(3, 4) : std::string_view(), entryNo);
  long long start = NumberOrThrow(entry.size() > 7 ? entry.substr(7, 5) : std::string_view(), entryNo);
  long long from = std::max(0LL, base + start);
  std::string_view field;
  if (length > 0 && from < static_cast<long long>(record.size()))
    field = record.substr(static_cast<size_t>(from), static_cast<size_t>(length));
  size_t delimiter = field.find(kSubfieldDelimiter);
  std::string_view data = field;
  if (delimiter != std::string_view::npos && delimiter > 0) {
    row.indicators = std::string(field.substr(0, delimiter));
    data = field.substr(delimiter);
  }
  while (!data.empty() && static_cast<unsigned char>(data.back()) <= 0x20) data.remove_suffix(1);
  row.data = ToDisplayForm(data);
  if (std::optional<std::string> name = LookupFieldName(row.tag)) row.remark = *name;
  return row;
}

void SortByTag(std::vector<GridRow>* rows) {
  std::stable_sort(rows->begin(), rows->end(), [](const GridRow& a, const GridRow& b) { return a.tag < b.tag; });
}

}  // namespace

void LoadGridRows(std::string_view record, std::vector<GridRow>* rows) {
  rows->clear();
  if (record.empty()) return;
  GridRow leader;
  leader.data = std::string(record.substr(0, kLeaderLength));
  rows->push_back(std::move(leader));
  long long base = BaseAddressOf(record);
  long long directoryLength = std::max(0LL, base - 23);
  long long entries = directoryLength / static_cast<long long>(kDirectoryEntryLength);
  try {
    for (long long k = 1; k <= entries; ++k) {
      size_t at = static_cast<size_t>(12 + 12 * k);
      std::string_view entry = at < record.size() ? record.substr(at, kDirectoryEntryLength) : std::string_view();
      rows->push_back(RowOfEntry(record, base, entry, static_cast<int>(k)));
    }
  } catch (...) {
    SortByTag(rows);
    throw;
  }
  SortByTag(rows);
}

std::string VisibleUtf8(std::string_view gbk) {
  std::string utf8 = GbkToUtf8(gbk);
  std::string out;
  out.reserve(utf8.size());
  for (char ch : utf8) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      unsigned code = c == 0x7F ? 0x2421 : 0x2400 + c;
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace lumarin
