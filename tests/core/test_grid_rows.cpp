// A record as the grid shows it, and the visible form of control bytes.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/text.h"
#include "support/marc_builder.h"
#include "support/test_seed.h"
#include "viewer/grid_rows.h"

using namespace lumarin;

namespace {

std::vector<GridRow> Rows(const std::string& record) {
  std::vector<GridRow> rows;
  LoadGridRows(record, &rows);
  return rows;
}

std::string Tags(const std::vector<GridRow>& rows) {
  std::string tags;
  for (const GridRow& r : rows) tags += "[" + r.tag + "]";
  return tags;
}

}  // namespace

TEST(GridRows, LeaderFirstThenFieldsByTagKeepingTheOrderOfRepeatedTags) {
  std::string record = MakeRecord({{"210", "  " + Sf('a', Gbk("北京"))},
                                   {"200", "1 " + Sf('a', "First")},
                                   {"001", "012345"},
                                   {"101", "0 " + Sf('a', "chi")},
                                   {"200", "1 " + Sf('a', "Second") + Sf('f', "x")}});
  std::vector<GridRow> rows = Rows(record);
  EXPECT_EQ(Tags(rows), "[][001][101][200][200][210]");
  EXPECT_EQ(rows[0].data, record.substr(0, 24));
  EXPECT_EQ(rows[0].remark, "");
  EXPECT_EQ(rows[0].indicators, "");
  // A control field: no indicators, its whole content as data.
  EXPECT_EQ(rows[1].indicators, "");
  EXPECT_EQ(rows[1].data, "012345");
  EXPECT_EQ(GbkToUtf8(rows[1].remark), "记录标识号");
  EXPECT_EQ(rows[3].data, Gbk("■aFirst"));
  EXPECT_EQ(rows[4].data, Gbk("■aSecond■fx"));
  EXPECT_EQ(rows[4].indicators, "1 ");
  EXPECT_EQ(GbkToUtf8(rows[4].remark), "题名与责任者");
  EXPECT_EQ(rows[5].data, Gbk("■a北京"));
}

TEST(GridRows, KeepsLiteralMarksUnknownTagsAndOddIndicators) {
  std::string record = MakeRecord({{"300", "  " + Sf('a', Gbk("价格■另议"))},  // a literal "■" in the data
                                   {"-01", "abc"},
                                   {"999", "123" + Sf('a', "x") + "   "}});
  std::vector<GridRow> rows = Rows(record);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].tag, "-01");
  EXPECT_EQ(rows[1].remark, "");
  EXPECT_EQ(rows[2].data, Gbk("■a价格■另议"));
  EXPECT_EQ(rows[3].indicators, "123");  // everything before the first delimiter
  EXPECT_EQ(rows[3].data, Gbk("■ax"));   // trailing blanks and the terminator removed
}

TEST(GridRows, DamagedDirectories) {
  std::string good = MakeRecord({{"001", "1"}, {"200", "1 " + Sf('a', "T")}, {"690", "  " + Sf('a', "I247")}});
  // A base address that is not a number: the leader alone.
  std::string noBase = good;
  noBase.replace(12, 5, "0x0z0");
  EXPECT_EQ(Tags(Rows(noBase)), "[]");
  // An empty text: no rows at all.
  EXPECT_TRUE(Rows("").empty());
  // A record cut short inside its data: the fields point past the end and show what is there.
  EXPECT_EQ(Tags(Rows(good.substr(0, good.size() - 8))), "[][001][200][690]");
  // The second entry's length is not a number: a conversion error, the rows before it kept.
  std::string badEntry = good;
  badEntry.replace(24 + 12 + 3, 4, "00x5");
  std::vector<GridRow> rows;
  EXPECT_THROW(LoadGridRows(badEntry, &rows), EConvertError);
  EXPECT_EQ(Tags(rows), "[][001]");
  // A leader shorter than the base address field.
  EXPECT_EQ(Tags(Rows("00005nam")), "[]");
}

TEST(GridRows, LargeRecordsAndDirectories) {
  // 2,000 directory entries.
  std::vector<TestField> many;
  for (int i = 0; i < 2000; ++i) many.push_back({i % 2 ? "606" : "300", "  " + Sf('a', std::to_string(i))});
  std::vector<GridRow> rows = Rows(MakeRecord(many));
  ASSERT_EQ(rows.size(), 2001u);
  EXPECT_EQ(rows[1].tag, "300");
  EXPECT_EQ(rows[1].data, Gbk("■a0"));
  EXPECT_EQ(rows[1000].data, Gbk("■a1998"));
  EXPECT_EQ(rows[1001].tag, "606");
  // A record of 99,999 bytes.
  auto build = [](size_t lastLength) {
    std::vector<TestField> fields;
    for (int i = 0; i < 10; ++i) fields.push_back({"330", "  " + Sf('a', std::string(9000, 'a'))});
    fields.push_back({"330", "  " + Sf('a', std::string(lastLength, 'j'))});
    return MakeRecord(fields);
  };
  size_t last = 99999 - build(0).size();
  std::string record = build(last);
  ASSERT_EQ(record.size(), 99999u);
  rows = Rows(record);
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[11].data, Gbk("■a") + std::string(last, 'j'));
}

TEST(GridRows, EveryControlByteIsShownVisiblyAndNothingBreaksALine) {
  std::string all;
  for (int c = 0; c < 0x20; ++c) all += static_cast<char>(c);
  all += '\x7F';
  std::string record = MakeRecord({{"300", "  " + Sf('a', "<" + all + ">")}});
  std::vector<GridRow> rows = Rows(record);
  ASSERT_EQ(rows.size(), 2u);
  std::string shown = VisibleUtf8(rows[1].data);
  for (char c : shown) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F);
  EXPECT_EQ(shown.substr(0, 5), "■a<");
  EXPECT_NE(shown.find("\u2400\u2401"), std::string::npos);  // NUL and SOH
  EXPECT_NE(shown.find("\u2409\u240A"), std::string::npos);  // TAB and LF
  EXPECT_NE(shown.find("\u241E"), std::string::npos);        // a field terminator inside the data
  EXPECT_EQ(shown.find("\u241F"), std::string::npos);        // 0x1F is shown as the mark
  EXPECT_NE(shown.find("\u2421>"), std::string::npos);       // DEL

  struct {
    std::string gbk, utf8;
  } cases[] = {{"", ""}, {"abc", "abc"}, {Gbk("题名"), "题名"}, {"a\tb", "a\u2409b"}, {"\r\n", "\u240D\u240A"}};
  for (const auto& c : cases) EXPECT_EQ(VisibleUtf8(c.gbk), c.utf8);
}

TEST(GridRows, AnyDamageGivesRowsOrAConversionErrorAndNothingElse) {
  LUMARIN_SEEDED_TEST_SEED(seed);
  std::mt19937 rng(seed);
  BookGenerator books(seed);
  for (int i = 0; i < 3000; ++i) {
    std::string r = books.Next(i);
    switch (rng() % 4) {
      case 0:
        r = r.substr(0, rng() % (r.size() + 1));
        break;  // cut anywhere
      case 1:
        r[rng() % r.size()] = static_cast<char>(rng());
        break;  // one byte changed
      case 2:
        r.replace(12, 5, std::to_string(rng() % 100000));
        break;  // any base address
      default:
        for (int k = 0; k < 8; ++k) r[rng() % r.size()] = static_cast<char>(rng() % 0x20);  // control bytes
    }
    std::vector<GridRow> rows;
    try {
      LoadGridRows(r, &rows);
    } catch (const EConvertError&) {
    }
    if (r.empty()) continue;
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].data, r.substr(0, 24));
    for (const GridRow& row : rows) {
      EXPECT_LE(row.tag.size(), 3u);
      for (char c : VisibleUtf8(row.data)) ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20);
    }
  }
}
