// The any-form key of an ISBN or ISSN.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/isbn.h"
#include "core/isbn_key.h"
#include "support/test_seed.h"

using namespace lumarin;

namespace {

struct KeyCase {
  const char* name;
  std::string text;
  std::string key;
  bool corrected;
};

// ISBNs of either length key to the thirteen-digit 978 or 979 form, and ISSNs and their 977 EAN
// key to the eight-character form. Blanks, hyphens, a leading ISBN label with or without a colon,
// and text after the code are ignored. A wrong check character still yields the key, with
// Corrected set. For 9771234567010, variant 01 gives a sum of 28 + 3 × 24 = 100 and check 0, so a
// final 1 there is corrected.
TEST(IsbnMatchKey, BringsEveryFormOfOneCodeToOneKey) {
  const KeyCase cases[] = {
      {"ISBN-10", "7500637721", "9787500637721", false},
      {"hyphenated ISBN-10", "7-5006-3772-1", "9787500637721", false},
      {"ISBN-13", "9787500637721", "9787500637721", false},
      {"hyphenated ISBN-13", "978-7-5006-3772-1", "9787500637721", false},
      {"blanks inside", "978 7 5006 3772 1", "9787500637721", false},
      {"leading blanks and a label", "  ISBN 978-7-5006-3772-1", "9787500637721", false},
      {"label with a colon", "isbn:7-5006-3772-1", "9787500637721", false},
      {"check value ten, upper", "700000004X", "9787000000049", false},
      {"check value ten, lower", "7-00-000004-x", "9787000000049", false},
      {"wrong ISBN-10 check", "7500637722", "9787500637721", true},
      {"wrong ISBN-13 check", "9787500637720", "9787500637721", true},
      {"979 has its own key", "979-10-90636-07-1", "9791090636071", false},
      {"ISSN", "1234-5679", "12345679", false},
      {"ISSN with lower x", "1000-002x", "1000002X", false},
      {"ISSN EAN, variant 00", "9771234567003", "12345679", false},
      {"ISSN EAN, other variant", "9771234567010", "12345679", false},
      {"wrong ISSN EAN check", "9771234567011", "12345679", true},
      {"ISSN and a two-digit count", "1234-5679 12", "12345679", false},
      {"wrong ISSN check", "12345670", "12345679", true},
      {"a count after a blank", "7500637721 3", "9787500637721", false},
      {"a price after", "978-7-5006-3772-1 CNY25.00", "9787500637721", false},
      {"a qualifier after", "7500637721(pbk.)", "9787500637721", false},
      {"GBK text after", "7500637721\xC6\xBD\xD7\xB0", "9787500637721", false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    IsbnMatchKeyResult r = IsbnMatchKey(c.text);
    EXPECT_EQ(r.Key, c.key);
    EXPECT_EQ(r.Corrected, c.corrected);
  }
}

// Each of these gets an empty key: too few or too many digits run together, or a digit continuing
// past a full code. So do an EAN prefix other than 977, 978 or 979, a letter in the body, and text
// before the code.
TEST(IsbnMatchKey, GivesNoKeyToWhatIsNoCode) {
  const char* const texts[] = {
      "",
      "   ",
      "ISBN",
      "750063772",        // nine digits
      "75006377211",      // eleven digits run together
      "97875006377215",   // fourteen digits
      "7-5006-3772-1-5",  // a digit continuing after a hyphen
      "6901234567892",    // another EAN prefix
      "7500X37721",       // a letter inside
      "X500637721",
      "\xD6\xD0\xCE\xC4 7500637721",  // text before the code
      "1234567",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(IsbnMatchKey(text).Key, "");
  }
}

// A plain derivation of the key from a code whose form is known, built on
// the separate check-character rules of core/isbn.
std::string PlainIsbn13(const std::string& nine, const std::string& prefix = "978") {
  // The prefix and the nine digits give twelve, to which the EAN-13 check is added; 750063772
  // gives 9787500637721.
  std::string twelve = prefix + nine;
  return twelve + Ean13CheckDigit(twelve);
}

// After each character but the last, a separator is added one time in four: a blank one time in
// three, a hyphen otherwise. The text therefore never starts or ends with one.
std::string Hyphenate(const std::string& code, std::mt19937& random) {
  std::string out;
  for (size_t i = 0; i < code.size(); ++i) {
    out += code[i];
    if (i + 1 < code.size() && random() % 4 == 0) out += (random() % 3 == 0) ? " " : "-";
  }
  return out;
}

TEST(IsbnMatchKey, AgreesWithAPlainDerivationOnGeneratedCodes) {
  LUMARIN_SEEDED_TEST_SEED(seed);
  std::mt19937 random(seed);
  // A number after a blank could continue an eight-character ISSN into a
  // ten-character code; the ISSN forms are followed by words only.
  const char* const suffixes[] = {" (pbk.)", "  CNY25.00", "", " 3", "\t12"};
  for (int n = 0; n < 20000; ++n) {
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += static_cast<char>('0' + random() % 10);
    // With 0 in the check place, CheckIsbn hands back the code with its right check character,
    // whether that meant a correction or not.
    std::string isbn10 = CheckIsbn(nine + "0").Isbn;  // the right check character
    std::string seven = nine.substr(0, 7);
    std::string issn = CheckIsbn(seven + "0").Isbn;
    std::string form;
    std::string expected;
    // There are six forms: the ISBN-10, its 978 EAN, a 979 EAN that keys to itself, the ISSN, its
    // 977 EAN with variant 00, and by default the ISBN-10 with a lower-case x.
    switch (random() % 6) {
      case 0:
        form = isbn10, expected = PlainIsbn13(nine);
        break;
      case 1:
        form = PlainIsbn13(nine), expected = form;
        break;
      case 2:
        form = PlainIsbn13(nine, "979"), expected = form;
        break;
      case 3:
        form = issn, expected = issn;
        break;
      case 4: {
        std::string twelve = "977" + seven + "00";
        form = twelve + Ean13CheckDigit(twelve), expected = issn;
        break;
      }
      default:
        form = isbn10, expected = PlainIsbn13(nine);
        if (form.back() == 'X') form.back() = 'x';
        break;
    }
    // Only the ISSN form has eight characters; every other form has ten or thirteen.
    bool issn8 = form.size() == 8;
    std::string text = Hyphenate(form, random) + suffixes[random() % (issn8 ? 3 : 5)];
    SCOPED_TRACE(text);
    IsbnMatchKeyResult r = IsbnMatchKey(text);
    ASSERT_EQ(r.Key, expected);
    ASSERT_FALSE(r.Corrected);
    // One wrong check character: the same key, counted as corrected.
    std::string wrong = form;
    // Swapping a last 1 for 2, and anything else for 1, changes the check character every time.
    // The wrong form is tried bare, without separators or suffix.
    wrong.back() = wrong.back() == '1' ? '2' : '1';
    IsbnMatchKeyResult w = IsbnMatchKey(wrong);
    ASSERT_EQ(w.Key, expected);
    ASSERT_TRUE(w.Corrected);
  }
}

}  // namespace
