// "MARC转EXCEL": the cells of a record, the block of a file, and the key rule
// of the spec column.
#include <gtest/gtest.h>

#include "core/text.h"
#include "features/field_spec_entry.h"
#include "features/marc_to_sheet.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

const std::string kMark = "\xA1\xF6";

TEST(MarcToSheetTest, CellsFollowTheFirstFieldForSubfieldsAndTheLastForWholeFields) {
  const std::string record = MakeRecord({{"001", "X1"},
                                         {"010", "  " + Sf('a', "7-5006-3772-1")},
                                         {"010", "  " + Sf('a', "7-111-23456-7") + Sf('d', "CNY12.00")},
                                         {"200", "1 " + Sf('a', "First") + Sf('f', "A")},
                                         {"200", "1 " + Sf('a', "Second") + Sf('e', "S")}});
  const struct {
    const char* spec;
    std::string cell;
  } cases[] = {
      {"200a", "First"},   {"200", kMark + "aSecond" + kMark + "eS"}, {"010d", ""}, {"010a", "7-5006-3772-1"},
      {"001", "X1"},       {"690a", ""},                               {"690", ""},
  };
  std::vector<std::string> specs;
  for (const auto& c : cases) specs.push_back(c.spec);
  const std::vector<std::string> cells = RecordCells(record, specs);
  for (size_t i = 0; i < specs.size(); ++i) EXPECT_EQ(cells[i], cases[i].cell) << specs[i];
}

TEST(MarcToSheetTest, BlockHasTheNamesAndOneRowPerRecordWithDamagedRecordsEmpty) {
  TempDir dir;
  TestContext t(dir.path());
  std::string bad = MakeRecord({{"200", "  " + Sf('a', "Bad")}});
  bad.replace(12, 5, "00x49");  // a base address that is not a number
  WriteFile(dir.File("in.iso"), MakeRecord({{"200", "  " + Sf('a', "A")}}) + "\r\n" + bad + "\r\n" +
                                    MakeRecord({{"010", "  " + Sf('a', "7")}, {"200", "  " + Sf('a', "C")}}) + "\r\n");
  MarcToSheetSettings s{dir.File("in.iso"), "", {{"200a", Gbk("书名")}, {"", Gbk("无")}, {"010a", ""}}};
  const SheetGrid block = BuildMarcBlock(t.ctx, s, 3);
  const std::vector<std::vector<std::string>> expected = {{Gbk("书名"), ""}, {"A", ""}, {"", ""}, {"C", "7"}};
  ASSERT_EQ(block.rowCount(), 4);
  ASSERT_EQ(block.columnCount(), 2);
  for (int64_t r = 0; r < 4; ++r)
    for (int64_t c = 0; c < 2; ++c) EXPECT_EQ(block.at(r, c), expected[r][c]) << r << "," << c;
  ASSERT_EQ(t.shell.recordErrors.size(), 1u);
  EXPECT_EQ(t.shell.recordErrors[0].recordNo, 2);
}

TEST(FieldSpecEntryTest, KeysAndFinishedEntries) {
  const struct {
    const char* text;
    bool selection;
    char key;
    bool accepted;
  } keys[] = {
      {"", false, '2', true},   {"", false, '-', true},  {"20", false, 'a', false}, {"200", false, 'a', true},
      {"200", false, 'A', false}, {"200", false, '1', false}, {"200a", false, 'b', false}, {"200a", true, 'X', true},
  };
  for (const auto& k : keys)
    EXPECT_EQ(FieldSpecKeyAccepted(k.text, k.selection, k.key), k.accepted) << k.text << " + " << k.key;
  for (const char* good : {"", "200", "200a", "-01"}) EXPECT_TRUE(FieldSpecEntryAccepted(good)) << good;
  for (const char* bad : {"20", "200A", "2000", "20a"}) EXPECT_FALSE(FieldSpecEntryAccepted(bad)) << bad;
}

}  // namespace
