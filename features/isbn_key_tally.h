// What the jobs that compare ISBNs by key ("按ISBN号自动匹配", the rule
// "ISBN号相同（不论10位/13位、有无“-”）") tell the user about their inputs:
// how many codes were read with a corrected check character, and how many
// lines or records had no key at all (they match nothing).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/isbn_key.h"

namespace lumarin {

struct IsbnKeyTally {
  int64_t corrected = 0;  // a key, read with its check character corrected
  int64_t noKey = 0;      // no ISBN or ISSN: matches nothing

  void Note(const IsbnMatchKeyResult& key) {
    if (key.Key.empty()) {
      ++noKey;
    } else if (key.Corrected) {
      ++corrected;
    }
  }
};

// One side of a job in the completion message: "供应商记录" and its tally,
// counted in `unit` ("条", "行").
struct IsbnKeyTallyPart {
  std::string what;  // GBK
  std::string unit;  // GBK
  IsbnKeyTally tally;
};

// The sentence a completion message gets when the job compared by key, e.g.
// "按ISBN号比较：供应商记录中校验位有误的1条（已按校正后的号码比较）、没有ISBN的2条
// （不与任何记录匹配）；采购方记录中校验位有误的0条、没有ISBN的1条。" `matchesNothing`
// is the bracketed note on codes without a key (GBK), given once.
std::string IsbnKeyTallySentence(const std::vector<IsbnKeyTallyPart>& parts, const std::string& matchesNothing);

}  // namespace lumarin
