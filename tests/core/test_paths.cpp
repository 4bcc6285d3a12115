// The folder a path names its file in: where the output rule probes, the
// temporary file of a written file goes, and the database's folder is asked.
#include <gtest/gtest.h>

#include <string>

#include "core/paths.h"

using namespace lumarin;

namespace {

TEST(FolderOfFile, TakesTheTextBeforeTheLastSlash) {
  const struct {
    std::string path, folder;
  } cases[] = {
      {"/d/e/f.iso", "/d/e"}, {"d/f.iso", "d"},
      {"f.iso", "."},         {"/f.iso", "/"},
      {"/d/e/", "/d/e"},      {"", "."},
      {"./f", "."},           {"//f", "/"},
      {"/d//f", "/d/"},       {"/数据/书.iso", "/数据"},
      {"a b/c d", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderOfFile(c.path), c.folder) << "'" << c.path << "'";
}

}  // namespace
