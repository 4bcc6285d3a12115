// lumarin-cli without --db and --error-log: the default names are only
// computed; the data folder comes into being with the first file written
// there, never for a job that does not need it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cli_harness.h"
#include "core/paths.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

namespace {

// Points XDG_DATA_HOME at a fresh folder for the test and back afterwards.
class DefaultPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    saved_ = old ? old : "";
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  }
  void TearDown() override { setenv("XDG_DATA_HOME", saved_.c_str(), 1); }
  TempDir home, work;
  std::string dataDir() const { return home.File("lumarin"); }

 private:
  std::string saved_;
};

TEST_F(DefaultPathsTest, AJobWithoutTheDatabaseCreatesNoDataFolder) {
  const std::string marc = work.File("in.iso");
  WriteFile(marc, MakeRecord({{"010", "  " + Sf('a', "7-5006-3772-1")}}) + "\r\n");
  EXPECT_EQ(DefaultDatabasePath(), dataDir() + "/lumdata.mdb");
  CliResult r = RunCliWith({"isbn-list", marc, work.File("out.txt")});
  ASSERT_EQ(r.code, 0) << r.err;
  r = RunCliWith({"tally", "export", work.File("tally.txt"), "--db", work.File("lumdata.mdb")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dataDir()));
  // A job on the default database creates the folder with the file.
  r = RunCliWith({"tally", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(FileExists(dataDir() + "/lumdata.mdb"));
}

}  // namespace
