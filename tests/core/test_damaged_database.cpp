// A damaged database file in every scanning mode: the damage is an error
// that says so and how to recover, never a count, a "not found" or a
// purchase.
#include <gtest/gtest.h>

#include "core/beeper.h"
#include "core/errors.h"
#include "core/text.h"
#include "data/main_data.h"
#include "features/onsite_scan.h"
#include "support/damaged_database.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

namespace {

using lumarin::testing::DamageRootPage;
using lumarin::testing::PageDamage;

constexpr char kHeld[] = "7-5006-3772-1";

struct NoSound : Beeper {
  void Tone(int, int) override {}
};

// A database as the import and a morning of scanning leave it: a few
// hundred holdings and a tally row for the held title.
void BuildDatabase(const std::string& path) {
  FixedClock clock({2026, 3, 4, 5, 6, 7});
  TMainData db(path, clock);
  TMainData::BulkAppend bulk(db);
  for (int i = 0; i < 300; ++i)
    db.AppendRecordRow(Gbk("书") + ToDecimal(i), "7-100-" + ToDecimal(10000 + i), 1, std::string(200, 'r'));
  db.AppendRecordRow(Gbk("围城"), kHeld, 1, "rec");
  bulk.Commit();
  db.AddToTally(kHeld, 1);
}

std::vector<TallyRow> TallyOf(const std::string& path) {
  FixedClock clock({2026, 3, 4, 5, 6, 7});
  return TMainData(path, clock, DbAccess::Read).TallyRows();
}

TEST(DamagedDatabase, EveryScanningModeSaysTheDatabaseIsDamagedAndBuysNothing) {
  struct Case {
    const char* object;  // whose root page is damaged
    PageDamage damage;
    ScanField field;
    bool fails;  // false: the mode does not read the damaged part
  };
  const Case cases[] = {
      {"indexisbn", PageDamage::Zeroed, ScanField::ConfirmPurchase, true},
      {"indexisbn", PageDamage::Zeroed, ScanField::ContinuousPurchase, true},
      {"indexisbn", PageDamage::Zeroed, ScanField::Reminder, true},
      {"indexisbn", PageDamage::Garbled, ScanField::ConfirmPurchase, true},
      {"indexisbn", PageDamage::Garbled, ScanField::ContinuousPurchase, true},
      {"indexisbn", PageDamage::Garbled, ScanField::Reminder, true},
      {"buyer", PageDamage::Zeroed, ScanField::ConfirmPurchase, true},
      {"buyer", PageDamage::Zeroed, ScanField::ContinuousPurchase, true},
      {"buyer", PageDamage::Zeroed, ScanField::Reminder, true},
      {"indexlocale", PageDamage::Zeroed, ScanField::ConfirmPurchase, true},
      {"indexlocale", PageDamage::Zeroed, ScanField::ContinuousPurchase, true},
      {"indexlocale", PageDamage::Zeroed, ScanField::Reminder, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object) + (c.damage == PageDamage::Zeroed ? " zeroed, field " : " garbled, field ") +
                 std::to_string(static_cast<int>(c.field)));
    TempDir dir;
    TestContext tc(dir.path());
    BuildDatabase(tc.ctx.databasePath);
    const std::vector<TallyRow> before = TallyOf(tc.ctx.databasePath);
    DamageRootPage(tc.ctx.databasePath, c.object, c.damage);

    NoSound sound;
    OnsiteScan scan(tc.ctx, sound);
    OnsiteScanSettings settings;
    settings.target = 3;
    if (!c.fails) {
      ASSERT_TRUE(scan.Enter(settings, c.field, "7500637721"));
      EXPECT_EQ(GbkToUtf8(scan.PanelText(ScanPanel::ReminderResult)), "围城, 已有");
      continue;
    }
    try {
      scan.Enter(settings, c.field, "7500637721");
      ADD_FAILURE() << "the damage went unnoticed";
    } catch (const EDatabaseError& e) {
      const std::string message = GbkToUtf8(e.what());
      EXPECT_NE(message.find("已损坏"), std::string::npos) << message;
      EXPECT_NE(message.find("“导入采购方MARC数据”页面"), std::string::npos) << message;
      EXPECT_NE(message.find("导出还能读出的现采数据"), std::string::npos) << message;
    }
    EXPECT_FALSE(scan.AwaitingQuantity());
    for (ScanPanel p : {ScanPanel::ConfirmMessage, ScanPanel::ContinuousResult, ScanPanel::ReminderResult}) {
      const std::string shown = GbkToUtf8(scan.PanelText(p));
      EXPECT_EQ(shown.find("-1"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("没找到"), std::string::npos) << shown;
    }
    if (std::string(c.object) != "indexlocale") {
      std::vector<TallyRow> after = TallyOf(tc.ctx.databasePath);
      ASSERT_EQ(after.size(), before.size());
      EXPECT_EQ(after[0].rsnumber, before[0].rsnumber);
    }
  }
}

TEST(DamagedDatabase, AFileThatIsNoDatabaseIsRefusedWithTheSameAdvice) {
  TempDir dir;
  TestContext tc(dir.path());
  WriteFile(tc.ctx.databasePath, std::string(8192, 'x'));
  for (DbAccess access : {DbAccess::Read, DbAccess::Write}) {
    try {
      MainData(tc.ctx, access);
      ADD_FAILURE() << "a file of x opened as a database";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(GbkToUtf8(e.what()).find("已损坏或不是本系统的数据库文件"), std::string::npos);
    }
  }
  EXPECT_EQ(ReadFile(tc.ctx.databasePath), std::string(8192, 'x'));  // left as it was
}

}  // namespace
