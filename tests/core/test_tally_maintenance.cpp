// The maintenance page's bulk changes, deletions, clearing, and the two
// tally exports' exact bytes.
#include <gtest/gtest.h>

#include "core/common.h"
#include "data/main_data.h"
#include "features/tally_maintenance.h"
#include "support/file_database.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

class TallyTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestContext tc{dir.path()};
  // FileData gives the main data for this context. All table changes in these tests go through it.
  TMainData& db() { return FileData(tc.ctx); }
  void Tally(const std::vector<std::pair<std::string, int>>& rows) {
    for (const auto& [isbn, n] : rows) db().AddToTally(isbn, n);
  }
  // Returns each row's rsnumber in row order, taken from the tally rows for Locale and from the
  // buyer rows otherwise.
  std::vector<int32_t> Counts(MainTable t) {
    std::vector<int32_t> out;
    if (t == MainTable::Locale)
      for (const auto& r : db().TallyRows()) out.push_back(r.rsnumber);
    else
      for (const auto& r : db().BuyerRows()) out.push_back(r.rsnumber);
    return out;
  }
};

TEST_F(TallyTest, SetAndAdjustWorkOnEveryRowOfEitherTable) {
  struct Case {
    const char* name;
    MainTable table;
    bool set;
    std::string field;
    std::vector<int32_t> expected;
  };
  // Before each case Locale holds 0, 1, 4 and Buyer holds 0, 2, 5. "2-" is not a number and sets
  // 0. Adjusting Locale by -1 gives -1, 0, 3.
  const Case cases[] = {
      {"set", MainTable::Locale, true, "3", {3, 3, 3}},
      {"set with an empty field gives 0", MainTable::Locale, true, "", {0, 0, 0}},
      {"set with a non-number gives 0", MainTable::Buyer, true, "2-", {0, 0, 0}},
      {"adjust by -1 takes 0 to -1", MainTable::Locale, false, "-1", {-1, 0, 3}},
      {"adjust with an empty field changes nothing", MainTable::Buyer, false, "", {0, 2, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both tables are cleared so every case starts from the same rows.
    db().ClearLocaleTable();
    db().ClearBuyerTable();
    Tally({{"A", 1}, {"B", 2}, {"C", 5}});
    db().AdjustAllCopies(MainTable::Locale, -1);  // 0, 1, 4
    for (int32_t n : {0, 2, 5}) db().AppendRecordRow("t", "i", n, "r");
    tc.shell.messages.clear();
    // Both functions share one signature, so the case picks either one. Success shows no message
    // box.
    EXPECT_EQ((c.set ? SetAllCounts : AdjustAllCounts)(tc.ctx, c.table, c.field), JobOutcome::Done);
    EXPECT_EQ(Counts(c.table), c.expected);
    EXPECT_TRUE(tc.shell.messages.empty());
  }
}

TEST_F(TallyTest, ANumberBeyondThirtyTwoBitsIsRefused) {
  Tally({{"A", 1}});
  // 3000000000 is above 2147483647, the int32 maximum, so it is refused and the row keeps 1.
  EXPECT_EQ(SetAllCounts(tc.ctx, MainTable::Locale, "3000000000"), JobOutcome::Refused);
  EXPECT_EQ(tc.shell.LastText(), "请输入-2147483648到2147483647之间的整数");
  EXPECT_EQ(Counts(MainTable::Locale), std::vector<int32_t>{1});
}

TEST_F(TallyTest, DeleteZeroRowsKeepsPositiveAndNegativeCounts) {
  Tally({{"A", 1}, {"B", 1}, {"C", 3}, {"D", 1}, {"E", 0}});
  // One subtracted from 1, 1, 3, 1, 0 gives 0, 0, 2, 0, -1. Only the three zero rows go, leaving C
  // with 2 and E with -1 in their order.
  db().AdjustAllCopies(MainTable::Locale, -1);  // 0, 0, 2, 0, -1
  EXPECT_EQ(DeleteZeroCountRows(tc.ctx), 3);
  std::vector<TallyRow> rows = db().TallyRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].isbn, "C");
  EXPECT_EQ(rows[1].rsnumber, -1);
}

TEST_F(TallyTest, DeleteCurrentRowAndClearing) {
  Tally({{"A", 1}, {"B", 1}});
  // Record number 0 names no row, so nothing is deleted.
  EXPECT_FALSE(DeleteCurrentTallyRow(tc.ctx, 0, 0));
  // The grid showed 1; another clerk has bought one more since: the row
  // stays, and the user is told.
  const TallyRow a = db().TallyRows()[0];
  db().AddToTally("A", 1);
  // The shown count of 1 no longer matches the stored 2. The row stays, and the message states the
  // current count.
  EXPECT_FALSE(DeleteCurrentTallyRow(tc.ctx, a.recno, a.rsnumber));
  ASSERT_EQ(tc.shell.messages.size(), 1u);
  EXPECT_NE(tc.shell.messages[0].text.find(Gbk("现为2本")), std::string::npos);
  tc.shell.messages.clear();
  EXPECT_TRUE(DeleteCurrentTallyRow(tc.ctx, a.recno, 2));
  EXPECT_EQ(db().TallyRows()[0].isbn, "B");
  EXPECT_TRUE(DeleteTallyRowByRecno(tc.ctx, db().TallyRows()[0].recno));
  // Record number 999 names no row, so the call returns false.
  EXPECT_FALSE(DeleteTallyRowByRecno(tc.ctx, 999));
  db().AddToTally("B", 1);
  // Clearing an empty table: nothing happens, no question, no box.
  EXPECT_FALSE(ClearAllRows(tc.ctx, MainTable::Buyer, ClearQuestion::Ask));
  EXPECT_TRUE(tc.shell.messages.empty());
  EXPECT_TRUE(tc.shell.questions.empty());
  // ClearQuestion::None skips the question but still shows the completion box.
  EXPECT_TRUE(ClearAllRows(tc.ctx, MainTable::Locale, ClearQuestion::None));
  EXPECT_EQ(TallyRowCount(tc.ctx), 0);
  EXPECT_TRUE(tc.shell.questions.empty());
  EXPECT_EQ(tc.shell.Texts(), std::vector<std::string>{"完成清空本次现采数据库!"});
}

TEST_F(TallyTest, ClearingFromTheWindowAsksFirstNamingWhatIsLost) {
  Tally({{"A", 1}, {"B", 1}, {"C", 0}});
  db().AppendRecordRow(Gbk("书"), "A", 1, "rec");
  // The first clear is answered No and leaves all 3 rows. Each later clear is answered Yes.
  tc.shell.questionAnswers = {false, true, true};
  EXPECT_FALSE(ClearAllRows(tc.ctx, MainTable::Locale, ClearQuestion::Ask));
  EXPECT_EQ(TallyRowCount(tc.ctx), 3);
  EXPECT_TRUE(tc.shell.messages.empty());
  EXPECT_TRUE(ClearAllRows(tc.ctx, MainTable::Locale, ClearQuestion::Ask));
  EXPECT_EQ(TallyRowCount(tc.ctx), 0);
  EXPECT_TRUE(ClearAllRows(tc.ctx, MainTable::Buyer, ClearQuestion::Ask));
  EXPECT_EQ(db().RowCount(MainTable::Buyer), 0);
  ASSERT_EQ(tc.shell.questions.size(), 3u);
  // The question counts every row, including C's 0 count.
  EXPECT_EQ(GbkToUtf8(tc.shell.questions[0]), "确定要清空全部现采数据（共3条）吗？");
  EXPECT_EQ(GbkToUtf8(tc.shell.questions[2]), "确定要清空全部采购方数据（共1条）吗？");
  EXPECT_EQ(tc.shell.Texts(), (std::vector<std::string>{"完成清空本次现采数据库!", "完成清空采购方数据库!"}));
}

TEST_F(TallyTest, TheExportsDifferOnlyInTheBlanksBeforeTheCount) {
  // The two forms of one ISBN stay separate rows. After the -1 adjustment the counts are 1, 0, 2.
  Tally({{"7-5006-3772-1", 2}, {"7500637721", 1}, {"9787020002207", 3}});
  db().AdjustAllCopies(MainTable::Locale, -1);
  TallyExportSettings s;
  s.isbnFile = dir.File("plain.txt");
  ASSERT_EQ(ExportTally(tc.ctx, s), JobOutcome::Done);
  // The plain export writes every code, the 0-count row included, each on its own CR LF line.
  EXPECT_EQ(ReadFile(s.isbnFile), "7-5006-3772-1\r\n7500637721\r\n9787020002207\r\n");
  s.isbnFile = dir.File("copies.txt");
  s.withCopies = true;
  ASSERT_EQ(ExportTally(tc.ctx, s), JobOutcome::Done);
  // With copies, one blank separates the code from its count. The text export below uses two
  // blanks.
  EXPECT_EQ(ReadFile(s.isbnFile), "7-5006-3772-1 1\r\n7500637721 0\r\n9787020002207 2\r\n");
  ASSERT_EQ(ExportTallyText(tc.ctx, dir.File("text.txt")), JobOutcome::Done);
  EXPECT_EQ(ReadFile(dir.File("text.txt")), "7-5006-3772-1  1\r\n7500637721  0\r\n9787020002207  2\r\n");
  EXPECT_EQ(tc.shell.Texts(), (std::vector<std::string>{"导出完成!", "导出完成!", "导出完成!"}));
  EXPECT_FALSE(tc.shell.progressVisible);
}

TEST_F(TallyTest, ExportChecksAndTheEmptyTally) {
  TallyExportSettings s;
  s.isbnFile = " ";
  EXPECT_EQ(ExportTally(tc.ctx, s), JobOutcome::Refused);
  EXPECT_EQ(tc.shell.LastText(), "请指定你要输出的ISBN文件的文件名和路径！");
  EXPECT_EQ(tc.shell.messages.back().style, MessageStyle::Plain);
  // An empty tally: no file is created, the box comes all the same.
  s.isbnFile = dir.File("none.txt");
  // An empty tally creates no file, yet the job still counts as done and shows the box.
  EXPECT_EQ(ExportTally(tc.ctx, s), JobOutcome::Done);
  EXPECT_FALSE(FileExists(s.isbnFile));
  EXPECT_EQ(tc.shell.LastText(), "导出完成!");
  // The database itself is never the target.
  Tally({{"A", 1}});
  // The database file as target is refused, and the tally keeps its count.
  s.isbnFile = tc.ctx.databasePath;
  EXPECT_EQ(ExportTally(tc.ctx, s), JobOutcome::Refused);
  EXPECT_EQ(db().GetBoughtCopies("A"), 1);
}

}  // namespace
