// Code points into UTF-8, as the workbook readers meet them.
#include <gtest/gtest.h>

#include "core/text.h"

using namespace lumarin;

namespace {

TEST(AppendUtf8, EncodesEachLengthAndReplacesWhatIsNoCharacter) {
  const struct {
    uint32_t codePoint;
    std::string bytes;
  } cases[] = {
      {0x41, "A"},
      {0x0, std::string(1, '\0')},
      {0xE9, "\xC3\xA9"},
      {0x4E2D, "\xE4\xB8\xAD"},       // 中
      {0x1F4D6, "\xF0\x9F\x93\x96"},  // a book, outside the BMP
      {0xD800, "\xEF\xBF\xBD"},       // a lone surrogate
      {0x110000, "\xEF\xBF\xBD"},     // past the last code point
  };
  for (const auto& c : cases) {
    std::string out = "x";
    AppendUtf8(c.codePoint, out);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << c.codePoint;
  }
}

}  // namespace
