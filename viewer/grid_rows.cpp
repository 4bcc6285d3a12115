/*
 * Turns a record's bytes into the rows of the record grid, and turns text into UTF-8 that shows
 * every byte. LoadGridRows keeps the leader as its own row and walks the directory with
 * PlacedDirectory. RowOfEntry makes one row per entry: it splits the indicators from the data,
 * converts the data to display form for the record's encoding, and names the row from the
 * dictionary of the detected format. The rows are then sorted by tag.
 */
#include "viewer/grid_rows.h"

#include <algorithm>

#include "core/errors.h"
#include "core/marc8.h"
#include "core/marc_record.h"
#include "core/text.h"
#include "core/text_encoding.h"
#include "viewer/field_dictionary.h"

namespace lumarin {

namespace {

constexpr std::string_view kUtf8SubfieldMark = "\xE2\x96\xA0";  // "■"

// Raw field data in display form for a record of the encoding given.
std::string DisplayData(std::string_view data, TextEncoding encoding) {
  if (encoding == TextEncoding::Gbk) return ToDisplayForm(data);
  std::string text;
  if (encoding == TextEncoding::Marc8) {
    Marc8ToUtf8(data, &text);  // a field starts in MARC-8's first sets; escapes last to its end
  } else {
    text.assign(data);
  }
  // MARC-8 and UTF-8 data are UTF-8 at this point, so the 0x1F delimiter becomes the UTF-8 mark;
  // GBK data went through ToDisplayForm instead.
  return ReplaceAll(text, std::string_view(&kSubfieldDelimiter, 1), kUtf8SubfieldMark);
}

GridRow RowOfEntry(const PlacedEntry& entry, TextEncoding encoding, RecordFormat format) {
  if (entry.defect) {
    const std::string_view text = entry.defect->bytes;
    throw EConvertError("'" + std::string(text) + Gbk("'不是有效的整数（目次第") + ToDecimal(entry.entryNo) +
                        Gbk("项）"));
  }
  GridRow row;
  row.tag = std::string(entry.tag);
  const std::string_view field = entry.fieldText;
  size_t delimiter = field.find(kSubfieldDelimiter);
  std::string_view data = field;
  // Indicators are split off only when a delimiter follows at least one byte. A field with no
  // delimiter, or one that starts with it, keeps all its bytes as data.
  if (delimiter != std::string_view::npos && delimiter > 0) {
    row.indicators = std::string(field.substr(0, delimiter));
    data = field.substr(delimiter);
  }
  while (!data.empty() && static_cast<unsigned char>(data.back()) <= 0x20) data.remove_suffix(1);
  row.data = DisplayData(data, encoding);
  if (encoding == TextEncoding::Marc8) {
    std::string indicators;
    Marc8ToUtf8(row.indicators, &indicators);
    row.indicators = indicators;
  }
  if (encoding != TextEncoding::Gbk) row.encoding = TextEncoding::Utf8;
  if (std::optional<std::string> name = LookupFieldName(row.tag, format)) row.remark = *name;
  return row;
}

void SortByTag(std::vector<GridRow>* rows) {
  // The sort is stable, so fields sharing a tag keep their directory order. The leader's empty tag
  // sorts before every other tag.
  std::stable_sort(rows->begin(), rows->end(), [](const GridRow& a, const GridRow& b) { return a.tag < b.tag; });
}

}  // namespace

void LoadGridRows(std::string_view record, std::vector<GridRow>* rows, TextEncoding encoding) {
  rows->clear();
  if (record.empty()) return;
  GridRow leader;
  leader.data = std::string(record.substr(0, kLeaderLength));
  rows->push_back(std::move(leader));
  const RecordFormat format = DetectRecordFormat(record);
  PlacedDirectory directory(record);
  PlacedEntry entry;
  try {
    while (directory.Next(&entry)) rows->push_back(RowOfEntry(entry, encoding, format));
  } catch (...) {
    // Sorting before rethrowing leaves the rows read so far in tag order for the caller.
    SortByTag(rows);
    throw;
  }
  SortByTag(rows);
}

std::string VisibleUtf8(std::string_view text, TextEncoding encoding) {
  std::string utf8;
  if (encoding == TextEncoding::Utf8) {
    // The text as it stands; a byte that is no UTF-8 shows as U+FFFD.
    size_t at = 0;
    while (at < text.size()) {
      const size_t good = ValidUtf8Prefix(text.substr(at));
      utf8.append(text.substr(at, good));
      at += good;
      if (at < text.size()) {
        utf8 += "\xEF\xBF\xBD";
        ++at;
      }
    }
  } else {
    utf8 = GbkToUtf8(text);
  }
  std::string out;
  out.reserve(utf8.size());
  for (char ch : utf8) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      // A control byte becomes its control picture, encoded as three UTF-8 bytes: 0x0A gives
      // U+240A, that is E2 90 8A. Bytes of multibyte characters are all 0x80 or above, so they
      // pass through unchanged.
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
