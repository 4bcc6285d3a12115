// Field specs: the element and list rules, and the key rules of the fields
// that take them.
#include <gtest/gtest.h>

#include <string>

#include "core/field_spec.h"

using namespace lumarin;

namespace {

// What a field holds after `keys` are typed one by one into it, empty at
// first, when only the keys the rule accepts are typed.
template <typename Rule>
std::string Typed(const std::string& keys, Rule accepts) {
  std::string text;
  for (char k : keys)
    if (accepts(text, k)) text += k;
  return text;
}

std::string TypedElement(const std::string& keys) {
  return Typed(
      keys, [](const std::string& t, char k) { return IsFieldSpecElementKey(static_cast<int>(t.size()), false, k); });
}

}  // namespace

TEST(FieldSpec, ElementsAreThreeDigitsOrHyphensWithAnOptionalLowerCaseCode) {
  struct {
    const char* element;
    bool valid;
  } cases[] = {{"200", true},   {"200a", true},   {"-0-z", true}, {"---", true}, {"20a", false},  {"200A", false},
               {"2000", false}, {"200ab", false}, {"", false},    {"20", false}, {" 200", false}, {"20 a", false}};
  for (const auto& c : cases) EXPECT_EQ(IsFieldSpecElement(c.element), c.valid) << c.element;
}

TEST(FieldSpec, NormalisingTrimsAndDropsOneLeadingAndOneTrailingComma) {
  struct {
    const char* text;
    const char* shown;
    bool valid;
  } cases[] = {{",200a,010a,", "200a,010a", true},
               {"  200a,010d \t", "200a,010d", true},
               {",,200a,,", ",200a,", false},
               {"", "", true},
               {",", "", true},
               {"200a,,010a", "200a,,010a", false},
               {"200A,010a", "200A,010a", false},
               {"20a", "20a", false},
               {"200a, 010a", "200a, 010a", false}};
  for (const auto& c : cases) {
    std::string shown = NormalizeFieldSpecList(c.text);
    EXPECT_EQ(shown, c.shown) << c.text;
    EXPECT_EQ(IsValidFieldSpecList(shown), c.valid) << c.text;
  }
  EXPECT_TRUE(SplitFieldSpecList("").empty());
  EXPECT_EQ(SplitFieldSpecList("a,,b").size(), 3u);
}

TEST(FieldSpec, TheElementFieldTakesOnlyKeysThatBuildAnElement) {
  struct {
    const char* keys;
    const char* text;
  } cases[] = {{"905f", "905f"}, {"9a05f", "905f"}, {"90-5ff", "90-f"}, {"905F", "905"},
               {"abc", ""},      {"2,00a", "200a"}, {"200ab", "200a"},  {"-0-z", "-0-z"}};
  for (const auto& c : cases) EXPECT_EQ(TypedElement(c.keys), c.text) << c.keys;
  // A selection is typed over whatever the key.
  EXPECT_TRUE(IsFieldSpecElementKey(4, true, U'X'));
  EXPECT_FALSE(IsFieldSpecElementKey(4, false, U'a'));
}

TEST(FieldSpec, WhatTheElementFieldLetsThroughIsAnElementOnceItIsLongEnough) {
  // Every sequence of three to five keys from a mixed alphabet: the typed
  // text is a valid element exactly when it holds three or four characters.
  const std::string alphabet = "0-aZ,";
  for (int n = 3; n <= 5; ++n) {
    int combos = 1;
    for (int i = 0; i < n; ++i) combos *= static_cast<int>(alphabet.size());
    for (int c = 0; c < combos; ++c) {
      std::string keys;
      for (int i = 0, v = c; i < n; ++i, v /= static_cast<int>(alphabet.size())) keys += alphabet[v % alphabet.size()];
      const std::string text = TypedElement(keys);
      EXPECT_EQ(IsFieldSpecElement(text), text.size() >= 3) << keys << " -> " << text;
    }
  }
}

TEST(FieldSpec, TheListFieldTakesDigitsLowerCaseLettersAndCommas) {
  const std::string typed =
      Typed("200A,010a;010-d 606a", [](const std::string&, char k) { return IsFieldSpecListKey(k); });
  EXPECT_EQ(typed, "200,010a010d606a");
}
