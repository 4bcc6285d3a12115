// The ISBN/ISSN rules: recognition, check characters, hyphenation, EAN-13
// check digits.
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "core/isbn.h"
#include "core/text.h"

namespace {

struct CheckCase {
  const char* name;
  std::string code;
  std::string isbn;
  bool valid;
  bool corrected;
};

// The ISBN-10 check weighs nine digits from 10 down to 2 and takes 11 minus the sum mod 11. For
// 750063772 the sum is 219, and 219 mod 11 is 10, so the check is 1. For 700000004 the sum is 78,
// giving 10, which is written X. An ISSN weighs seven digits from 8 down to 2: 1234567 sums to
// 112, and 112 mod 11 is 2, so its check is 9.
TEST(CheckIsbn, RecognisesEveryKnownFormAndRefusesTheRest) {
  const CheckCase cases[] = {
      // ISBN-10
      {"plain ISBN-10", "7500637721", "7500637721", true, false},
      {"hyphenated ISBN-10", "7-5006-3772-1", "7500637721", true, false},
      {"hyphens anywhere are removed", "75-0063-77-21-", "7500637721", true, false},
      {"wrong check digit is corrected", "7500637722", "7500637721", false, true},
      {"check value ten written X", "700000004X", "700000004X", true, false},
      {"lower-case x accepted as X", "700000004x", "700000004X", true, false},
      {"X where a digit belongs is corrected", "750063772X", "7500637721", false, true},
      {"check value eleven written 0", "0201633612", "0201633612", true, false},
      // ISBN-13 / EAN
      {"978 EAN", "9787500637721", "7500637721", true, false},
      {"978 EAN, own check digit not examined", "9787500637720", "7500637721", true, false},
      {"hyphenated 978 EAN", "978-7-5006-3772-1", "7500637721", true, false},
      {"978 EAN giving an X", "9787000000041", "700000004X", true, false},
      {"979 prefix is not an ISBN-10", "9791234567896", "9791234567896", false, false},
      {"other 13-digit prefix", "6901234567892", "6901234567892", false, false},
      // ISSN
      {"ISSN", "12345679", "12345679", true, false},
      {"hyphenated ISSN", "1234-5679", "12345679", true, false},
      {"ISSN with wrong check", "12345670", "12345679", false, true},
      {"ISSN check value ten", "0000006X", "0000006X", true, false},
      {"ISSN lower-case x is corrected", "0000006x", "0000006X", false, true},
      {"ISSN non-digits count as 0", "A0000000", "A0000000", true, false},
      {"977 EAN of an ISSN", "9771234567003", "12345679", true, false},
      {"977 EAN, last three bytes not examined", "9771234567999", "12345679", true, false},
      // not a code
      {"nine characters", "750063772", "750063772", false, false},
      {"trailing blank changes the length", "7500637721 ", "7500637721 ", false, false},
      {"leading blank changes the length", " 7500637721", " 7500637721", false, false},
      {"blank inside", "75006 37721", "75006 37721", false, false},
      {"empty", "", "", false, false},
      {"only hyphens", "---", "", false, false},
      // a non-digit where a digit is needed: simply not valid, never an error
      {"ten characters with a letter", "75006A7721", "75006A7721", false, false},
      {"ten characters with an inner X", "7X00637721", "7X00637721", false, false},
      {"ten characters of GBK text", "\xCA\xE9\xC3\xFB\xB2\xE2\xCA\xD4\xD2\xBB",
       "\xCA\xE9\xC3\xFB\xB2\xE2\xCA\xD4\xD2\xBB", false, false},
      {"978 with a letter", "978750063A721", "978750063A721", false, false},
      {"977 with a letter", "977123456A003", "977123456A003", false, false},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    IsbnCheckResult r;
    // A letter, blank or double-byte character where a digit belongs must give an invalid result,
    // never an exception, so the call itself is asserted.
    ASSERT_NO_THROW(r = CheckIsbn(c.code));
    EXPECT_EQ(r.Isbn, c.isbn);
    EXPECT_EQ(r.Valid, c.valid);
    EXPECT_EQ(r.Corrected, c.corrected);
    // Whatever the input, the two flags must never both be set.
    EXPECT_FALSE(r.Valid && r.Corrected);
  }
}

// FormatIsbn trims surrounding blanks and upper-cases single-byte letters. It hyphenates only an
// eight-character ISSN, four and four, or a ten-character ISBN-10 of group 7. Everything else,
// thirteen-digit codes included, comes back only trimmed and upper-cased. The last two rows show
// that a byte following a GBK lead byte is not upper-cased, even when it falls in the a to z
// range.
TEST(FormatIsbn, HyphenatesIssnsAndGroup7IsbnsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"7500637721", "7-5006-3772-1"},
      {"12345679", "1234-5679"},
      {"7-5006-3772-1", "7-5006-3772-1"},
      {"0201633612", "0201633612"},         // group 0: no hyphenation rule
      {"  7500637721  ", "7-5006-3772-1"},  // blanks trimmed first
      {"700000004x", "7-00-000004-X"},      // upper-cased
      {"0000006x", "0000-006X"},
      {"9787500637721", "9787500637721"},  // thirteen digits stay
      {"750063772", "750063772"},
      {"", ""},
      // GBK trail bytes that look like lower-case letters are left alone.
      {"\xB0\x61\xB0\x62", "\xB0\x61\xB0\x62"},
      {"abc\xB0\x61", "ABC\xB0\x61"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(FormatIsbn(in), want);
  }
}

// After the group digit 7 the parts are publisher, title and check, and the digit after the 7
// picks the publisher length. A 0 gives two digits, 1 and 4 give three, 5 and 7 give four, 8 gives
// five and 9 gives six. So 7500637721 splits into 5006, 3772 and 1. A non-digit matches no rule,
// which leaves publisher and title empty, as in 7--I.
TEST(HyphenateGroup7Isbn, PublisherPrefixLengthsTwoToSix) {
  const std::pair<std::string, std::string> cases[] = {
      {"7040123456", "7-04-012345-6"}, {"7111234567", "7-111-23456-7"}, {"7412345678", "7-412-34567-8"},
      {"7500637721", "7-5006-3772-1"}, {"7701234567", "7-7012-3456-7"}, {"7801234567", "7-80123-456-7"},
      {"7901234567", "7-901234-56-7"}, {"7ABCDEFGHI", "7--I"},  // no prefix rule for a non-digit
      {"750063772", "750063772"},                               // not ten bytes: unchanged
      {"0201633612", "0201633612"},                             // not group 7: unchanged
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(HyphenateGroup7Isbn(in), want);
  }
}

// The twelve digits are weighted 1 and 3 in turn, and the check is (10 minus the sum mod 10) mod
// 10. For 978750063772 the sum is 32 + 3 × 29 = 119, so the check is 10 − 9 = 1.
TEST(Ean13CheckDigit, ComputesFromTheFirstTwelveDigits) {
  EXPECT_EQ(Ean13CheckDigit("978750063772"), "1");
  EXPECT_EQ(Ean13CheckDigit("977123456700"), "3");
  EXPECT_EQ(Ean13CheckDigit("978700000004"), "9");
  EXPECT_EQ(Ean13CheckDigit("9787500637729"), "1");  // thirteenth byte ignored
  // A sum of 0 gives 10 before the outer mod, which brings it back to the single digit 0.
  EXPECT_EQ(Ean13CheckDigit("000000000000"), "0");   // (10 - 0) mod 10
}

// Each of these inputs raises EConvertError: fewer than twelve bytes, or a hyphen, an X or a
// non-ASCII byte among the first twelve. Once converted to UTF-8, the error's GBK message must
// name the twelve-digit requirement.
TEST(Ean13CheckDigit, RefusesWhatIsNotTwelveDigits) {
  for (std::string bad : {"", "97875006377", "97875006377X", "978-75006377", "97875006377\xB0"}) {
    SCOPED_TRACE(bad);
    try {
      Ean13CheckDigit(bad);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_NE(GbkToUtf8(e.what()).find("12位数字"), std::string::npos) << GbkToUtf8(e.what());
    }
  }
}

}  // namespace
