// The check characters of ISBN-10, ISSN and EAN-13, and the agreement of the
// two rules that use them: a code the ISBN rules call valid is a key the
// matching rule reads without correction.
#include <gtest/gtest.h>

#include <string>

#include "core/check_digits.h"
#include "core/isbn.h"
#include "core/isbn_key.h"

using namespace lumarin;

namespace {

struct CheckCharCase {
  const char* body;
  char check;
};

TEST(Mod11CheckChar, WeighsTheBodyAndWritesTenAsX) {
  const CheckCharCase cases[] = {
      {"750063772", '1'},                    // ISBN-10 body
      {"700000004", 'X'},                    // remainder 1: check value ten
      {"000000000", '0'},                    // remainder 0: eleven written 0
      {"704012345", '2'}, {"1234567", '9'},  // ISSN body
      {"0317847", '1'},   {"123456a", '1'},  // a byte that is no digit counts as 0
  };
  for (const auto& c : cases) EXPECT_EQ(Mod11CheckChar(c.body), c.check) << c.body;
}

TEST(Ean13CheckChar, WeighsOneAndThreeFromTheLeft) {
  const CheckCharCase cases[] = {
      {"978750063772", '1'}, {"977123456700", '3'}, {"000000000000", '0'},
      {"979100000000", '8'}, {"978704012345", '6'}, {"9787500637729", '1'},  // a thirteenth byte is ignored
  };
  for (const auto& c : cases) EXPECT_EQ(Ean13CheckChar(c.body), c.check) << c.body;
}

TEST(CheckDigits, TheIsbnRulesAndTheMatchingKeysAgree) {
  const std::string bodies10[] = {"750063772", "700000004", "000000000", "704012345"};
  for (const std::string& body : bodies10) {
    std::string isbn = body + Mod11CheckChar(body);
    EXPECT_TRUE(CheckIsbn(isbn).Valid) << isbn;
    IsbnMatchKeyResult key = IsbnMatchKey(isbn);
    EXPECT_FALSE(key.Corrected) << isbn;
    std::string twelve = "978" + body;
    EXPECT_EQ(key.Key, twelve + Ean13CheckChar(twelve)) << isbn;
  }
  const std::string bodies7[] = {"1234567", "0317847", "0000000"};
  for (const std::string& body : bodies7) {
    std::string issn = body + Mod11CheckChar(body);
    EXPECT_TRUE(CheckIsbn(issn).Valid) << issn;
    IsbnMatchKeyResult key = IsbnMatchKey(issn);
    EXPECT_FALSE(key.Corrected) << issn;
    EXPECT_EQ(key.Key, issn);
  }
}

}  // namespace
