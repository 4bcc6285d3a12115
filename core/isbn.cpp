/*
 * Implements ISBN and ISSN recognition and display. CheckIsbn strips hyphens and dispatches on
 * length to a checker that rebuilds the code from its body plus a computed check character and
 * compares the result with the input. FormatIsbn upper-cases the code and hyphenates ISSNs and
 * group-7 ISBNs. Ean13CheckDigit tests its twelve digits before computing.
 */
#include "core/isbn.h"

#include "core/check_digits.h"
#include "core/errors.h"
#include "core/text.h"

namespace lumarin {

namespace {

// REQUIRES: nine bytes.
std::string WithIsbn10Check(std::string_view nine) { return std::string(nine) + Mod11CheckChar(nine); }

// REQUIRES: seven bytes.
std::string WithIssnCheck(std::string_view seven) { return std::string(seven) + Mod11CheckChar(seven); }

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Upper-cases ASCII letters but steps over GBK double-byte characters whole:
// their trail byte may be an ASCII letter that must not change.
std::string GbkAwareUpper(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    // A lead byte with a byte after it makes the loop skip that trail byte; a lead byte at the
    // very end is left as it is.
    if (c >= 0x81 && c <= 0xFE && i + 1 < out.size()) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

IsbnCheckResult NotAnIsbn(std::string plain) { return IsbnCheckResult{std::move(plain), false, false}; }

IsbnCheckResult CheckIssn8(const std::string& plain) {
  IsbnCheckResult r{WithIssnCheck(std::string_view(plain).substr(0, 7)), false, false};
  // The body bytes are not tested for digits, and the comparison is byte for byte, so an input
  // ending in lower-case 'x' is never Valid, only Corrected.
  r.Valid = r.Isbn == plain;
  r.Corrected = !r.Valid;
  return r;
}

IsbnCheckResult CheckIsbn10(const std::string& plain) {
  std::string_view body = std::string_view(plain).substr(0, 9);
  if (!AllDigits(body)) return NotAnIsbn(plain);
  IsbnCheckResult r{WithIsbn10Check(body), false, false};
  // Only the input is upper-cased, so a trailing 'x' matches a computed 'X'.
  r.Valid = r.Isbn == AsciiUpper(plain);
  r.Corrected = !r.Valid;
  return r;
}

IsbnCheckResult CheckEan13(const std::string& plain) {
  std::string_view code(plain);
  // substr stops at the end of the code, so the nine body digits are bytes 4-12 and byte 13, the
  // EAN check digit, is never read.
  if (code.substr(0, 3) == "978" && AllDigits(code.substr(3, 9)))
    return IsbnCheckResult{WithIsbn10Check(code.substr(3, 9)), true, false};
  if (code.substr(0, 3) == "977" && AllDigits(code.substr(3, 7)))
    return IsbnCheckResult{WithIssnCheck(code.substr(3, 7)), true, false};
  return NotAnIsbn(plain);
}

}  // namespace

IsbnCheckResult CheckIsbn(std::string_view code) {
  std::string plain = ReplaceAll(code, "-", "");
  switch (plain.size()) {
    case 8:
      return CheckIssn8(plain);
    case 10:
      return CheckIsbn10(plain);
    case 13:
      return CheckEan13(plain);
    default:
      return NotAnIsbn(std::move(plain));
  }
}

std::string FormatIsbn(std::string_view code) {
  std::string text = GbkAwareUpper(TrimBlanks(code));
  if (text.find('-') != std::string::npos) return text;
  if (text.size() == 8) return text.substr(0, 4) + "-" + text.substr(4);
  if (text.size() == 10 && text[0] == '7') return HyphenateGroup7Isbn(text);
  return text;
}

std::string HyphenateGroup7Isbn(std::string_view isbn10) {
  if (isbn10.size() != 10 || isbn10[0] != '7') return std::string(isbn10);
  std::string_view r = isbn10.substr(1);  // prefix, title number, check character
  size_t prefixLength = 0;
  switch (r[0]) {
    case '0':
      prefixLength = 2;
      break;
    case '1':
    case '2':
    case '3':
    case '4':
      prefixLength = 3;
      break;
    case '5':
    case '6':
    case '7':
      prefixLength = 4;
      break;
    case '8':
      prefixLength = 5;
      break;
    case '9':
      prefixLength = 6;
      break;
    default:
      break;
  }
  std::string out = "7-";
  if (prefixLength > 0) {
    out.append(r.substr(0, prefixLength));
    out += '-';
    // The title number is what is left of the eight bytes after the group once the prefix is
    // taken: for 7500637721 the prefix "5006" (4 bytes) leaves "3772".
    out.append(r.substr(prefixLength, 8 - prefixLength));
  }
  out += '-';
  // r[8] is the tenth byte of the ISBN, its check character.
  out += r[8];
  return out;
}

std::string Ean13CheckDigit(std::string_view digits) {
  if (digits.size() < 12 || !AllDigits(digits.substr(0, 12)))
    throw EConvertError(Gbk("EAN-13校验位需要12位数字，“") + std::string(digits) + Gbk("”不是。"));
  return std::string(1, Ean13CheckChar(digits));
}

}  // namespace lumarin
