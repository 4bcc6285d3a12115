// libFuzzer target: any bytes as one record text, taken the way the batch
// modification takes a record (raw field data) and the way the tables of the
// spreadsheet conversion hold fields (display form): parse into the field
// table, build, parse again. The first trip may normalise (lengths and base
// address recomputed, a fresh 005, trimmed data, at most two indicator
// bytes, two blanks where a data field had none); the record it gives must
// be a fixed point: parsed and built again, it comes back byte for byte, so
// a record rebuilt job after job never drifts. Checking the rebuilt texts
// rather than the tables also holds the leader and the order of the fields.
// The one exception: in display form a "■" in the text itself is a
// delimiter from the first trip on, and the second trip reads the bytes
// before it as indicators; such a record settles after two trips.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/common.h"

using namespace lumarin;

namespace {

// One trip; nothing when the text cannot be read (a base address that is not
// a number: the reader's error path takes it) or the record cannot be built
// (a field or record too long for the layout, a tag that is not 3 bytes).
std::optional<std::string> Trip(std::string_view record, FieldDataForm form) {
  const FixedClock clock{LocalDateTime{2026, 1, 2, 3, 4, 5}};
  try {
    return BuildMarcRecord(ParseMarcRecord(record, form), form, clock);
  } catch (const LumarinError&) {
    return std::nullopt;
  }
}

void CheckFixedPoint(std::string_view input, FieldDataForm form, bool settlesLater) {
  std::optional<std::string> once = Trip(input, form);
  if (!once) return;
  if (settlesLater) {
    once = Trip(*once, form);
    if (!once) std::abort();  // a record the builder wrote must build again
  }
  const std::optional<std::string> again = Trip(*once, form);
  if (!again || *again != *once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckFixedPoint(input, FieldDataForm::Raw, false);
  CheckFixedPoint(input, FieldDataForm::Display, input.find(kSubfieldMark) != std::string_view::npos);
  return 0;
}
