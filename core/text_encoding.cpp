#include "core/text_encoding.h"

#include "core/marc_record.h"

namespace lumarin {

RecordFormat DetectRecordFormat(std::string_view record) {
  if (record.size() < kLeaderLength) return RecordFormat::Unimarc;
  const std::string_view tail = record.substr(20, 4);
  if (tail == "450 ") return RecordFormat::Unimarc;
  bool has200 = false, has245 = false;
  PlacedDirectory directory(record);
  PlacedEntry entry;
  while (directory.Next(&entry)) {
    has200 = has200 || entry.tag == "200";
    has245 = has245 || entry.tag == "245";
  }
  if (has200 && !has245) return RecordFormat::Unimarc;
  return tail == "4500" ? RecordFormat::Marc21 : RecordFormat::Unimarc;
}

}  // namespace lumarin
