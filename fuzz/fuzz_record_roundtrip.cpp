// libFuzzer target: any bytes as one record text, taken the way the
// spreadsheet conversion and the batch modification take a record: parse
// into the field table, flatten, build, parse again. The first two trips may
// normalise (trimmed data, two-byte indicators, a fresh 005; a data field
// without a subfield delimiter has no indicators in the table and gains two
// blanks on the way back, which the next trip reads as data); from then on
// a trip must give the same fields, row for row.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/common.h"

using namespace lumarin;

namespace {

bool SameRows(const MarcFieldTable& a, const MarcFieldTable& b) {
  if (a.rows.size() != b.rows.size()) return false;
  for (size_t i = 0; i < a.rows.size(); ++i) {
    const MarcFieldRow &x = a.rows[i], &y = b.rows[i];
    // The leader row carries the recomputed length and base address.
    if (i == 0 && x.Code.empty()) continue;
    if (x.Code != y.Code || x.Denote != y.Denote || x.Data != y.Data || x.SeqNo != y.SeqNo) return false;
  }
  return true;
}

// One trip; false when the record cannot be built (a field or record too
// long for the layout, a tag that is not 3 bytes), which the builder refuses
// by raising.
bool Trip(const MarcFieldTable& table, const Clock& clock, MarcFieldTable* out) {
  try {
    *out = ParseMarcRecord(BuildMarcRecord(FlattenFieldTable(table), clock));
    return true;
  } catch (const LumarinError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FixedClock clock{LocalDateTime{2026, 1, 2, 3, 4, 5}};
  MarcFieldTable first;
  try {
    first = ParseMarcRecord(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const EConvertError&) {
    return 0;  // a base address that is not a number: the reader's error path takes it
  }
  MarcFieldTable second, third, fourth;
  // A record the builder refuses (a field or the record grown too long for
  // the layout) is refused by raising, on any trip.
  if (!Trip(first, clock, &second) || !Trip(second, clock, &third) || !Trip(third, clock, &fourth)) return 0;
  if (!SameRows(third, fourth)) std::abort();
  return 0;
}
