// Option helpers shared by the commands of lumarin-cli: strict whole numbers
// and the matching rule of the duplicate jobs, declared and read in one place.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "features/dup_rules.h"

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace lumarin {

// A validator for a numeric argument or option: an optional sign, then
// decimal digits and nothing else (no blanks, no hexadecimal, no exponent),
// with a value from `min` to `max`. Anything else makes the command line
// wrong (exit 2) before any work starts; the window's own rule (a
// non-number counts as 0) does not apply to scripts.
CLI::Validator WholeNumber(int64_t min, int64_t max);

// Reads a text that WholeNumber accepted. REQUIRES: it was validated.
int64_t WholeNumberValue(const std::string& text);

// --rule identical|fields|isbn|isbn-any, --fields SPEC, --min N: the matching rule of
// check-marc and dedup-marc. `what` names the job in the help ("查重",
// "去重").
struct RuleOptions {
  std::string rule = "identical";
  std::string fields = std::string(kDefaultFieldSpecList);
  int minimum = kDefaultMinimumMatches;

  void AddTo(CLI::App& sub, const std::string& what);
  // The chosen rule into a job's settings (the spec text as GBK).
  void ApplyTo(MatchMode* mode, FieldSpecList* fieldSpecList, int* minimumOut) const;
};

}  // namespace lumarin
