// Another program holding the database: a purchase waits for it a while,
// then is refused with a message that names the file and says what to do,
// and nothing is bought twice or lost once the other program lets go.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/errors.h"
#include "core/text.h"
#include "data/main_data.h"
#include "support/file_database.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

TEST(LockedDatabase, APurchaseWhileAnotherProgramWritesIsRefusedNamingTheFileAndLaterSucceeds) {
  TempDir dir;
  TestContext tc{dir.path()};
  FileData(tc.ctx).AddToTally("7-5006-3772-1", 1);

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(tc.ctx.databasePath.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  try {
    FileData(tc.ctx).AddToTally("7-5006-3772-1", 1);
    ADD_FAILURE() << "bought while another program held the database";
  } catch (const EDatabaseError& e) {
    const std::string text = GbkToUtf8(e.what());
    EXPECT_NE(text.find("正被其他程序使用，请稍后再试"), std::string::npos) << text;
    EXPECT_NE(text.find(dir.path()), std::string::npos) << text;
  }
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);

  FileData(tc.ctx).AddToTally("7-5006-3772-1", 1);
  EXPECT_EQ(FileData(tc.ctx).GetBoughtCopies("7-5006-3772-1"), 2);
}

}  // namespace
