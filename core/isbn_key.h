// The comparable key of an ISBN or ISSN written in any of its forms.
//
// Catalogues and suppliers write one book as "7-5006-3772-1", "7500637721",
// "978-7-5006-3772-1" or "9787500637721", and a scanner reads the bare
// EAN-13. IsbnMatchKey brings all of them to one key, so that jobs which
// offer "any form" matching compare keys instead of bytes:
//   - an ISBN-10 and its 978 ISBN-13 -> the ISBN-13, 13 digits, with its
//     right check digit ("9787500637721");
//   - a 979 ISBN-13 -> itself (it has no ten-digit form);
//   - an ISSN ("1234-5679") and its 977 EAN-13 ("9771234567003", whatever
//     the two variant digits) -> the eight-character ISSN with its right
//     check character ("12345679").
// The two kinds of key differ in length and never collide.
//
// The key is plain ASCII text, so it can be stored in a database column and
// compared or looked up with nothing of the program's own.
#pragma once

#include <string>
#include <string_view>

namespace lumarin {

struct IsbnMatchKeyResult {
  // The key; empty when the text holds no ISBN or ISSN (such text matches
  // nothing, not even itself).
  std::string Key;
  // The code was well formed but its check character was wrong; Key is the
  // key of the corrected code. Jobs count these for their report.
  bool Corrected = false;
};

// Reads the code at the start of the text (GBK text is safe: only ASCII
// digits, 'X'/'x', '-' and blanks mean anything):
//   - leading blanks and a leading "ISBN"/"ISSN" (any case, followed by
//     blanks or ':') are skipped;
//   - the code's characters may be separated by hyphens and single or
//     repeated blanks;
//   - the code is tried, in this order, as a 978/979 ISBN-13, a 977 ISSN
//     EAN-13, an ISBN-10 (nine digits and a digit or 'X'/'x'), an ISSN (seven
//     digits and a digit or 'X'/'x');
//   - a form fits when it ends where the code ends: after its last
//     character there is no further digit or 'X'/'x' directly or after
//     hyphens (a blank may end it). Whatever follows ("(pbk.)", " 3",
//     " CNY25.00") is ignored;
//   - of the forms that fit, the first with a right check character wins,
//     else the first (counted as corrected). So "1234-5679 12" is the ISSN
//     followed by a count, unless "1234567912" happens to be a right ISBN-10.
// A lower-case 'x' check character is the same as 'X' and not a correction.
// Never throws.
IsbnMatchKeyResult IsbnMatchKey(std::string_view text);

}  // namespace lumarin
