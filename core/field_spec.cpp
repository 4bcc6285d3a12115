/*
 * Implements the field spec rules: the element and list checks, splitting at commas, tidying typed
 * text, and the per-key rules the window's filters ask. All of them rest on the two character
 * classes below, so what can be typed and what is accepted agree.
 */
#include "core/field_spec.h"

#include "core/text.h"

namespace lumarin {

namespace {

bool IsTagChar(char32_t c) { return (c >= U'0' && c <= U'9') || c == U'-'; }
bool IsCodeChar(char32_t c) { return c >= U'a' && c <= U'z'; }

}  // namespace

bool IsFieldSpecElement(std::string_view e) {
  if (e.size() != 3 && e.size() != 4) return false;
  for (size_t i = 0; i < 3; ++i)
    if (!IsTagChar(static_cast<unsigned char>(e[i]))) return false;
  return e.size() == 3 || IsCodeChar(static_cast<unsigned char>(e[3]));
}

std::vector<std::string_view> SplitFieldSpecList(std::string_view list) {
  std::vector<std::string_view> out;
  if (list.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) {
      // The last piece is pushed even when it is empty, so "200a," gives an empty element that is
      // then invalid.
      out.push_back(list.substr(start));
      return out;
    }
    out.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
}

std::string NormalizeFieldSpecList(std::string_view text) {
  std::string_view s = TrimControls(text);
  if (!s.empty() && s.front() == ',') s.remove_prefix(1);
  if (!s.empty() && s.back() == ',') s.remove_suffix(1);
  return std::string(s);
}

bool IsValidFieldSpecList(std::string_view list) {
  for (std::string_view e : SplitFieldSpecList(list))
    if (!IsFieldSpecElement(e)) return false;
  return true;
}

bool IsFieldSpecListKey(char32_t ch) { return (ch >= U'0' && ch <= U'9') || IsCodeChar(ch) || ch == U','; }

bool IsFieldSpecElementKey(int length, bool hasSelection, char32_t ch) {
  if (hasSelection) return true;
  // Below 3 characters only tag characters pass, at exactly 3 only a code letter, and at 4 or more
  // no key is taken.
  if (length < 3) return IsTagChar(ch);
  return length == 3 && IsCodeChar(ch);
}

}  // namespace lumarin
