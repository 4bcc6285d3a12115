// The grid's save format: the mapping of "MARC转EXCEL" saved and loaded.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/text.h"
#include "features/grid_file.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// Rows 8 and the first header cell are what the failure test checks to see that a refused load
// left this grid as it was.
GridText MappingGrid() {
  GridText g;
  g.Resize(2, 8);
  g.widths = {113, 187};
  g.cells[0] = {Gbk("输出的MARC字段"), Gbk("对应的EXCEL表头名称")};
  return g;
}

// Saved text is a "columns,rows" line, a "cw column,width" line per column, then a
// "column,row,text" line per cell with text; rows 2 to 7 are empty and add nothing, so 1 + 2 + 4
// gives seven CRLF-ended lines.
TEST(GridFileTest, TheInitialMappingWithOneRowSavesAsSevenLines) {
  TempDir dir;
  GridText g = MappingGrid();
  g.cells[1] = {"010a", "ISBN"};
  SaveGridFile(dir.File("map.txt"), g);
  EXPECT_EQ(ReadFile(dir.File("map.txt")), "2,8\r\ncw 0,113\r\ncw 1,187\r\n0,0," + Gbk("输出的MARC字段") + "\r\n1,0," +
                                               Gbk("对应的EXCEL表头名称") + "\r\n0,1,010a\r\n1,1,ISBN\r\n");
}

TEST(GridFileTest, RoundTripKeepsEveryCellWidthAndLineBreak) {
  TempDir dir;
  GridText g = MappingGrid();
  g.Resize(2, 12);
  g.widths = {90, 200};
  g.cells[3] = {"200a", Gbk("书名")};
  // A CRLF and a comma inside one cell, next to an empty cell, must both come back unchanged after
  // the round trip.
  g.cells[11] = {"", "two\r\nlines, with a comma"};
  SaveGridFile(dir.File("map.txt"), g);
  GridText back;
  LoadGridFile(dir.File("map.txt"), &back);
  EXPECT_EQ(back.columns, 2);
  EXPECT_EQ(back.rows, 12);
  EXPECT_EQ(back.widths, g.widths);
  EXPECT_EQ(back.cells, g.cells);
}

// Only what fits the header's two columns and three rows applies: "cw 5,99" and cell 1,7 lie
// outside, "9,9" and "noise" change nothing, column 0 keeps 113, and row 2 keeps its cells because
// the text names none there.
TEST(GridFileTest, LoadingSetsOnlyTheNamedCellsInsideTheGrid) {
  GridText g = MappingGrid();
  g.cells[2] = {"200f", Gbk("作者")};
  ApplyGridFileText("2,3\r\ncw 1,150\r\ncw 5,99\r\n0,1,010a\r\n1,1,ISBN\r\n1,7,out of the grid\r\n9,9\r\nnoise\r\n",
                    "m", &g);
  EXPECT_EQ(g.rows, 3);
  EXPECT_EQ(g.widths, (std::vector<int>{113, 150}));
  EXPECT_EQ(g.cells[1], (std::vector<std::string>{"010a", "ISBN"}));
  EXPECT_EQ(g.cells[2], (std::vector<std::string>{"200f", Gbk("作者")}));
}

TEST(GridFileTest, CorruptAndMissingFilesAreRefusedAndLeaveTheGrid) {
  TempDir dir;
  const std::string path = dir.File("bad.txt");
  // Empty text, zero columns or rows, non-numbers, a header with no comma, 10001 rows, 65 columns
  // and an eleven-digit count are all refused with the same message.
  for (const char* text :
       {"", "0,8\r\n", "2,0\r\n", "x,y\r\n", "2\r\n", "2,10001\r\n", "65,2\r\n", "99999999999,2\r\n"}) {
    SCOPED_TRACE(text);
    WriteFile(path, text);
    GridText g = MappingGrid();
    try {
      LoadGridFile(path, &g);
      ADD_FAILURE() << "loaded";
    } catch (const EInOutError& e) {
      EXPECT_EQ(std::string(e.what()), "File contains no data or corrupt file " + path);
    }
    EXPECT_EQ(g.rows, 8);
    EXPECT_EQ(g.cells[0][0], Gbk("输出的MARC字段"));
  }
  GridText g = MappingGrid();
  for (const std::string& missing : {dir.File("none.txt"), dir.path()}) {
    try {
      LoadGridFile(missing, &g);
      ADD_FAILURE() << "loaded";
    } catch (const EInOutError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing);
    }
  }
  try {
    SaveGridFile(dir.File("no/such/folder/map.txt"), g);
    ADD_FAILURE() << "saved";
  } catch (const EInOutError& e) {
    // Only the start of the message is checked, so more text may follow the path.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot Create " + dir.File("no/such/folder/map.txt"), 0), 0u);
  }
}

}  // namespace
