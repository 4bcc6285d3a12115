// A damaged database file in every scanning mode: the damage is an error
// that says so and how to recover, never a count, a "not found" or a
// purchase. The file is checked whole before the first answer, so even
// damage that leaves every page readable (one key altered inside an index)
// is found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "core/beeper.h"
#include "core/errors.h"
#include "core/text.h"
#include "data/main_data.h"
#include "features/onsite_scan.h"
#include "support/damaged_database.h"
#include "support/file_database.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

using lumarin::testing::AlterIndexKey;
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
  };
  // The reminder mode never reads the tally, yet a damaged tally index
  // refuses it too: the file is checked whole before the first answer.
  const Case cases[] = {
      {"indexisbn", PageDamage::Zeroed, ScanField::ConfirmPurchase},
      {"indexisbn", PageDamage::Zeroed, ScanField::ContinuousPurchase},
      {"indexisbn", PageDamage::Zeroed, ScanField::Reminder},
      {"indexisbn", PageDamage::Garbled, ScanField::ConfirmPurchase},
      {"indexisbn", PageDamage::Garbled, ScanField::ContinuousPurchase},
      {"indexisbn", PageDamage::Garbled, ScanField::Reminder},
      {"buyer", PageDamage::Zeroed, ScanField::ConfirmPurchase},
      {"buyer", PageDamage::Zeroed, ScanField::ContinuousPurchase},
      {"buyer", PageDamage::Zeroed, ScanField::Reminder},
      {"indexlocale", PageDamage::Zeroed, ScanField::ConfirmPurchase},
      {"indexlocale", PageDamage::Zeroed, ScanField::ContinuousPurchase},
      {"indexlocale", PageDamage::Zeroed, ScanField::Reminder},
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

std::string Utf8(const std::string& gbk) { return GbkToUtf8(gbk); }

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// One key of indexisbn altered on the disk: every page is well formed and
// the lookup by isbn simply misses the held book.
TEST(DamagedDatabase, AnAlteredIndexKeyIsRefusedInEveryModeInsteadOfBuyingAHeldBook) {
  TempDir dir;
  const std::string path = dir.File("lumdata.mdb");
  BuildDatabase(path);
  AlterIndexKey(path, "indexisbn", kHeld, "7-5006-3772-2");
  const std::string bytes = ReadFile(path);
  {
    FixedClock clock({2026, 3, 4, 5, 6, 7});
    ASSERT_EQ(TMainData(path, clock, DbAccess::Read).GetHeldCopies(kHeld), 0) << "the damage should be silent";
  }
  struct Case {
    ScanField field;
    ScanConversion conversion;
    const char* entry;
  };
  const Case cases[] = {
      {ScanField::ConfirmPurchase, ScanConversion::Hyphenated, "7500637721"},
      {ScanField::ContinuousPurchase, ScanConversion::Hyphenated, "7500637721"},
      {ScanField::Reminder, ScanConversion::Hyphenated, "7500637721"},
      {ScanField::ContinuousPurchase, ScanConversion::AnyForm, "9787500637721"},
      {ScanField::Reminder, ScanConversion::AnyForm, "9787500637721"},
      {ScanField::ConfirmRemove, ScanConversion::Plain, "7500637721"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.field)) + " " + std::to_string(static_cast<int>(c.conversion)));
    TestContext tc(dir.path());
    NoSound sound;
    OnsiteScan scan(tc.ctx, sound);
    OnsiteScanSettings settings;
    settings.conversion = c.conversion;
    settings.target = 3;
    try {
      scan.Enter(settings, c.field, c.entry);
      ADD_FAILURE() << "answered from a damaged index";
    } catch (const EDatabaseError& e) {
      const std::string message = Utf8(e.what());
      for (const char* part : {"索引已损坏", "row 301 missing from index indexisbn", "重建索引", "--rebuild-indexes",
                               "“导入采购方MARC数据”页面"})
        EXPECT_TRUE(Has(message, part)) << part << " in " << message;
    }
    EXPECT_TRUE(scan.view().updated.empty());
    EXPECT_FALSE(scan.AwaitingQuantity());
  }
  EXPECT_EQ(ReadFile(path), bytes);  // nothing bought, removed or rebuilt
}

// The window's way: the check's report is handed over, the damage said at
// once; index damage alone is mended only when the user says so.
TEST(DamagedDatabase, TheIndexesAreRebuiltOnlyAfterAskingAndOnlyForIndexDamage) {
  struct Case {
    const char* damage;
    IntegrityVerdict verdict;
    std::vector<bool> answers;  // to the question whether to rebuild
    bool mended;
  };
  const Case cases[] = {
      {"altered key, No", IntegrityVerdict::IndexesDamaged, {false}, false},
      {"altered key, Yes", IntegrityVerdict::IndexesDamaged, {true}, true},
      {"zeroed table", IntegrityVerdict::Damaged, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    TempDir dir;
    TestContext tc(dir.path());
    BuildDatabase(tc.ctx.databasePath);
    if (c.verdict == IntegrityVerdict::IndexesDamaged)
      AlterIndexKey(tc.ctx.databasePath, "indexisbn", kHeld, "7-5006-3772-2");
    else
      DamageRootPage(tc.ctx.databasePath, "buyer", PageDamage::Zeroed);
    const std::string bytes = ReadFile(tc.ctx.databasePath);

    const IntegrityReport report = CheckScanDatabase(tc.ctx.databasePath);
    ASSERT_EQ(report.verdict, c.verdict) << Utf8(report.findings);
    NoSound sound;
    OnsiteScan scan(tc.ctx, sound);
    for (bool a : c.answers) tc.shell.questionAnswers.push_back(a);
    EXPECT_EQ(scan.TakeDatabaseCheck(report), c.mended);
    ASSERT_FALSE(tc.shell.messages.empty());
    EXPECT_EQ(tc.shell.messages[0].style, MessageStyle::Warning);
    EXPECT_TRUE(Has(Utf8(tc.shell.messages[0].text), "恢复方法")) << Utf8(tc.shell.messages[0].text);
    EXPECT_EQ(tc.shell.questions.size(), c.answers.size());
    OnsiteScanSettings settings;
    settings.target = 3;
    if (!c.mended) {
      EXPECT_EQ(ReadFile(tc.ctx.databasePath), bytes);  // never mended without a Yes
      EXPECT_THROW(scan.Enter(settings, ScanField::ContinuousPurchase, "7500637721"), EDatabaseError);
      EXPECT_EQ(tc.shell.messages.size(), 1u);  // the refusal is the error, not another box
      continue;
    }
    // Not yet checked again: no answer is trusted until the new check passes.
    EXPECT_EQ(scan.DatabaseFault(), DatabaseDamagedMessage(tc.ctx.databasePath, report));
    const IntegrityReport again = CheckScanDatabase(tc.ctx.databasePath);
    ASSERT_EQ(again.verdict, IntegrityVerdict::Sound) << Utf8(again.findings);
    EXPECT_FALSE(scan.TakeDatabaseCheck(again));
    ASSERT_TRUE(scan.Enter(settings, ScanField::ContinuousPurchase, "7500637721"));
    EXPECT_EQ(Utf8(scan.PanelText(ScanPanel::ContinuousResult)), "现有[1]本，已采购[1]本，继续采购[1]本");
    EXPECT_EQ(TallyOf(tc.ctx.databasePath).at(0).rsnumber, 2);
  }
}

// A sound answer is remembered only for the file as it stood: a change
// made in the same second as the check (same size, as an altered key is)
// or long after it is checked again.
TEST(DamagedDatabase, AFileChangedAfterASoundCheckIsCheckedAgain) {
  for (bool settled : {false, true}) {
    SCOPED_TRACE(settled ? "last changed an hour before the check" : "changed just now");
    TempDir dir;
    const std::string path = dir.File("lumdata.mdb");
    BuildDatabase(path);
    if (settled) {
      const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), anHourAgo, 0), 0);
    }
    ASSERT_EQ(CheckScanDatabase(path).verdict, IntegrityVerdict::Sound);
    ASSERT_EQ(CheckScanDatabase(path).verdict, IntegrityVerdict::Sound);
    AlterIndexKey(path, "indexisbn", kHeld, "7-5006-3772-2");
    EXPECT_EQ(CheckScanDatabase(path).verdict, IntegrityVerdict::IndexesDamaged);
  }
}

TEST(DamagedDatabase, AFileThatIsNoDatabaseIsRefusedWithTheSameAdvice) {
  TempDir dir;
  TestContext tc(dir.path());
  WriteFile(tc.ctx.databasePath, std::string(8192, 'x'));
  for (DbAccess access : {DbAccess::Read, DbAccess::Write}) {
    try {
      FileData(tc.ctx, access);
      ADD_FAILURE() << "a file of x opened as a database";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(GbkToUtf8(e.what()).find("已损坏或不是本系统的数据库文件"), std::string::npos);
    }
  }
  EXPECT_EQ(ReadFile(tc.ctx.databasePath), std::string(8192, 'x'));  // left as it was
}

}  // namespace
