// The scanning modes of "现场采购": conversions and refusals, the confirm
// mode's two states, the continuous and reminder answers, the sound rule,
// and what a failing tally change leaves behind.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>

#include "core/beeper.h"
#include "core/errors.h"
#include "core/text.h"
#include "data/main_data.h"
#include "features/onsite_scan.h"
#include "support/file_database.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

struct RecordingBeeper : Beeper {
  void Tone(int hertz, int ms) override { tones.emplace_back(hertz, ms); }
  std::vector<std::pair<int, int>> tones;
};

class OnsiteScanTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestContext tc{dir.path()};
  RecordingBeeper beeper;
  OnsiteScan scan{tc.ctx, beeper};
  OnsiteScanSettings settings;

  TMainData& db() { return FileData(tc.ctx); }
  void Hold(const std::string& isbn, int copies, const std::string& titleUtf8 = "书") {
    db().AppendRecordRow(Gbk(titleUtf8), isbn, copies, "rec");
  }
  bool Enter(ScanField f, const std::string& text) { return scan.Enter(settings, f, text); }
  std::string Text(ScanPanel p) { return GbkToUtf8(scan.PanelText(p)); }
  bool Visible(ScanPanel p) { return scan.view().panel(p).visible; }
};

TEST_F(OnsiteScanTest, EachConversionMakesItsKeyOrRefusesTheEntry) {
  struct Case {
    const char* entry;
    ScanConversion conversion;
    const char* key;  // nullptr: refused with the red label
  };
  const Case cases[] = {
      {"7500637721", ScanConversion::Hyphenated, "7-5006-3772-1"},
      {"7500637721", ScanConversion::Plain, "7500637721"},
      {"7500637721", ScanConversion::None, "7500637721"},
      {"9787500637721", ScanConversion::Hyphenated, "7-5006-3772-1"},
      {"9787500637720", ScanConversion::Plain, "7500637721"},  // the EAN check digit is not examined
      {"9787500637721", ScanConversion::None, "9787500637721"},
      {"9780201633610", ScanConversion::Hyphenated, "0201633612"},  // other groups keep no hyphens
      {"7-5006-3772-1", ScanConversion::Plain, "7500637721"},
      {"12345679", ScanConversion::Hyphenated, "1234-5679"},
      {"9771234567003", ScanConversion::Hyphenated, "1234-5679"},
      {"750063772x", ScanConversion::Hyphenated, nullptr},  // wrong check character
      {"7500637722", ScanConversion::Hyphenated, nullptr},  // wrong check character
      {"7500637722", ScanConversion::Plain, nullptr},
      {"7500637722", ScanConversion::None, "7500637722"},   // no test at all
      {"75006A7721", ScanConversion::Hyphenated, nullptr},  // a letter among the digits
      {"9787A00637721", ScanConversion::Plain, nullptr},
      {"9797500637721", ScanConversion::Hyphenated, nullptr},  // prefix 979
      {"7500637721 ", ScanConversion::Hyphenated, nullptr},    // the entry is checked untrimmed
      {" 7500637721", ScanConversion::None, " 7500637721"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    settings.conversion = c.conversion;
    ASSERT_TRUE(Enter(ScanField::Reminder, c.entry));
    if (c.key) {
      EXPECT_FALSE(scan.view().isInvalid(ScanField::Reminder));
      EXPECT_EQ(scan.view().field(ScanField::Reminder), c.key);
      EXPECT_EQ(Text(ScanPanel::ReminderResult), std::string(c.key) + "  没找到！");
    } else {
      EXPECT_TRUE(scan.view().isInvalid(ScanField::Reminder));
      EXPECT_EQ(scan.view().field(ScanField::Reminder), c.entry);  // the field keeps its text,
      EXPECT_TRUE(scan.view().focusSelected);                      // selected, so that the next scan replaces it
      EXPECT_TRUE(scan.view().updated.empty());
    }
  }
}

TEST_F(OnsiteScanTest, RefusalsHidePanelsOnlyWithTheDisplayFormAndTheLabelStaysUntilAValidScan) {
  Enter(ScanField::ContinuousPurchase, "7500637721");
  ASSERT_TRUE(Visible(ScanPanel::ContinuousResult));

  settings.conversion = ScanConversion::Plain;
  Enter(ScanField::ContinuousPurchase, "123");
  EXPECT_TRUE(scan.view().isInvalid(ScanField::ContinuousPurchase));
  EXPECT_TRUE(Visible(ScanPanel::ContinuousResult));  // the last answer stays
  EXPECT_TRUE(Visible(ScanPanel::ContinuousKey));
  EXPECT_FALSE(Enter(ScanField::ContinuousPurchase, "  "));
  EXPECT_TRUE(scan.view().isInvalid(ScanField::ContinuousPurchase));
  Enter(ScanField::ContinuousPurchase, "75006377217500637721");  // the next scan appended: refused again
  EXPECT_TRUE(scan.view().isInvalid(ScanField::ContinuousPurchase));
  Enter(ScanField::ContinuousPurchase, "7500637721");
  EXPECT_FALSE(scan.view().isInvalid(ScanField::ContinuousPurchase));

  settings.conversion = ScanConversion::Hyphenated;
  Enter(ScanField::ContinuousRemove, "123");
  EXPECT_TRUE(scan.view().isInvalid(ScanField::ContinuousRemove));
  EXPECT_FALSE(scan.view().isInvalid(ScanField::ContinuousPurchase));
  EXPECT_FALSE(Visible(ScanPanel::ContinuousResult));
  EXPECT_FALSE(Visible(ScanPanel::ContinuousKey));
}

TEST_F(OnsiteScanTest, ABlankEntryDoesNothing) {
  for (const char* blank : {"", "   ", "\t"}) {
    for (ScanField f : {ScanField::ConfirmPurchase, ScanField::ConfirmRemove, ScanField::ContinuousPurchase,
                        ScanField::ContinuousRemove, ScanField::Reminder}) {
      EXPECT_FALSE(Enter(f, blank));
      EXPECT_FALSE(scan.view().isInvalid(f));
    }
  }
  EXPECT_FALSE(Enter(ScanField::ConfirmQuantity, "1"));  // no suggestion waits
  EXPECT_EQ(db().RowCount(MainTable::Locale), 0);
  for (int p = 0; p < kScanPanelCount; ++p) EXPECT_FALSE(scan.view().panels[p].visible);
  EXPECT_EQ(Text(ScanPanel::ConfirmMessage), "已有几本，已采购几本，现采购：");
}

TEST_F(OnsiteScanTest, ConfirmModeSuggestsWaitsForTheQuantityAndStoresOnlyOnItsEnter) {
  Hold("7-5006-3772-1", 1);
  settings.target = 2;

  ASSERT_TRUE(Enter(ScanField::ConfirmPurchase, "7500637721"));
  EXPECT_EQ(scan.view().field(ScanField::ConfirmPurchase), "7-5006-3772-1");
  EXPECT_EQ(Text(ScanPanel::ConfirmMessage), "已有[ 1 ]本，已采购[ 0 ]本，现采购：");
  EXPECT_EQ(scan.view().field(ScanField::ConfirmQuantity), "1");
  EXPECT_EQ(Text(ScanPanel::ConfirmQuantity), "1本。");
  EXPECT_TRUE(Visible(ScanPanel::ConfirmMessage));
  EXPECT_TRUE(Visible(ScanPanel::ConfirmQuantity));
  EXPECT_TRUE(scan.AwaitingQuantity());
  EXPECT_EQ(scan.view().focus, ScanField::ConfirmQuantity);
  EXPECT_TRUE(scan.view().focusSelected);
  EXPECT_EQ(scan.view().updated, (std::vector<ScanPanel>{ScanPanel::ConfirmMessage, ScanPanel::ConfirmQuantity}));
  EXPECT_EQ(db().RowCount(MainTable::Locale), 0);  // nothing is stored before the quantity's Enter

  // The clerk types 3 over the selected suggestion.
  ASSERT_TRUE(Enter(ScanField::ConfirmQuantity, OnsiteScan::TypeIntoQuantity("1", "3")));
  EXPECT_EQ(Text(ScanPanel::ConfirmMessage), "7-5006-3772-1  确认采购[ 3 ]本。");
  EXPECT_FALSE(Visible(ScanPanel::ConfirmQuantity));
  EXPECT_FALSE(scan.AwaitingQuantity());
  EXPECT_EQ(scan.view().focus, ScanField::ConfirmPurchase);
  EXPECT_TRUE(scan.view().focusSelected);
  EXPECT_EQ(db().GetBoughtCopies("7-5006-3772-1"), 3);

  // Already more than the target: the suggestion is negative and its
  // confirmation buys nothing and lowers nothing.
  Enter(ScanField::ConfirmPurchase, "7500637721");
  EXPECT_EQ(Text(ScanPanel::ConfirmMessage), "已有[ 1 ]本，已采购[ 3 ]本，现采购：");
  EXPECT_EQ(scan.view().field(ScanField::ConfirmQuantity), "-2");
  Enter(ScanField::ConfirmQuantity, "-2");
  EXPECT_EQ(Text(ScanPanel::ConfirmMessage), "7-5006-3772-1  确认不采购");
  EXPECT_EQ(db().GetBoughtCopies("7-5006-3772-1"), 3);
}

TEST_F(OnsiteScanTest, ConfirmQuantitiesBelowOneOrNotANumberBuyNothing) {
  for (const char* q : {"", "0", "-1", "abc", "99999999999", "  "}) {
    SCOPED_TRACE(q);
    Enter(ScanField::ConfirmPurchase, "7500637721");
    ASSERT_TRUE(Enter(ScanField::ConfirmQuantity, q));
    EXPECT_EQ(Text(ScanPanel::ConfirmMessage), "7-5006-3772-1  确认不采购");
    EXPECT_EQ(db().RowCount(MainTable::Locale), 0);
  }
}

TEST_F(OnsiteScanTest, AScanWhileAQuantityWaitsDropsTheSuggestion) {
  Enter(ScanField::ConfirmPurchase, "7500637721");
  ASSERT_TRUE(scan.AwaitingQuantity());
  Enter(ScanField::ConfirmPurchase, "702000220X");
  EXPECT_EQ(scan.PendingKey(), "7-02-000220-X");
  Enter(ScanField::ConfirmRemove, "7500637721");
  EXPECT_FALSE(scan.AwaitingQuantity());
  EXPECT_FALSE(Visible(ScanPanel::ConfirmQuantity));
  EXPECT_TRUE(Visible(ScanPanel::ConfirmMessage));
  // The same text whether or not a row existed.
  EXPECT_EQ(Text(ScanPanel::ConfirmMessage), "剔除 ISBN[ 7-5006-3772-1 ] 的采购数据成功");
  EXPECT_EQ(scan.view().focus, ScanField::ConfirmRemove);
  EXPECT_TRUE(scan.view().focusSelected);
  EXPECT_FALSE(Enter(ScanField::ConfirmQuantity, "1"));
  EXPECT_EQ(db().RowCount(MainTable::Locale), 0);

  // A refused scan with the display form takes the quantity panel with it;
  // with the plain form the panels, and the waiting quantity, stay.
  Enter(ScanField::ConfirmPurchase, "7500637721");
  Enter(ScanField::ConfirmPurchase, "bad");
  EXPECT_FALSE(scan.AwaitingQuantity());
  EXPECT_FALSE(Visible(ScanPanel::ConfirmQuantity));
  settings.conversion = ScanConversion::Plain;
  Enter(ScanField::ConfirmPurchase, "7500637721");
  Enter(ScanField::ConfirmRemove, "bad");
  EXPECT_TRUE(scan.AwaitingQuantity());
  EXPECT_TRUE(Visible(ScanPanel::ConfirmQuantity));
  EXPECT_EQ(scan.view().focus, ScanField::ConfirmRemove);
  Enter(ScanField::ConfirmQuantity, "2");
  EXPECT_EQ(Text(ScanPanel::ConfirmMessage), "7500637721  确认采购[ 2 ]本。");
  EXPECT_EQ(db().GetBoughtCopies("7500637721"), 2);
}

TEST_F(OnsiteScanTest, ACodeScannedIntoTheQuantityIsTheNextPurchaseScan) {
  Hold("7-02-000220-X", 1);
  settings.target = 2;
  struct Case {
    const char* entry;    // typed into the quantity field
    const char* newKey;   // the key of the new scan; nullptr: a quantity
    const char* message;  // the message panel afterwards
  };
  const Case cases[] = {
      {"9787020002207", "7-02-000220-X", "7-5006-3772-1  确认不采购\n已有[ 1 ]本，已采购[ 0 ]本，现采购："},
      {"702000220X", "7-02-000220-X", "7-5006-3772-1  确认不采购\n已有[ 1 ]本，已采购[ 0 ]本，现采购："},
      {"12345679", "1234-5679", "7-5006-3772-1  确认不采购\n已有[ 0 ]本，已采购[ 0 ]本，现采购："},
      {"9797500637721", nullptr, "7-5006-3772-1  确认不采购"},         // not a code (979), too large for a count
      {"1234567", nullptr, "7-5006-3772-1  确认采购[ 1234567 ]本。"},  // seven digits: a count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    ASSERT_TRUE(Enter(ScanField::ConfirmPurchase, "7500637721"));
    ASSERT_TRUE(Enter(ScanField::ConfirmQuantity, c.entry));
    EXPECT_EQ(Text(ScanPanel::ConfirmMessage), c.message);
    if (!c.newKey) {
      EXPECT_FALSE(scan.AwaitingQuantity());
      continue;
    }
    // Handled exactly as that code entered in the purchase field.
    EXPECT_TRUE(scan.AwaitingQuantity());
    EXPECT_EQ(scan.PendingKey(), c.newKey);
    EXPECT_EQ(scan.view().field(ScanField::ConfirmPurchase), c.newKey);
    EXPECT_EQ(scan.view().focus, ScanField::ConfirmQuantity);
    EXPECT_TRUE(scan.view().focusSelected);
    EXPECT_EQ(db().RowCount(MainTable::Locale), 0);  // the waiting title was not bought
  }
  EXPECT_EQ(db().GetBoughtCopies("7-5006-3772-1"), 1234567);  // only the count of the last case
}

TEST_F(OnsiteScanTest, ConfirmRemoveDeletesTheTallyOfTheKey) {
  db().AddToTally("7-5006-3772-1", 4);
  db().AddToTally("7500637721", 1);
  Enter(ScanField::ConfirmRemove, "7500637721");
  EXPECT_EQ(db().GetBoughtCopies("7-5006-3772-1"), 0);
  EXPECT_EQ(db().GetBoughtCopies("7500637721"), 1);  // another key
}

TEST_F(OnsiteScanTest, ContinuousModeBuysTheSuggestionAtOnce) {
  struct Step {
    int target;
    const char* entry;
    const char* result;
  };
  Hold("7-5006-3772-1", 1);
  const Step steps[] = {
      {2, "7500637721", "现有[1]本，已采购[0]本，继续采购[1]本"},
      {2, "7500637721", "现有[1]本，已采购[1]本，不做采购"},
      {1, "702000220X", "现有[0]本，已采购[0]本，继续采购[1]本"},
      {1, "702000220X", "现有[0]本，已采购[1]本，不做采购"},
      {1, "9787500637721", "现有[1]本，已采购[1]本，不做采购"},
      {5, "7500637721", "现有[1]本，已采购[1]本，继续采购[3]本"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.result);
    settings.target = s.target;
    ASSERT_TRUE(Enter(ScanField::ContinuousPurchase, s.entry));
    EXPECT_EQ(Text(ScanPanel::ContinuousResult), s.result);
    EXPECT_EQ(Text(ScanPanel::ContinuousKey), scan.view().field(ScanField::ContinuousPurchase));
    EXPECT_EQ(scan.view().focus, ScanField::ContinuousPurchase);
    EXPECT_TRUE(scan.view().focusSelected);
  }
  EXPECT_EQ(db().GetBoughtCopies("7-5006-3772-1"), 4);
  EXPECT_EQ(db().GetBoughtCopies("7-02-000220-X"), 1);

  // Target 1 on a title held once and never bought: no purchase.
  Hold("7-111-23456-1", 1);
  settings.target = 1;
  Enter(ScanField::ContinuousPurchase, "7111234561");
  EXPECT_EQ(Text(ScanPanel::ContinuousResult), "现有[1]本，不做采购");

  Enter(ScanField::ContinuousRemove, "7500637721");
  EXPECT_EQ(Text(ScanPanel::ContinuousKey), "7-5006-3772-1");
  EXPECT_EQ(Text(ScanPanel::ContinuousResult), "剔除ISBN[7-5006-3772-1]的采购数据成功");
  EXPECT_EQ(scan.view().focus, ScanField::ContinuousRemove);
  EXPECT_EQ(db().GetBoughtCopies("7-5006-3772-1"), 0);
}

TEST_F(OnsiteScanTest, ReminderModeTellsWhetherTheTitleIsHeldAndStoresNothing) {
  Hold("7-5006-3772-1", 1, "红楼梦");
  Hold("7-02-000220-X", 2, "");
  settings.target = 100;
  Enter(ScanField::Reminder, "7500637721");
  EXPECT_EQ(Text(ScanPanel::ReminderResult), "红楼梦, 已有");
  EXPECT_TRUE(Visible(ScanPanel::ReminderResult));
  EXPECT_TRUE(scan.view().focusSelected);
  Enter(ScanField::Reminder, "702000220X");  // held, but without a title
  EXPECT_EQ(Text(ScanPanel::ReminderResult), "7-02-000220-X  没找到！");
  EXPECT_EQ(db().RowCount(MainTable::Locale), 0);
}

TEST_F(OnsiteScanTest, TheToneFollowsTheTwoBoxes) {
  Hold("7-5006-3772-1", 1, "红楼梦");
  struct Case {
    bool soundHeld, soundNew;
    int heldTones, newTones;
  };
  const Case cases[] = {{false, false, 0, 0}, {true, false, 1, 0}, {false, true, 0, 1}, {true, true, 1, 1}};
  for (const Case& c : cases) {
    settings.soundHeld = c.soundHeld;
    settings.soundNew = c.soundNew;
    for (ScanField f : {ScanField::ConfirmPurchase, ScanField::ContinuousPurchase, ScanField::Reminder}) {
      SCOPED_TRACE(static_cast<int>(f) * 10 + c.soundHeld * 2 + c.soundNew);
      beeper.tones.clear();
      Enter(f, "7500637721");
      EXPECT_EQ(beeper.tones.size(), size_t(c.heldTones));
      beeper.tones.clear();
      Enter(f, "702000220X");
      EXPECT_EQ(beeper.tones.size(), size_t(c.newTones));
      if (!beeper.tones.empty()) {
        EXPECT_EQ(beeper.tones[0], (std::pair<int, int>{800, 50}));
      }
    }
  }
  beeper.tones.clear();
  Enter(ScanField::ConfirmRemove, "7500637721");  // removals and refusals stay silent
  Enter(ScanField::Reminder, "bad");
  EXPECT_TRUE(beeper.tones.empty());
}

TEST_F(OnsiteScanTest, AFailedLookupIsAnErrorNeverACount) {
  // The tally table vanishes under the open database (another program): the
  // scan fails with the database's error; no count is shown or suggested.
  Hold("7-5006-3772-1", 1);
  db().GetBoughtCopies("7-5006-3772-1");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(tc.ctx.databasePath.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "DROP TABLE locale", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  for (ScanField f : {ScanField::ConfirmPurchase, ScanField::ContinuousPurchase}) {
    SCOPED_TRACE(static_cast<int>(f));
    EXPECT_THROW(Enter(f, "7500637721"), EDatabaseError);
    EXPECT_FALSE(scan.AwaitingQuantity());
    for (int p = 0; p < kScanPanelCount; ++p) EXPECT_EQ(scan.view().panels[p].text.find("-1"), std::string::npos);
  }
  EXPECT_EQ(Text(ScanPanel::ConfirmMessage), "");
  EXPECT_EQ(db().RowCount(MainTable::Buyer), 1);
}

TEST_F(OnsiteScanTest, AnEntryLongerThanTheIsbnColumnIsRefusedBeforeAnyLookup) {
  // A database that cannot be opened: any lookup would throw.
  tc.ctx.databasePath = dir.File("no/such/folder/lumdata.mdb");
  struct Case {
    std::string entry;
    ScanConversion conversion;
    bool refused;
  };
  const Case cases[] = {
      {std::string(21, '7'), ScanConversion::None, true},
      {"7500637721" + std::string(11, ' '), ScanConversion::None, true},
      {std::string(1 << 20, '9'), ScanConversion::Hyphenated, true},
      {std::string(100, 'x'), ScanConversion::Plain, true},
      {std::string(20, '7'), ScanConversion::None, false},  // fits the column: looked up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.substr(0, 30));
    settings.conversion = c.conversion;
    for (ScanField f : {ScanField::ConfirmPurchase, ScanField::ConfirmRemove, ScanField::ContinuousPurchase,
                        ScanField::ContinuousRemove, ScanField::Reminder}) {
      if (!c.refused) {
        EXPECT_THROW(Enter(f, c.entry), EDatabaseError);
        continue;
      }
      EXPECT_TRUE(Enter(f, c.entry));
      EXPECT_TRUE(scan.view().isInvalid(f));
      EXPECT_EQ(scan.view().field(f), c.entry);
      EXPECT_TRUE(scan.view().updated.empty());
    }
  }
  EXPECT_EQ(tc.shell.messages.size(), 0u);
}

// A refused purchase leaves the panels and keeps the quantity waiting, so
// that the same Enter tries again once the fault is gone.
TEST_F(OnsiteScanTest, AFailingTallyChangeLeavesThePanelsAndKeepsTheQuantityForRetry) {
  db().AddToTally("7-5006-3772-1", std::numeric_limits<int32_t>::max());
  Enter(ScanField::ConfirmPurchase, "7500637721");
  EXPECT_THROW(Enter(ScanField::ConfirmQuantity, "1"), EDatabaseError);
  EXPECT_EQ(Text(ScanPanel::ConfirmMessage), "已有[ 0 ]本，已采购[ 2147483647 ]本，现采购：");
  EXPECT_TRUE(Visible(ScanPanel::ConfirmQuantity));
  EXPECT_TRUE(scan.AwaitingQuantity());
  EXPECT_EQ(scan.view().focus, ScanField::ConfirmQuantity);
  EXPECT_FALSE(scan.UnansweredPurchaseId().empty());
  EXPECT_EQ(db().GetBoughtCopies("7-5006-3772-1"), std::numeric_limits<int32_t>::max());
  db().SetAllCopies(MainTable::Locale, 5);
  EXPECT_TRUE(Enter(ScanField::ConfirmQuantity, "1"));
  EXPECT_EQ(db().GetBoughtCopies("7-5006-3772-1"), 6);
  EXPECT_TRUE(scan.UnansweredPurchaseId().empty());
  EXPECT_FALSE(scan.AwaitingQuantity());
}

TEST_F(OnsiteScanTest, AnyFormLooksTheKeyUpAndAnswersAnEntryWithoutOneAsNotHeld) {
  Hold("7-5006-3772-1", 1, "围城");
  Hold("9787500637721", 4, "围城（重印）");  // the same book in a later row: the first row answers
  Hold("1234-5679", 2, "读者");
  settings.conversion = ScanConversion::AnyForm;
  struct Case {
    const char* entry;
    const char* field;   // the field's text afterwards: the key, or the entry kept
    bool noIsbn;         // the red label says the entry is no ISBN/ISSN
    const char* answer;  // the reminder panel
  };
  const Case cases[] = {
      {"7-5006-3772-1", "9787500637721", false, "围城, 已有"},
      {"7500637721", "9787500637721", false, "围城, 已有"},
      {"978-7-5006-3772-1", "9787500637721", false, "围城, 已有"},
      {"9787500637721", "9787500637721", false, "围城, 已有"},
      {"7500637722", "9787500637721", false, "围城, 已有"},                     // wrong check digit: the corrected code
      {"ISBN 978-7-5006-3772-1 (pbk.)", "9787500637721", false, "围城, 已有"},  // longer than the column
      {"9771234567003", "12345679", false, "读者, 已有"},
      {"1234567x", "12345679", false, "读者, 已有"},
      {"702000220X", "9787020002207", false, "9787020002207  没找到！"},
      {"CNY25.00", "CNY25.00", true, "CNY25.00  没找到！"},
      {"7500637721 7500637721 7500637721", "9787500637721", false, "围城, 已有"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    ASSERT_TRUE(Enter(ScanField::Reminder, c.entry));
    EXPECT_EQ(scan.view().field(ScanField::Reminder), c.field);
    EXPECT_EQ(scan.view().isInvalid(ScanField::Reminder), c.noIsbn);
    EXPECT_EQ(Text(ScanPanel::ReminderResult), c.answer);
    EXPECT_TRUE(Visible(ScanPanel::ReminderResult));
  }
  // No key and too long to be kept as typed: refused before any lookup.
  Enter(ScanField::Reminder, std::string(21, 'z'));
  EXPECT_TRUE(scan.view().isInvalid(ScanField::Reminder));
  EXPECT_TRUE(scan.view().updated.empty());
}

TEST_F(OnsiteScanTest, AnyFormKeepsTwoFormsOfOneBookInOneTallyRow) {
  Hold("7-5006-3772-1", 1, "围城");
  settings.conversion = ScanConversion::AnyForm;
  settings.target = 4;

  Enter(ScanField::ContinuousPurchase, "7500637721");
  EXPECT_EQ(Text(ScanPanel::ContinuousResult), "现有[1]本，已采购[0]本，继续采购[3]本");
  EXPECT_EQ(Text(ScanPanel::ContinuousKey), "9787500637721");
  settings.target = 5;
  Enter(ScanField::ContinuousPurchase, "978-7-5006-3772-1");
  EXPECT_EQ(Text(ScanPanel::ContinuousResult), "现有[1]本，已采购[3]本，继续采购[1]本");

  Enter(ScanField::ConfirmPurchase, "7-5006-3772-1");
  EXPECT_EQ(Text(ScanPanel::ConfirmMessage), "已有[ 1 ]本，已采购[ 4 ]本，现采购：");
  Enter(ScanField::ConfirmQuantity, "2");
  EXPECT_EQ(Text(ScanPanel::ConfirmMessage), "9787500637721  确认采购[ 2 ]本。");

  std::vector<TallyRow> rows = db().TallyRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].isbn, "9787500637721");
  EXPECT_EQ(rows[0].rsnumber, 6);

  // A remove scan in a third form takes the row away.
  Enter(ScanField::ContinuousRemove, "9787500637721");
  Enter(ScanField::ConfirmRemove, "750063772-1");
  EXPECT_EQ(Text(ScanPanel::ConfirmMessage), "剔除 ISBN[ 9787500637721 ] 的采购数据成功");
  EXPECT_EQ(db().RowCount(MainTable::Locale), 0);
}

TEST_F(OnsiteScanTest, AnyFormBuysAnEntryWithoutAKeyUnderTheEntryAsTyped) {
  Hold("BOOK-1", 1, "无号书");  // matches nothing, not even itself
  settings.conversion = ScanConversion::AnyForm;
  settings.target = 2;
  settings.soundNew = true;
  Enter(ScanField::ContinuousPurchase, "BOOK-1");
  EXPECT_TRUE(scan.view().isInvalid(ScanField::ContinuousPurchase));
  EXPECT_EQ(Text(ScanPanel::ContinuousResult), "现有[0]本，已采购[0]本，继续采购[2]本");
  EXPECT_EQ(beeper.tones.size(), 1u);  // the not-held sound
  Enter(ScanField::ContinuousPurchase, "BOOK-1");
  EXPECT_EQ(Text(ScanPanel::ContinuousResult), "现有[0]本，已采购[2]本，不做采购");
  EXPECT_EQ(db().GetBoughtCopies("BOOK-1"), 2);
  // The next scan with a key takes the label away.
  Enter(ScanField::ContinuousPurchase, "7500637721");
  EXPECT_FALSE(scan.view().isInvalid(ScanField::ContinuousPurchase));
}

TEST_F(OnsiteScanTest, AnyFormTakesA979CodeOnTheQuantityLineAsTheNextBook) {
  settings.conversion = ScanConversion::AnyForm;
  Enter(ScanField::ConfirmPurchase, "7500637721");
  ASSERT_TRUE(scan.AwaitingQuantity());
  EXPECT_TRUE(OnsiteScan::IsScannedCode("9791090636071", ScanConversion::AnyForm));
  EXPECT_FALSE(OnsiteScan::IsScannedCode("9791090636071", ScanConversion::Hyphenated));
  EXPECT_FALSE(OnsiteScan::IsScannedCode("12345678", ScanConversion::AnyForm));  // a wrong ISSN: a count
  Enter(ScanField::ConfirmQuantity, "9791090636071");
  EXPECT_EQ(Text(ScanPanel::ConfirmMessage), "9787500637721  确认不采购\n已有[ 0 ]本，已采购[ 0 ]本，现采购：");
  EXPECT_EQ(scan.PendingKey(), "9791090636071");
}

TEST(OnsiteScanQuantity, TypingReplacesTheSelectedSuggestionAndTakesOnlyDigitsAndBackspace) {
  struct Case {
    const char* current;
    const char* typed;
    const char* result;
  };
  const Case cases[] = {
      {"1", "", "1"},    {"1", "3", "3"}, {"1", "12", "12"},  {"-2", "5", "5"}, {"1", "a", "1"},
      {"1", "x4y", "4"}, {"1", "\b", ""}, {"1", "34\b", "3"}, {"1", "-3", "3"}, {"1", " 2 ", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + "|" + c.typed);
    EXPECT_EQ(OnsiteScan::TypeIntoQuantity(c.current, c.typed), c.result);
  }
}

}  // namespace

namespace {

// The file, but the answer of the first purchase is lost after it was
// committed, as when the connection to a server drops at that moment.
class AnswerLostOnce : public TMainData {
 public:
  using TMainData::TMainData;
  PurchaseOutcome BuyToTarget(const std::string& isbn, int32_t held, int target, const std::string& id) override {
    return Lose(TMainData::BuyToTarget(isbn, held, target, id));
  }
  PurchaseOutcome AddPurchase(const std::string& isbn, int32_t q, int32_t seen, const std::string& id) override {
    return Lose(TMainData::AddPurchase(isbn, q, seen, id));
  }
  bool lose = true;

 private:
  PurchaseOutcome Lose(const PurchaseOutcome& o) {
    if (!lose) return o;
    lose = false;
    throw EDatabaseError(Gbk("服务器“fair:5432/lumarin”连接中断"));
  }
};

}  // namespace

// A purchase whose answer was lost is retried by the same Enter under the
// same id: it counts once, and the answer is the first one's.
TEST_F(OnsiteScanTest, APurchaseWhoseAnswerWasLostCountsOnceWhenRetried) {
  auto lossy = std::make_shared<AnswerLostOnce>(tc.ctx.databasePath, tc.clock);
  tc.ctx.data = lossy;
  settings.target = 3;
  EXPECT_THROW(Enter(ScanField::ContinuousPurchase, "7500637721"), EDatabaseError);
  EXPECT_EQ(scan.view().field(ScanField::ContinuousPurchase), "7-5006-3772-1");  // kept for the retry
  EXPECT_TRUE(scan.view().focusSelected);
  EXPECT_EQ(lossy->GetBoughtCopies("7-5006-3772-1"), 3);  // committed before the answer was lost
  EXPECT_TRUE(Enter(ScanField::ContinuousPurchase, "7-5006-3772-1"));
  EXPECT_EQ(Text(ScanPanel::ContinuousResult), "现有[0]本，已采购[0]本，继续采购[3]本");
  EXPECT_EQ(lossy->GetBoughtCopies("7-5006-3772-1"), 3);
  // A new scan of the title is a new purchase (nothing left to buy).
  EXPECT_TRUE(Enter(ScanField::ContinuousPurchase, "7-5006-3772-1"));
  EXPECT_EQ(Text(ScanPanel::ContinuousResult), "现有[0]本，已采购[3]本，不做采购");

  lossy->lose = true;
  Enter(ScanField::ConfirmPurchase, "7-02-000220-X");
  EXPECT_THROW(Enter(ScanField::ConfirmQuantity, "2"), EDatabaseError);
  EXPECT_TRUE(scan.AwaitingQuantity());
  EXPECT_TRUE(Enter(ScanField::ConfirmQuantity, "2"));
  EXPECT_EQ(Text(ScanPanel::ConfirmMessage), "7-02-000220-X  确认采购[ 2 ]本。");
  EXPECT_EQ(lossy->GetBoughtCopies("7-02-000220-X"), 2);
}
