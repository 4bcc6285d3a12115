// The label sheets lumarin-cli writes, measured in the PDF with poppler's
// tools: every line at its place on the sheet within 0.1 mm, and a call
// number too long for its box cut off at the box's edge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "cli_harness.h"
#include "core/common.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

constexpr double kMmPerPoint = 25.4 / 72;

struct Word {
  int page = 0;              // from 1
  double left = 0, top = 0;  // millimetres from the sheet's top left corner
  std::string text;
};

struct Sheets {
  std::vector<std::pair<double, double>> sizes;  // millimetres
  std::vector<Word> words;
};

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null").c_str()) == 0;
}

// The pages and words pdftotext -bbox finds in the file.
Sheets ReadWords(const TempDir& dir, const std::string& pdf) {
  const std::string html = dir.File("words.html");
  EXPECT_EQ(std::system(("pdftotext -bbox '" + pdf + "' '" + html + "'").c_str()), 0);
  const std::string text = ReadFile(html);
  Sheets sheets;
  const std::regex item(
      R"re(<page width="([\d.]+)" height="([\d.]+)">|<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), item); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) {
      sheets.sizes.push_back({std::stod(m[1]) * kMmPerPoint, std::stod(m[2]) * kMmPerPoint});
    } else {
      sheets.words.push_back(Word{static_cast<int>(sheets.sizes.size()), std::stod(m[3]) * kMmPerPoint,
                                  std::stod(m[4]) * kMmPerPoint, m[5]});
    }
  }
  return sheets;
}

// Page 1 rendered in grey at `dpi`: width, height and one byte a pixel.
struct Grey {
  int width = 0, height = 0, dpi = 0;
  std::string pixels;
  // The darkest pixel in the rectangle (millimetres).
  int Darkest(double left, double top, double right, double bottom) const {
    int darkest = 255;
    const double perMm = dpi / 25.4;
    for (int y = static_cast<int>(top * perMm); y < static_cast<int>(bottom * perMm); ++y)
      for (int x = static_cast<int>(left * perMm); x < static_cast<int>(right * perMm); ++x)
        darkest = std::min(darkest, static_cast<int>(static_cast<unsigned char>(pixels[y * width + x])));
    return darkest;
  }
};

Grey RenderFirstPage(const TempDir& dir, const std::string& pdf, int dpi) {
  const std::string prefix = dir.File("page");
  EXPECT_EQ(
      std::system(("pdftoppm -gray -r " + std::to_string(dpi) + " -f 1 -l 1 -singlefile '" + pdf + "' '" + prefix + "'")
                      .c_str()),
      0);
  std::istringstream in(ReadFile(prefix + ".pgm"));
  std::string magic;
  int maxValue = 0;
  Grey g;
  g.dpi = dpi;
  in >> magic >> g.width >> g.height >> maxValue;
  in.get();
  g.pixels.assign(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(magic, "P5");
  EXPECT_EQ(g.pixels.size(), static_cast<size_t>(g.width) * g.height);
  return g;
}

std::string Labels(int n, const std::string& firstCallNumber) {
  std::string records;
  for (int i = 0; i < n; ++i) {
    const std::string d = i == 0 && !firstCallNumber.empty() ? firstCallNumber : "D" + std::to_string(i);
    records +=
        MakeRecord({{"200", "1 " + Sf('a', "T" + std::to_string(i))},
                    {"905", "  " + Sf('d', d) + Sf('e', "E" + std::to_string(i)) + Sf('v', "V" + std::to_string(i))}}) +
        "\r\n";
  }
  return records;
}

}  // namespace

TEST(LabelGeometry, TwentyFiveLabelsFillOneSheetThreeAcrossEightDownAndOneMore) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  TempDir dir;
  WriteFile(dir.File("in.iso"), Labels(25, ""));
  const CliResult r = RunCliWith(
      {"labels", dir.File("in.iso"), "--pdf", dir.File("labels.pdf"), "--error-log", dir.File("ErrorLog.txt")});
  ASSERT_EQ(r.code, 0) << r.err;
  const Sheets sheets = ReadWords(dir, dir.File("labels.pdf"));
  ASSERT_EQ(sheets.sizes.size(), 2u);
  for (const auto& [width, height] : sheets.sizes) {
    EXPECT_NEAR(width, 162, 0.1);
    EXPECT_NEAR(height, 279, 0.1);
  }
  ASSERT_EQ(sheets.words.size(), 75u);
  // Label n: column n % 3 at 0, 54 and 108 mm; row n / 3 every 33.073 mm;
  // its lines at 10.319 mm from the label's left, 8.731, 15.61 and 23.019 mm
  // from its top.
  const double tops[3] = {8.731, 15.61, 23.019};
  const char* const names[3] = {"D", "E", "V"};
  for (int n = 0; n < 25; ++n) {
    const int onSheet = n % 24;
    for (int line = 0; line < 3; ++line) {
      const Word& w = sheets.words[static_cast<size_t>(n * 3 + line)];
      SCOPED_TRACE("label " + std::to_string(n + 1) + ", word " + w.text);
      EXPECT_EQ(w.text, names[line] + std::to_string(n));
      EXPECT_EQ(w.page, n < 24 ? 1 : 2);
      EXPECT_NEAR(w.left, (onSheet % 3) * 54 + 10.319, 0.1);
      EXPECT_NEAR(w.top, (onSheet / 3) * 33.073 + tops[line], 0.1);
    }
  }
}

TEST(LabelGeometry, ACallNumberLongerThanTheLabelIsCutAtItsBox) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils is not installed";
  TempDir dir;
  WriteFile(dir.File("in.iso"), Labels(2, std::string(60, 'W')));
  const CliResult r = RunCliWith(
      {"labels", dir.File("in.iso"), "--pdf", dir.File("labels.pdf"), "--error-log", dir.File("ErrorLog.txt")});
  ASSERT_EQ(r.code, 0) << r.err;
  const Sheets sheets = ReadWords(dir, dir.File("labels.pdf"));
  ASSERT_FALSE(sheets.words.empty());
  EXPECT_EQ(sheets.words[0].text.substr(0, 20), std::string(20, 'W'));
  EXPECT_NEAR(sheets.words[0].left, 10.319, 0.1);
  // The first line's box runs from 10.319 to 45.509 mm across and from 8.731
  // to 15.081 mm down; the second label's text begins at 64.319 mm.
  const Grey page = RenderFirstPage(dir, dir.File("labels.pdf"), 150);
  EXPECT_LT(page.Darkest(10.5, 8.8, 45.3, 15.0), 100);    // ink inside the box
  EXPECT_GT(page.Darkest(45.9, 8.0, 63.9, 15.8), 230);    // nothing past its right edge
  EXPECT_LT(page.Darkest(64.4, 8.8, 70.0, 15.0), 100);    // the next label stands
  EXPECT_GT(page.Darkest(10.5, 15.3, 45.3, 15.55), 230);  // nor below it, above the second line
}
