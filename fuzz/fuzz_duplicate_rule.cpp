// libFuzzer target: the matching rule on two arbitrary records with an
// arbitrary mode, minimum and field-spec list. IsDuplicateRecord must never
// fail; identical texts are duplicates in every mode; and the index that the
// duplicate jobs rely on must offer every true duplicate as a candidate.
// Input: mode, minimum, the list, the first record, the second record.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "features/dup_index.h"

using namespace lumarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int mode = in.ConsumeIntegralInRange<int>(-1, 4);
  const int minimum = in.ConsumeIntegralInRange<int>(0, 11);
  const std::string spec = in.ConsumeRandomLengthString(64);
  const std::string first = in.ConsumeRandomLengthString(4096);
  const std::string second = in.ConsumeRemainingBytesAsString();

  const bool dup = IsDuplicateRecord(first, second, mode, minimum, spec);
  if (first == second && !dup) std::abort();

  // The index answers for the valid rules the pages can set.
  if (mode < 0 || mode > 3 || minimum < 1 || minimum > 10) return 0;
  // As the jobs take the list: trimmed, one leading and one trailing comma dropped.
  const std::string list = mode == 1 ? NormalizeFieldSpecList(spec) : spec;
  if (mode == 1 && !IsValidFieldSpecList(list)) return 0;
  DupRule rule{static_cast<MatchMode>(mode), minimum, FieldSpecList(list)};
  DupIndex index(rule);
  index.Add(second);
  index.Add(first);
  std::vector<uint32_t> candidates;
  index.Candidates(first, &candidates);
  const bool offered = std::find(candidates.begin(), candidates.end(), 0u) != candidates.end();
  if (IsDuplicateUnder(rule, first, second) && !offered) std::abort();
  return 0;
}
