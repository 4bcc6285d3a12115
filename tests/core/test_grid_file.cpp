// The one reader of the tables' file under the two tables' rules: what both
// read alike, and where the instruction table refuses what the mapping grid
// passes over.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/text.h"
#include "features/grid_file.h"

using namespace lumarin;

namespace {

// The cells of a grid as "row,column=text" lines, widths as "cw column=width".
std::vector<std::string> Listing(const GridFile& g) {
  // The first count in the file is the number of columns: "2,1" lists as "2x1" with two widths.
  std::vector<std::string> out = {std::to_string(g.columns) + "x" + std::to_string(g.rows)};
  // Every column's width is listed, zero included, so the defaults show up in the comparison: 0
  // for the instruction table and 64 for the mapping grid.
  for (int c = 0; c < g.columns; ++c) out.push_back("cw " + std::to_string(c) + "=" + std::to_string(g.widths[c]));
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.columns; ++c)
      if (!g.cells[r][c].empty()) out.push_back(std::to_string(r) + "," + std::to_string(c) + "=" + g.cells[r][c]);
  return out;
}

TEST(GridFileRulesTest, TheTwoTablesReadOneFormatEachByItsRules) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> instruction;  // the grid read, or {"refused: " + message}
    // The grid ApplyGridFileText builds, or {"refused"} when it throws.
    std::vector<std::string> mapping;
  } cases[] = {
      {"lines ended by CR LF, CR and LF; commas in a cell",
       "2,2\r\ncw 0,40\rcw 1,50\n0,0,a,b\r\n1,1,c\r\n",
       {"2x2", "cw 0=40", "cw 1=50", "0,0=a,b", "1,1=c"},
       {"2x2", "cw 0=40", "cw 1=50", "0,0=a,b", "1,1=c"}},
      {"a column without a width line",
       "2,1\r\ncw 0,40\r\n",
       {"2x1", "cw 0=40", "cw 1=0"},
       {"2x1", "cw 0=40", "cw 1=64"}},
      {"TAB and 0x08 in a cell",
       "1,1\r\n0,0,a\tb\x08"
       "c\r\n",
       {"1x1", "cw 0=0",
        "0,0=a\tb\x08"
        "c"},
       {"1x1", "cw 0=64", "0,0=a\rb\nc"}},
      {"a cell outside the grid",
       "1,1\r\n0,5,x\r\n0,0,y\r\n",
       {"refused: 第2行的单元格不在表格的行列之内。"},
       {"1x1", "cw 0=64", "0,0=y"}},
      {"a line that is no item",
       "1,1\r\nnoise\r\n0,0,y\r\n",
       {"refused: 第2行不是“列,行,内容”。"},
       {"1x1", "cw 0=64", "0,0=y"}},
      {"a width of a column the grid lacks",
       "1,1\r\ncw 3,10\r\n",
       {"refused: 第2行的列宽写得不对。"},
       {"1x1", "cw 0=64"}},
      {"an empty line before the counts", "\r\n1,1\r\n", {"1x1", "cw 0=0"}, {"refused"}},
      {"more rows than the mapping grid takes", "1,10001\r\n", {"1x10001", "cw 0=0"}, {"refused"}},
      {"counts of zero", "0,3\r\n", {"refused: 第1行不是“列数,行数”，这不是表格内容文件。"}, {"refused"}},
      {"nothing", "", {"refused: 文件是空的，这不是表格内容文件。"}, {"refused"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridFile read;
    std::string error;
    std::vector<std::string> instruction;
    // ReadGridFile signals failure by its return value and gives the message in GBK, which is
    // converted so the cases can be written in UTF-8.
    if (ReadGridFile(c.text, &read, &error))
      instruction = Listing(read);
    else
      instruction = {"refused: " + GbkToUtf8(error)};
    EXPECT_EQ(instruction, c.instruction);
    GridText mapped;
    // A known 1x1 starting grid, whose single width is 64, lets a refused read be checked to leave
    // the target unchanged.
    mapped.Resize(1, 1);
    std::vector<std::string> mapping;
    try {
      ApplyGridFileText(c.text, "map.txt", &mapped);
      mapping = Listing(mapped);
    } catch (const EInOutError& e) {
      // The message ends with the name passed as the second argument.
      EXPECT_EQ(std::string(e.what()), "File contains no data or corrupt file map.txt");
      mapping = {"refused"};
      EXPECT_EQ(Listing(mapped), (std::vector<std::string>{"1x1", "cw 0=64"}));  // unchanged
    }
    EXPECT_EQ(mapping, c.mapping);
  }
}

TEST(GridFileRulesTest, EachTableWritesWhatItReadsBack) {
  GridFile g;
  g.Resize(2, 2, 0);
  g.widths = {40, 50};
  g.cells[0] = {"a,b", ""};
  g.cells[1] = {"", "c"};
  // Empty cells are not written, and the commas inside "a,b" stay as they are, because a reader
  // splits an item line only at its first two commas.
  EXPECT_EQ(WriteGridFile(g), "2,2\r\ncw 0,40\r\ncw 1,50\r\n0,0,a,b\r\n1,1,c\r\n");
  g.cells[1][1] = "line\r\nbreak";
  // GridFileText writes the cell's CR LF as TAB and 0x08. The mapping grid reads TAB back as CR
  // and 0x08 as LF, so the line break survives without ending the item line.
  EXPECT_EQ(GridFileText(g),
            "2,2\r\ncw 0,40\r\ncw 1,50\r\n0,0,a,b\r\n1,1,line\t\x08"
            "break\r\n");
  GridText back;
  ApplyGridFileText(GridFileText(g), "map.txt", &back);
  EXPECT_EQ(back.cells, g.cells);
}

}  // namespace
