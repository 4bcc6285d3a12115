// The record's format: CNMARC/UNIMARC or MARC 21.
#pragma once

#include <cstdint>
#include <string_view>

namespace lumarin {

enum class RecordFormat : uint8_t { Unimarc /* CNMARC/UNIMARC */, Marc21 };

// leader/20-23 "450 " -> Unimarc; otherwise a directory with a 200 and no 245
// -> Unimarc (UNIMARC written with a "4500" leader tail); otherwise
// leader/20-23 "4500" -> Marc21; anything else (short or damaged leader) ->
// Unimarc. Never throws; any bytes.
RecordFormat DetectRecordFormat(std::string_view record);

}  // namespace lumarin
