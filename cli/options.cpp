/*
 * Reads strictly written whole numbers for CLI11 and handles the matching-rule options of the
 * duplicate jobs. WholeNumber checks the text during parsing through ReadWholeNumber.
 * WholeNumberValue reads the same text again over the full int64 range, so it should only get text
 * the validator accepted. RuleOptions::AddTo binds the options to its fields, and ApplyTo turns
 * them into job settings once parsing is done.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include "core/text.h"

namespace lumarin {

namespace {

// The value of a strictly written whole number, or false when the text is
// not one or lies outside [min, max].
bool ReadWholeNumber(const std::string& text, int64_t min, int64_t max, int64_t* value) {
  // A leading sign is skipped. Empty text, "-" or "+" leave no digit and are refused.
  size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  if (i == text.size()) return false;
  const bool negative = text[0] == '-';
  // Accumulate towards the sign so that the most negative value fits.
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    const int digit = text[i] - '0';
    // Checks before multiplying. For "-9223372036854775808" the last step has v =
    // -922337203685477580 and digit 8, which equals (min+8)/10, so the value is accepted.
    // "9223372036854775808" is refused because v exceeds (max-8)/10 = 922337203685477579.
    if (negative ? v < (std::numeric_limits<int64_t>::min() + digit) / 10
                 : v > (std::numeric_limits<int64_t>::max() - digit) / 10)
      return false;
    v = v * 10 + (negative ? -digit : digit);
  }
  if (v < min || v > max) return false;
  *value = v;
  return true;
}

}  // namespace

CLI::Validator WholeNumber(int64_t min, int64_t max) {
  const std::string range = std::to_string(min) + ".." + std::to_string(max);
  return CLI::Validator(
      [min, max, range](std::string& text) -> std::string {
        int64_t v = 0;
        if (ReadWholeNumber(text, min, max, &v)) return {};
        return "应为" + std::to_string(min) + "到" + std::to_string(max) + "之间的整数，不能是“" + text + "”";
      },
      "整数 " + range);
}

int64_t WholeNumberValue(const std::string& text) {
  int64_t v = 0;
  // With the full range, only malformed text leaves v at 0.
  ReadWholeNumber(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), &v);
  return v;
}

void RuleOptions::AddTo(CLI::App& sub, const std::string& what) {
  sub.add_option(
         "--rule", rule,
         what +
             "规则：identical = 记录完全一致（默认），fields = 只要这些字段（--fields, --min），isbn = ISBN相同"
             "（010$a前13个字节），isbn-any = ISBN号相同（不论10位/13位、有无“-”，如 7-5006-3772-1、7500637721、"
             "978-7-5006-3772-1 都相同）")
      ->check(CLI::IsMember({"identical", "fields", "isbn", "isbn-any"}));
  sub.add_option("--fields", fields, "查重字段（逗号分割），默认 200a,010a,010d");
  sub.add_option("--min", minimum, "有 N 个字段匹配即认为重复（1-10，默认 3）")->check(WholeNumber(1, 10));
}

// Rule text other than fields, isbn or isbn-any gives Identical; the IsMember check limits rule to
// the four names.
void RuleOptions::ApplyTo(MatchMode* mode, FieldSpecList* fieldSpecList, int* minimumOut) const {
  *mode = rule == "fields"     ? MatchMode::Fields
          : rule == "isbn"     ? MatchMode::Isbn
          : rule == "isbn-any" ? MatchMode::IsbnAny
                               : MatchMode::Identical;
  *fieldSpecList = Utf8ToGbk(fields);
  *minimumOut = minimum;
}

}  // namespace lumarin
