// The database's check beside the window: a scan that comes while it runs
// waits for it, the window busy, and is never answered from a damaged
// file; the rebuild the user agrees to is checked again before any answer.
#include <gtest/gtest.h>

#include <atomic>

#include "core/beeper.h"
#include "core/errors.h"
#include "core/text.h"
#include "data/main_data.h"
#include "features/onsite_scan.h"
#include "support/damaged_database.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

struct NoSound : Beeper {
  void Tone(int, int) override {}
};

TEST(ScanCheckBesideTheWindow, AScanWaitsForTheCheckAndIsNotAnsweredFromADamagedFile) {
  struct Case {
    const char* name;
    bool damaged;
    std::vector<bool> answers;  // to the question whether to rebuild
    bool answered;              // the scan that waited goes on
    int checks;                 // checks that ended
  };
  const Case cases[] = {
      {"sound", false, {}, true, 1},
      {"altered key, No", true, {false}, false, 1},
      {"altered key, Yes", true, {true}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TestContext tc(dir.path());
    {
      TMainData db(tc.ctx.databasePath, tc.clock);
      db.AppendRecordRow(Gbk("红楼梦"), "7-5006-3772-1", 1, "rec");
    }
    if (c.damaged) lumarin::testing::AlterIndexKey(tc.ctx.databasePath, "indexisbn", "7-5006-3772-1", "7-5006-3772-2");
    for (bool a : c.answers) tc.shell.questionAnswers.push_back(a);
    NoSound sound;
    OnsiteScan scan(tc.ctx, sound);
    std::atomic<int> ended{0};
    scan.StartDatabaseCheck([&ended] { ++ended; });
    EXPECT_EQ(scan.AwaitDatabaseCheck(), c.answered);
    EXPECT_FALSE(scan.DatabaseCheckRunning());
    EXPECT_EQ(ended, c.checks);
    EXPECT_EQ(tc.shell.busyDepth, 0);
    EXPECT_GE(tc.shell.busyEntered, 1);
    EXPECT_EQ(tc.shell.questions.size(), c.answers.size());
    EXPECT_EQ(scan.DatabaseFault().empty(), c.answered);
    scan.FinishDatabaseCheck();  // the front end's own call, late: nothing left to take
    EXPECT_EQ(tc.shell.questions.size(), c.answers.size());

    OnsiteScanSettings settings;
    settings.target = 3;
    if (c.answered) {
      ASSERT_TRUE(scan.Enter(settings, ScanField::ContinuousPurchase, "7500637721"));
      EXPECT_EQ(GbkToUtf8(scan.PanelText(ScanPanel::ContinuousResult)), "现有[1]本，已采购[0]本，继续采购[2]本");
    } else {
      EXPECT_THROW(scan.Enter(settings, ScanField::ContinuousPurchase, "7500637721"), EDatabaseError);
    }
  }
}

}  // namespace
