#include "core/isbn_key.h"

#include <array>
#include <cstddef>

#include "core/check_digits.h"
#include "core/text.h"

namespace lumarin {

namespace {

bool IsCheckX(char c) { return c == 'X' || c == 'x'; }
bool IsCodeChar(char c) { return IsAsciiDigit(c) || IsCheckX(c); }
bool IsSeparator(char c) { return c == '-' || c == ' ' || c == '\t'; }

// The code's characters with the separators taken out, and where each of
// them stood in the text, so that the end of a form can be looked up there.
struct CodeRun {
  static constexpr size_t kMax = 14;  // one more than the longest form
  std::array<char, kMax> chars{};
  std::array<size_t, kMax> at{};
  size_t size = 0;
};

bool StartsWithWord(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

size_t SkipBlanks(std::string_view text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i;
}

size_t CodeStart(std::string_view text) {
  size_t i = SkipBlanks(text, 0);
  std::string_view rest = text.substr(i);
  if (StartsWithWord(rest, "ISBN") || StartsWithWord(rest, "ISSN")) {
    size_t j = i + 4;
    if (j < text.size() && text[j] == ':') ++j;
    size_t k = SkipBlanks(text, j);
    if (k > i + 4 || j > i + 4) return k;  // "ISBN7..." is no prefix
  }
  return i;
}

CodeRun ReadCodeRun(std::string_view text) {
  CodeRun run;
  for (size_t i = CodeStart(text); i < text.size() && run.size < CodeRun::kMax; ++i) {
    char c = text[i];
    if (IsSeparator(c)) continue;
    if (!IsCodeChar(c)) break;
    run.chars[run.size] = c;
    run.at[run.size] = i;
    ++run.size;
  }
  return run;
}

// The code of `length` characters ends in the text: nothing that could
// continue it follows, directly or after hyphens.
bool EndsAt(std::string_view text, const CodeRun& run, size_t length) {
  if (run.size > length) {
    // A further code character was read; it continues the code when only
    // hyphens stand between, and starts other text when a blank does.
    for (size_t i = run.at[length - 1] + 1; i < run.at[length]; ++i)
      if (text[i] == ' ' || text[i] == '\t') return true;
    return false;
  }
  return true;
}

bool DigitsAt(const CodeRun& run, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i)
    if (!IsAsciiDigit(run.chars[i])) return false;
  return true;
}

// The modulo-11 check character of `count` code characters from `from`.
char Mod11Check(const CodeRun& run, size_t from, size_t count) {
  return Mod11CheckChar(std::string_view(run.chars.data() + from, count));
}

char UpperCheck(char c) { return IsCheckX(c) ? 'X' : c; }

IsbnMatchKeyResult Isbn13Key(std::string twelve, char given) {
  char check = Ean13CheckChar(twelve);
  twelve += check;
  return IsbnMatchKeyResult{std::move(twelve), given != check};
}

IsbnMatchKeyResult IssnKey(const CodeRun& run, size_t from, bool checkGiven) {
  std::string key(run.chars.data() + from, 7);
  char check = Mod11Check(run, from, 7);
  key += check;
  bool corrected = checkGiven && UpperCheck(run.chars[from + 7]) != check;
  return IsbnMatchKeyResult{std::move(key), corrected};
}

// The forms that fit the run, longest first; a blank between code characters
// may end a shorter code, so more than one can fit.
IsbnMatchKeyResult Ean13Form(const CodeRun& run) {
  std::string_view prefix(run.chars.data(), 3);
  if (prefix == "978" || prefix == "979") return Isbn13Key(std::string(run.chars.data(), 12), run.chars[12]);
  if (prefix == "977") {
    IsbnMatchKeyResult issn = IssnKey(run, 3, false);
    issn.Corrected = Ean13CheckChar(std::string_view(run.chars.data(), 12)) != run.chars[12];
    return issn;
  }
  return IsbnMatchKeyResult{};
}

IsbnMatchKeyResult Isbn10Form(const CodeRun& run) {
  IsbnMatchKeyResult key = Isbn13Key("978" + std::string(run.chars.data(), 9), '\0');
  key.Corrected = UpperCheck(run.chars[9]) != Mod11Check(run, 0, 9);
  return key;
}

}  // namespace

IsbnMatchKeyResult IsbnMatchKey(std::string_view text) {
  CodeRun run = ReadCodeRun(text);
  IsbnMatchKeyResult candidates[3];
  if (run.size >= 13 && DigitsAt(run, 0, 13) && EndsAt(text, run, 13)) candidates[0] = Ean13Form(run);
  if (run.size >= 10 && DigitsAt(run, 0, 9) && IsCodeChar(run.chars[9]) && EndsAt(text, run, 10))
    candidates[1] = Isbn10Form(run);
  if (run.size >= 8 && DigitsAt(run, 0, 7) && IsCodeChar(run.chars[7]) && EndsAt(text, run, 8))
    candidates[2] = IssnKey(run, 0, true);
  for (IsbnMatchKeyResult& c : candidates)
    if (!c.Key.empty() && !c.Corrected) return std::move(c);
  for (IsbnMatchKeyResult& c : candidates)
    if (!c.Key.empty()) return std::move(c);
  return IsbnMatchKeyResult{};
}

}  // namespace lumarin
