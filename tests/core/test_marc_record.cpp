// Leaders, directory entries, subfields, the field table and GetValue.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/common.h"
#include "support/marc_builder.h"
#include "support/test_seed.h"

using namespace lumarin;

// Each candidate is eight bytes. The first five must be digits, and the next three bytes are each
// checked against their own set of lowercase letters. A seven-byte text fails, and so does one
// with a blank or a letter among the digits, or with an uppercase status byte.
TEST(MarcRecord, IsMarcLeader) {
  struct {
    const char* text;
    bool leader;
  } cases[] = {
      {"00714nam", true},  {"01234cjm", true},  {"00714nvm", true},  {"00714zrs", true},
      {"00714nhm", false}, {"0071Anam", false}, {"00714Nam", false}, {"00714nab", false},
      {"00714na", false},  {" 0714nam", false}, {"00714nsm", false}, {"00714nwc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsMarcLeader(c.text), c.leader) << c.text;
}

// An entry is exactly twelve bytes: a tag, which is never checked, then length and start digits. A
// blank in the digits or a missing byte rejects it.
TEST(MarcRecord, IsDirectoryEntry) {
  EXPECT_TRUE(IsDirectoryEntry("010002400000"));
  EXPECT_TRUE(IsDirectoryEntry("ABC002400000"));  // the tag is not looked at
  EXPECT_FALSE(IsDirectoryEntry("01000240000"));  // 11 bytes
  EXPECT_FALSE(IsDirectoryEntry("0100024 0000"));
}

// The value runs from the byte after the code up to the next delimiter or field terminator,
// whichever comes first. An absent code, or a code at the very end, gives an empty string. When a
// code repeats, its first occurrence wins ("2", not "3").
TEST(MarcRecord, GetSubfield) {
  const std::string field =
      "  \x1F"
      "a7-5006-3772-1\x1F"
      "dCNY20.00\x1E";
  struct {
    const char* code;
    std::string data;
    std::string value;
  } cases[] = {
      {"a", field, "7-5006-3772-1"},
      {"d", field, "CNY20.00"},
      {"b", field, ""},
      {"a",
       "\x1F"
       "abc\x1E"
       "def\x1F"
       "b",
       "bc"},  // a field terminator ends the value first
      {"a",
       "\x1F"
       "a",
       ""},
      {"a",
       "\x1F"
       "b1\x1F"
       "a2\x1F"
       "a3",
       "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetSubfield(c.code, c.data), c.value) << c.code;
}

namespace {

// Two 010 fields, where firstHasA decides whether the first one carries $a. The second always
// does, which shows that GetValue never falls through to a later field with the same tag.
std::string TwoIsbnRecord(bool firstHasA) {
  return MakeRecord({{"001", "x1"},
                     {"010", "  " + (firstHasA ? Sf('a', "7-111") : Sf('b', "pbk")) + Sf('d', "CNY1")},
                     {"010", "  " + Sf('a', "7-222")},
                     {"200", "1 " + Sf('a', Gbk("书名")) + Sf('f', Gbk("作者"))}});
}

}  // namespace

// A three-byte spec returns the whole field without its indicators or terminator, and a control
// field such as 001 returns its bare data. Any spec that is not three digits plus an optional
// lowercase code, and an empty record, yield "".
TEST(MarcRecord, GetValueUsesOnlyTheFirstFieldWithTheTag) {
  TMarcRecord rec(TwoIsbnRecord(true));
  EXPECT_EQ(rec.GetValue("010a"), "7-111");
  EXPECT_EQ(rec.GetValue("010"),
            "\x1F"
            "a7-111\x1F"
            "dCNY1");
  EXPECT_EQ(rec.GetValue("001"), "x1");
  EXPECT_EQ(rec.GetValue("200a"), Gbk("书名"));
  EXPECT_EQ(rec.GetValue("300"), "");
  EXPECT_EQ(TMarcRecord(TwoIsbnRecord(false)).GetValue("010a"), "");
  for (const char* bad : {"10a", "010ab", "010A", "0a0a", ""}) EXPECT_EQ(rec.GetValue(bad), "") << bad;
  EXPECT_EQ(TMarcRecord("").GetValue("010a"), "");
}

// The table has the leader as row 0 (Code "", SeqNo 0), then one row per directory entry sorted by
// tag and then SeqNo. SeqNo is directory order from 1, so 200, written first, is 1 and sorts last.
// Data is in display form, with each delimiter replaced by the two-byte mark.
TEST(MarcRecord, ParseBuildsTheTableInCodeSeqNoOrder) {
  std::string rec = MakeRecord({{"200", "1 " + Sf('a', "T") + "  "},
                                {"001", "id"},
                                {"010", "  " + Sf('a', "7-1")},
                                {"010", "01" + Sf('a', "7-2")}});
  MarcFieldTable t = ParseMarcRecord(rec);
  ASSERT_EQ(t.rows.size(), 5u);
  EXPECT_EQ(t.rows[0].Code, "");
  EXPECT_EQ(t.rows[0].Data, rec.substr(0, 24));
  EXPECT_EQ(t.rows[0].SeqNo, 0);
  struct {
    const char* code;
    const char* denote;
    std::string data;
    int seq;
  } expect[] = {{"001", "", "id", 2},
                {"010", "  ",
                 "\xA1\xF6"
                 "a7-1",
                 3},
                {"010", "01",
                 "\xA1\xF6"
                 "a7-2",
                 4},
                {"200", "1 ",
                 "\xA1\xF6"
                 "aT",
                 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.rows[i + 1].Code, expect[i].code);
    EXPECT_EQ(t.rows[i + 1].Denote, expect[i].denote);
    EXPECT_EQ(t.rows[i + 1].Data, expect[i].data);  // trailing blanks and terminator gone
    EXPECT_EQ(t.rows[i + 1].SeqNo, expect[i].seq);
  }
  // An empty record gives no rows, not even a leader row.
  EXPECT_TRUE(ParseMarcRecord("").rows.empty());
}

// All three records must yield the same 010a, so the directory is found from the bytes themselves.
// The lookup does not rely on leader positions 12–16 or on a fixed 24-byte leader.
TEST(MarcRecord, DirectoryIsFoundDespiteAWrongBaseAddressOrAnExtraLeaderByte) {
  std::string good = MakeRecord({{"001", "id"}, {"010", "  " + Sf('a', "7-5006")}});
  std::string wrongBase = good;
  wrongBase.replace(12, 5, "00099");  // beyond the first terminator, no entry before it
  std::string longLeader = good.substr(0, 24) + "x" + good.substr(24);
  longLeader.replace(12, 5, "00050");  // one more byte before the directory
  for (const std::string& rec : {good, wrongBase, longLeader}) EXPECT_EQ(TMarcRecord(rec).GetValue("010a"), "7-5006");
}

// 24 + 12 + 5 = 41 lands on the third of the four length digits of the second entry. Parsing stops
// there, so the 200 entry after it is lost as well.
TEST(MarcRecord, DirectoryStopsAtTheFirstEntryThatIsNoEntry) {
  std::string rec = MakeRecord({{"001", "id"}, {"010", "  " + Sf('a', "7-1")}, {"200", "  " + Sf('a', "T")}});
  rec[24 + 12 + 5] = 'x';  // the 010 entry's length
  MarcFieldTable t = ParseMarcRecord(rec);
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[1].Code, "001");
}

// A non-numeric base address throws from both the table parser and the TMarcRecord constructor. A
// broken directory entry, by contrast, only shortens the table.
TEST(MarcRecord, BaseAddressThatIsNoNumberIsAConversionError) {
  std::string rec = MakeRecord({{"001", "id"}});
  rec.replace(12, 5, "0a041");
  EXPECT_THROW(ParseMarcRecord(rec), EConvertError);
  EXPECT_THROW(TMarcRecord{rec}, EConvertError);
}

// A display mark written literally inside the data is read back as a delimiter, so "by" becomes
// subfield b with the value "y".
TEST(MarcRecord, LiteralSubfieldMarkInDataReadsBackAsDelimiter) {
  std::string rec = MakeRecord({{"300", "  " + Sf('a',
                                                  "x\xA1\xF6"
                                                  "by")}});
  EXPECT_EQ(TMarcRecord(rec).GetValue("300a"), "x");
  EXPECT_EQ(TMarcRecord(rec).GetValue("300b"), "y");
}

// GetValue walks the directory directly; it must answer what the first row
// of the field table with the tag holds, on damaged records too.
TEST(MarcRecord, GetValueAgreesWithTheFieldTableOnDamagedRecords) {
  LUMARIN_SEEDED_TEST_SEED(seed);
  std::mt19937 rng(seed);
  // These 19 bytes are weighted towards what the parser reacts to: digits, blanks, the three
  // structural control bytes and the two bytes of the display mark.
  const std::string alphabet = std::string("0123456789 abc\x1E\x1F\x1D\xA1\xF6", 19);
  for (int round = 0; round < 3000; ++round) {
    std::string rec = MakeRecord({{"001", "id"},
                                  {"010", "  " + Sf('a', "7-5006") + Sf('d', "CNY1") + "  "},
                                  {"010", "  " + Sf('a', "second")},
                                  {"200", "1 " +
                                              Sf('a',
                                                 "T\xA1\xF6"
                                                 "x") +
                                              Sf('b', "")}});
    // Each round makes one to four random one-byte overwrites of the intact record.
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) rec[rng() % rec.size()] = alphabet[rng() % alphabet.size()];
    MarcFieldTable table;
    // When the table parser throws, the constructor must throw too. The round is then skipped
    // because there is no table to compare against.
    try {
      table = ParseMarcRecord(rec);
    } catch (const EConvertError&) {
      EXPECT_THROW(TMarcRecord{rec}, EConvertError);
      continue;
    }
    TMarcRecord r(rec);
    for (const char* spec : {"001", "010", "010a", "010d", "200a", "200b", "200", "999a"}) {
      std::string expected;
      // The expected value comes from the first row whose code matches the spec's tag. The leader
      // row's empty Code never matches. The value is turned back from display form and then cut to
      // the subfield when the spec has four bytes. With no matching row it stays "".
      for (const auto& row : table.rows) {
        if (row.Code != std::string(spec, 3)) continue;
        std::string raw = FromDisplayForm(row.Data);
        expected = std::strlen(spec) == 3 ? raw : GetSubfield(std::string(1, spec[3]), raw);
        break;
      }
      ASSERT_EQ(r.GetValue(spec), expected) << "round " << round << " spec " << spec;
    }
  }
}
