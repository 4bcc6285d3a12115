// Accession numbers: the next range, the range text and the n-th number.
#include <gtest/gtest.h>

#include "features/accession.h"

using namespace lumarin;

TEST(AccessionTest, NextRangeFollowsTheRunningText) {
  struct {
    const char* text;
    const char* copies;
    bool first;
    const char* expected;
  } cases[] = {
      {"L0001", "3", true, "L0001-03"},  // the first record starts at the number itself
      {"L0001", "1", true, "L0001"},
      {"L0001-03", "1", false, "L0004"},  // then each continues after the last range
      {"L0004", "2", false, "L0005-06"},
      {"L0010-12", "1", true, "L0012"},  // a start field holding a range starts at its end
      {"L0010-12", "2", false, "L0013-14"},
      {"L0009", "3", false, "L0010-12"},
      {"L0099", "1", false, "L0100"},
      {"L9999", "1", false, "L10000"},  // more digits when the value needs them
      {"L0001", "", false, "L0002"},    // no copy count is one copy
      {"L0001", "abc", false, "L0002"},
      {"L0001", "0", false, "L0002"},  // and so is a count below 1: never a backwards range
      {"L0001", "-2", false, "L0002"},
      {"L0001", " 2", false, "L0002-03"},
      {"", "1", true, ""},  // nothing to count from
      {"L0001-", "1", false, ""},
      {"A-B-0007", "1", false, "0008"},  // a head shorter than the tail lends it nothing
      {"0005", "1", false, "0006"},      // no prefix
      {"ABC", "2", false, "ABC1-C2"},    // no digits: counted from 0
      {"X99999999999999999999999", "2", false, "X100000000000000000000000-01"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NextAccessionRange(c.text, c.copies, c.first), c.expected)
        << c.text << " copies " << c.copies << (c.first ? " first" : "");
}

TEST(AccessionTest, RangeTextRepeatsTheEndFromBeforeTheFirstDifference) {
  struct {
    const char* start;
    const char* end;
    const char* expected;
  } cases[] = {
      {"L0001", "L0003", "L0001-03"}, {"L0009", "L0012", "L0009-012"}, {"L0099", "L0100", "L0099-0100"},
      {"L0001", "L0001", "L0001"},    {"A1", "B1", "A1-B1"},           {"L0999", "L1000", "L0999-L1000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatAccessionRange(c.start, c.end), c.expected) << c.start;
}

TEST(AccessionTest, NthNumberCountsOnFromTheRangeStart) {
  struct {
    const char* text;
    long long i;
    const char* expected;
  } cases[] = {
      {"L0001-3", 1, "L0001"},  {"L0001-3", 3, "L0003"}, {"L0001", 2, "L0002"},
      {"L0009-12", 2, "L0010"}, {"L0099", 2, "L0100"},   {"", 2, "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(NthAccessionNumber(c.text, c.i), c.expected) << c.text << " " << c.i;
}
