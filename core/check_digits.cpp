/*
 * Computes the check characters: a weighted mod-11 sum over ISBN-10 and ISSN bodies, and the
 * EAN-13 digit sum with alternating weights 1 and 3.
 */
#include "core/check_digits.h"

#include "core/text.h"

namespace lumarin {

char Mod11CheckChar(std::string_view body) {
  int sum = 0;
  int weight = static_cast<int>(body.size()) + 1;
  for (char c : body) {
    if (IsAsciiDigit(c)) sum += weight * (c - '0');
    --weight;
  }
  int c = 11 - sum % 11;
  // A sum divisible by 11 gives c = 11, which is written '0'.
  if (c == 11) return '0';
  if (c == 10) return 'X';
  return static_cast<char>('0' + c);
}

char Ean13CheckChar(std::string_view twelve) {
  int sum = 0;
  for (size_t i = 0; i < 12; ++i) sum += (twelve[i] - '0') * (i % 2 == 0 ? 1 : 3);
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

}  // namespace lumarin
