/*
 * Builds the completion sentence for key-compared jobs from each side's tally, joining the sides
 * with a full-width semicolon; only the first part gets the notes on corrected codes and on lines
 * that match nothing.
 */
#include "features/isbn_key_tally.h"

#include "core/text.h"

namespace lumarin {

std::string IsbnKeyTallySentence(const std::vector<IsbnKeyTallyPart>& parts, const std::string& matchesNothing) {
  std::string text = Gbk("按ISBN号比较：");
  for (size_t i = 0; i < parts.size(); ++i) {
    const IsbnKeyTallyPart& p = parts[i];
    if (i > 0) text += Gbk("；");
    text += p.what + Gbk("中校验位有误的") + ToDecimal(p.tally.corrected) + p.unit;
    if (i == 0) text += Gbk("（已按校正后的号码比较）");
    text += Gbk("、没有ISBN的") + ToDecimal(p.tally.noKey) + p.unit;
    if (i == 0) text += Gbk("（") + matchesNothing + Gbk("）");
  }
  return text + Gbk("。");
}

}  // namespace lumarin
