#include "features/accession.h"

#include <algorithm>

#include "core/text.h"

namespace lumarin {
namespace {

// Splits a number into the prefix (up to and including its last non-digit)
// and its trailing digits.
void SplitNumber(std::string_view number, std::string_view* prefix, std::string_view* digits) {
  size_t p = number.size();
  while (p > 0 && IsAsciiDigit(number[p - 1])) --p;
  *prefix = number.substr(0, p);
  *digits = number.substr(p);
}

// digits + amount in decimal, keeping at least the digits' width (an empty
// digit text counts as 0 of width 0). Exact for digit texts of any length.
std::string AddToDigits(std::string_view digits, unsigned long long amount) {
  std::string out(digits);
  for (size_t i = out.size(); i > 0 && amount > 0; --i) {
    unsigned long long sum = static_cast<unsigned long long>(out[i - 1] - '0') + amount % 10;
    out[i - 1] = static_cast<char>('0' + sum % 10);
    amount = amount / 10 + sum / 10;
  }
  // What is left over goes in front as further digits.
  if (amount > 0) out.insert(0, std::to_string(amount));
  if (out.empty()) out = "0";
  return out;
}

// The copy count as typed: a whole number (blanks and a plus sign allowed
// in front) of at least 1; anything else, and any count below 1, is 1.
unsigned long long CopyCount(std::string_view copies) {
  while (!copies.empty() && copies.front() == ' ') copies.remove_prefix(1);
  if (!copies.empty() && copies.front() == '+') copies.remove_prefix(1);
  if (copies.empty() || copies.size() > 9 || !AllDigits(copies)) return 1;
  unsigned long long c = 0;
  for (char ch : copies) c = c * 10 + static_cast<unsigned long long>(ch - '0');
  return c < 1 ? 1 : c;
}

// The last number of an accession text (see NextAccessionRange).
std::string LastNumber(std::string_view text) {
  size_t hyphen = text.rfind('-');
  if (hyphen == std::string_view::npos) return std::string(text);
  std::string head;
  std::string_view rest = text.substr(0, hyphen);
  for (char c : rest)
    if (c != '-') head += c;
  std::string tail(text.substr(hyphen + 1));
  if (tail.empty()) return {};
  if (head.size() > tail.size()) tail = head.substr(0, head.size() - tail.size()) + tail;
  return tail;
}

}  // namespace

std::string FormatAccessionRange(std::string_view start, std::string_view end) {
  size_t p = 0;
  while (p < start.size() && p < end.size() && start[p] == end[p]) ++p;
  if (p == start.size()) return std::string(start);
  // One character before the first difference (from the start of `end` when
  // they differ at once).
  size_t from = p == 0 ? 0 : p - 1;
  return std::string(start) + "-" + std::string(end.substr(std::min(from, end.size())));
}

std::string NextAccessionRange(std::string_view text, std::string_view copies, bool first) {
  std::string last = LastNumber(text);
  if (last.empty()) return {};
  std::string_view prefix, digits;
  SplitNumber(last, &prefix, &digits);
  const unsigned long long c = CopyCount(copies);
  const std::string p(prefix);
  if (first) {
    if (c <= 1) return last;
    return FormatAccessionRange(last, p + AddToDigits(digits, c - 1));
  }
  return FormatAccessionRange(p + AddToDigits(digits, 1), p + AddToDigits(digits, c));
}

std::string NthAccessionNumber(std::string_view text, long long i) {
  size_t hyphen = text.rfind('-');
  std::string_view number = hyphen == std::string_view::npos ? text : text.substr(0, hyphen);
  if (i <= 1) return std::string(number);
  std::string_view prefix, digits;
  SplitNumber(number, &prefix, &digits);
  return std::string(prefix) + AddToDigits(digits, static_cast<unsigned long long>(i - 1));
}

}  // namespace lumarin
