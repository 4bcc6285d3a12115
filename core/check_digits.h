// The check characters of book and serial codes. The ISBN rules
// (core/isbn.h) and the matching keys (core/isbn_key.h) both compute them
// here, so that a code one of them accepts the other accepts too.
#pragma once

#include <string_view>

namespace lumarin {

// The modulo-11 check character of an ISBN-10 body (nine bytes) or an ISSN
// body (seven bytes): weights n+1 down to 2 over the n bytes, then
// 11 - (sum mod 11), with 11 written '0' and 10 written 'X'. A byte that is
// not an ASCII digit counts as 0 (the ISSN rule reads any body that way).
// Examples: "750063772" -> '1', "1234567" -> '9', "000000000" -> '0'.
char Mod11CheckChar(std::string_view body);

// The EAN-13 check digit ('0'-'9') of the first twelve bytes: weights 1 and
// 3 alternating from the left, then (10 - sum mod 10) mod 10.
// Example: "978750063772" -> '1'.
// REQUIRES: at least twelve bytes, the first twelve ASCII digits.
char Ean13CheckChar(std::string_view twelve);

}  // namespace lumarin
