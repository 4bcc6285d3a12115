// docs/reliability.md names, for every promise, the test that shows it: a
// name no test carries any more (renamed, moved, deleted) would leave the
// promise unchecked while the page still claims it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the tests of the tree are called: "Suite.Name" and "Suite.*" for the
// GoogleTest programs, "gui_test_NAME" and "gui_test_NAME/slot" for the
// window test programs.
struct KnownTests {
  std::set<std::string> names;
};

void AddGoogleTests(const std::string& source, KnownTests* known) {
  static const std::regex test(R"(\bTEST(?:_F|_P)?\(\s*(\w+)\s*,\s*(\w+)\s*\))");
  for (std::sregex_iterator it(source.begin(), source.end(), test), end; it != end; ++it) {
    known->names.insert((*it)[1].str() + "." + (*it)[2].str());
    known->names.insert((*it)[1].str() + ".*");
  }
}

void AddWindowTests(const std::string& program, const std::string& source, KnownTests* known) {
  static const std::regex slot(R"(\bvoid\s+(\w+)\s*\(\s*\)\s*\{)");
  known->names.insert(program);
  for (std::sregex_iterator it(source.begin(), source.end(), slot), end; it != end; ++it)
    known->names.insert(program + "/" + (*it)[1].str());
}

// The test names the page cites, in the order it cites them: `Suite.Name`,
// `Suite.*`, `gui_test_NAME`, and a window program's slots written after it
// as (`slot`, `slot`). A test run once per backend may be cited as GoogleTest
// lists it, `Backends/Suite.Name/file`: it is the test Suite.Name.
std::vector<std::string> CitedTests(const std::string& doc) {
  static const std::regex cited(R"(`(?:\w+/)?([A-Z]\w*\.(?:\w+|\*)|gui_test_\w+)(?:/\w+)?`(?:\s*\(([^)]*)\))?)");
  static const std::regex inner(R"(`(\w+)`)");
  std::vector<std::string> out;
  for (std::sregex_iterator it(doc.begin(), doc.end(), cited), end; it != end; ++it) {
    const std::string name = (*it)[1].str();
    out.push_back(name);
    if (name.rfind("gui_test_", 0) != 0) continue;
    const std::string slots = (*it)[2].str();
    for (std::sregex_iterator s(slots.begin(), slots.end(), inner); s != end; ++s)
      out.push_back(name + "/" + (*s)[1].str());
  }
  return out;
}

std::vector<std::string> Missing(const std::vector<std::string>& cited, const KnownTests& known) {
  std::vector<std::string> missing;
  for (const std::string& name : cited)
    if (!known.names.count(name)) missing.push_back(name);
  return missing;
}

TEST(ReliabilityDoc, ReadsEveryKindOfCitedTestName) {
  const struct {
    const char* text;
    std::vector<std::string> cited;
  } cases[] = {
      {"| x | y | `ReadDamage.ListeningChangesNoRecord`, `ReaderTest.*` |",
       {"ReadDamage.ListeningChangesNoRecord", "ReaderTest.*"}},
      {"`gui_test_onsite_scan_page` (`aDamaged`, `rebuilding`) | on main",
       {"gui_test_onsite_scan_page", "gui_test_onsite_scan_page/aDamaged", "gui_test_onsite_scan_page/rebuilding"}},
      {"`gui_test_job_stop` | on main", {"gui_test_job_stop"}},
      {"`ConcurrentClerks.BuyTogether`, `Backends/ConcurrentClerks.BuyTogether/server`, `DatabaseConformance.*`",
       {"ConcurrentClerks.BuyTogether", "ConcurrentClerks.BuyTogether", "DatabaseConformance.*"}},
      // Code, commands, files and fuzz targets are no test names.
      {"`CheckJobFiles`, `lumarin-cli verify FILE`, `data/main_data.h`, fuzz `isbn`, `PRAGMA quick_check`, "
       "`Backends/` prefix, `/file` suffix",
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CitedTests(c.text), c.cited) << c.text;
}

TEST(ReliabilityDoc, ANameNoTestCarriesIsMissing) {
  KnownTests known;
  AddGoogleTests("TEST(ReadDamage, Listens) {}\nTEST_F(ReaderTest, Reads) {}", &known);
  AddWindowTests("gui_test_page", "class T : public QObject {\n private slots:\n  void opens() {\n  }\n};", &known);
  const std::vector<std::string> cited = {"ReadDamage.Listens",  "ReaderTest.*",       "ReadDamage.Gone", "Renamed.*",
                                          "gui_test_page/opens", "gui_test_page/gone", "gui_test_other"};
  EXPECT_EQ(Missing(cited, known),
            (std::vector<std::string>{"ReadDamage.Gone", "Renamed.*", "gui_test_page/gone", "gui_test_other"}));
}

TEST(ReliabilityDoc, EveryTestItNamesExists) {
  const fs::path root = LUMARIN_SOURCE_DIR;
  const std::string doc = ReadWhole(root / "docs" / "reliability.md");
  ASSERT_FALSE(doc.empty()) << "cannot read " << (root / "docs" / "reliability.md");
  KnownTests known;
  for (const char* folder : {"core", "cli"})
    for (const auto& entry : fs::directory_iterator(root / "tests" / folder))
      if (entry.path().extension() == ".cpp") AddGoogleTests(ReadWhole(entry.path()), &known);
  for (const auto& entry : fs::directory_iterator(root / "tests" / "gui")) {
    const std::string file = entry.path().filename().string();
    if (file.rfind("test_", 0) == 0 && entry.path().extension() == ".cpp")
      AddWindowTests("gui_" + entry.path().stem().string(), ReadWhole(entry.path()), &known);
  }
  const std::vector<std::string> cited = CitedTests(doc);
  EXPECT_FALSE(cited.empty());
  std::string missing;
  for (const std::string& name : Missing(cited, known)) missing += "\n  " + name;
  EXPECT_TRUE(missing.empty()) << "docs/reliability.md names tests that do not exist:" << missing;
}

}  // namespace
