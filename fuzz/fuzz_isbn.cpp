// libFuzzer target: any bytes as a typed or scanned code. CheckIsbn and
// FormatIsbn never fail; a code CheckIsbn accepts or corrects comes back as
// a code that checks valid as it stands; FormatIsbn is stable on its own
// output for codes; the EAN-13 check digit of a 978 code is a digit. The
// any-form key is empty or a whole code (13 digits, or an ISSN of 8), and
// a key is its own key, uncorrected.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/isbn.h"
#include "core/isbn_key.h"

using namespace lumarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view code(reinterpret_cast<const char*>(data), size);
  const IsbnCheckResult r = CheckIsbn(code);
  if (r.Valid && r.Corrected) std::abort();
  if (r.Valid || r.Corrected) {
    if (r.Isbn.size() != 8 && r.Isbn.size() != 10) std::abort();
    const IsbnCheckResult again = CheckIsbn(r.Isbn);
    if (!again.Valid || again.Corrected || again.Isbn != r.Isbn) std::abort();
  }
  const std::string formatted = FormatIsbn(code);
  // Stable on codes. (Other GBK text is cut by bytes, as the rule says, and
  // a hyphen may then part a double-byte character.)
  const bool ascii = std::all_of(code.begin(), code.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii && FormatIsbn(formatted) != formatted) std::abort();
  if (r.Valid && r.Isbn.size() == 10 && r.Isbn.find_first_not_of("0123456789X") == std::string::npos) {
    const std::string ean = Ean13CheckDigit("978" + r.Isbn.substr(0, 9));
    if (ean.size() != 1 || ean[0] < '0' || ean[0] > '9') std::abort();
  }
  const IsbnMatchKeyResult key = IsbnMatchKey(code);
  if (key.Key.empty()) {
    if (key.Corrected) std::abort();
  } else {
    if (key.Key.size() != 13 && key.Key.size() != 8) std::abort();
    const IsbnMatchKeyResult again = IsbnMatchKey(key.Key);
    if (again.Key != key.Key || again.Corrected) std::abort();
  }
  return 0;
}
