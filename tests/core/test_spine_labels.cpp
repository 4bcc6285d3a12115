// The label table of "书标打印": rows per record and per copy, renumbering,
// the sort rule and the sheet geometry.
#include <gtest/gtest.h>

#include "core/common.h"
#include "features/spine_labels.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

std::string Book(const std::string& f, const std::string& b = "L0001-3") {
  // The holding carries the accession number in $b, the call-number parts in $d, $e and $v, and a
  // copy count in $f only when f is non-empty.
  std::string holding = "  " + Sf('b', b) + Sf('d', "I247.5") + Sf('e', "Z3") + Sf('v', "1");
  if (!f.empty()) holding += Sf('f', f);
  return MakeRecord(
      {{"010", "  " + Sf('a', "7-5006-3772-1")}, {"200", "1 " + Sf('a', "T") + Sf('f', "A")}, {"905", holding}});
}

std::vector<std::string> B905(const std::vector<LabelRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.b905);
  return out;
}

}  // namespace

TEST(SpineLabelsTest, RowsPerRecordAndPerCopy) {
  struct {
    const char* name;
    std::string record;
    bool perCopy, split;
    std::vector<std::string> b905;
  } cases[] = {
      {"905f 3, one row per copy", Book("3"), true, false, {"L0001-3", "L0001-3", "L0001-3"}},
      {"905f 3, split", Book("3"), true, true, {"L0001", "L0002", "L0003"}},
      {"905f 3 without per-copy rows", Book("3"), false, false, {"L0001-3"}},
      {"905f 0", Book("0"), true, true, {"L0001-3"}},
      {"905f empty", Book(""), true, true, {"L0001-3"}},
      {"905f not a number", Book("x"), true, true, {"L0001-3"}},
      {"905f far too large", Book("99999999"), true, false, {"L0001-3"}},
      {"nothing to print, even with 905b",
       MakeRecord({{"905", "  " + Sf('b', "L0001") + Sf('f', "2")}}),
       true,
       false,
       {}},
      {"no 905 but a title", MakeRecord({{"200", "1 " + Sf('a', "T")}}), true, true, {""}},
  };
  for (const auto& c : cases) {
    LabelLoadSettings s;
    s.perCopy = c.perCopy;
    s.split = c.split;
    EXPECT_EQ(B905(LabelRowsOf(c.record, s, nullptr)), c.b905) << c.name;
  }
  LabelLoadSettings s;
  std::vector<LabelRow> rows = LabelRowsOf(Book("1"), s, nullptr);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].bookname, "T");
  EXPECT_EQ(rows[0].author, "A");
  EXPECT_EQ(rows[0].isbn, "7-5006-3772-1");
  // The printed lines are 905 $d, $e and $v in that order.
  EXPECT_EQ(LabelLines(rows[0]), (std::vector<std::string>{"I247.5", "Z3", "1"}));
}

TEST(SpineLabelsTest, LoadRenumbersAndReportsInTheStatus) {
  TempDir dir;
  TestContext tc(dir.path());
  // Three records with counts 2, 1 and 1; renumbering from L0001 gives the first record the range
  // "L0001-02", the next ones L0003 and L0004, and startNumber is left at the last number used.
  WriteFile(dir.File("in.iso"), Book("2") + "\r\n" + Book("1") + "\r\n" + Book("1") + "\r\n");
  LabelLoadSettings s;
  s.marcFile = dir.File("in.iso");
  s.renumber = true;
  s.startNumber = "L0001";
  std::vector<LabelRow> rows;
  LabelLoadReport report;
  ASSERT_EQ(LoadLabels(tc.ctx, s, &rows, &report), JobOutcome::Done);
  EXPECT_EQ(B905(rows), (std::vector<std::string>{"L0001-02", "L0003", "L0004"}));
  EXPECT_EQ(s.startNumber, "L0004");
  EXPECT_EQ(GbkToUtf8(report.status), "源文件共 3 条记录，共导入 3 条");
  EXPECT_EQ(tc.shell.busyDepth, 0);
}

TEST(SpineLabelsTest, LoadRefusesAnEmptyFileAndAMissingStartNumber) {
  TempDir dir;
  TestContext tc(dir.path());
  WriteFile(dir.File("empty.iso"), "");
  WriteFile(dir.File("in.iso"), Book("1"));
  // One row is preloaded so the test can show a refused load leaves rows untouched.
  std::vector<LabelRow> rows = {LabelRow{}};
  LabelLoadSettings s;
  s.marcFile = dir.File("empty.iso");
  LabelLoadReport report;
  report.status = "old";
  EXPECT_EQ(LoadLabels(tc.ctx, s, &rows, &report), JobOutcome::Refused);
  EXPECT_EQ(tc.shell.LastText(), "原始MARC文件为空！");
  // A refusal on an empty file also clears the old status text.
  EXPECT_EQ(report.status, "");
  s.marcFile = dir.File("in.iso");
  s.renumber = true;
  // Renumbering with no start number is refused and asks the page to focus that field.
  EXPECT_EQ(LoadLabels(tc.ctx, s, &rows, &report), JobOutcome::Refused);
  EXPECT_EQ(tc.shell.LastText(), "请输入起始登录号！");
  EXPECT_TRUE(report.focusStartNumber);
  EXPECT_EQ(rows.size(), 1u);  // nothing loaded
}

TEST(SpineLabelsTest, SortDirectionAlternatesWithEveryClick) {
  const int author = static_cast<int>(LabelColumn::Author), isbn = static_cast<int>(LabelColumn::Isbn);
  LabelSort sort;
  // The direction flips with every click whatever the column, so clicking another column after an
  // ascending sort gives descending; only the sorted column's caption gets ▲ or ▼.
  sort = NextLabelSort(sort, author);
  EXPECT_TRUE(sort.ascending);
  EXPECT_EQ(GbkToUtf8(LabelColumnCaption(author, sort)), "▲作者");
  sort = NextLabelSort(sort, author);
  EXPECT_FALSE(sort.ascending);
  EXPECT_EQ(GbkToUtf8(LabelColumnCaption(author, sort)), "▼作者");
  sort = NextLabelSort(sort, isbn);
  EXPECT_TRUE(sort.ascending);
  EXPECT_EQ(sort.column, isbn);
  EXPECT_EQ(GbkToUtf8(LabelColumnCaption(author, sort)), "作者");
  sort = NextLabelSort(sort, author);  // after an ascending sort on another column: descending
  EXPECT_FALSE(sort.ascending);

  std::vector<LabelRow> rows(3);
  rows[0].author = "b";
  rows[1].author = "a";
  rows[2].author = "b";
  rows[0].isbn = "1";
  rows[2].isbn = "2";
  SortLabels(rows, {author, true});
  // The sort is stable: the two "b" rows keep their order, isbn "1" before "2", giving "a12".
  EXPECT_EQ(rows[0].author + rows[1].isbn + rows[2].isbn, "a12");  // stable among equals
  SortLabels(rows, {author, false});
  EXPECT_EQ(rows[0].author + rows[2].author, "ba");
}

TEST(SpineLabelsTest, TwentyFourLabelsFillASheetThreeAcrossEightDown) {
  // Labels fill a page three across, row by row: index 4 is column 1 of row 1, index 23 is column
  // 2 of row 7, and index 24 opens page 1.
  EXPECT_EQ(LabelSheet::RowsPerPage(), 8);
  EXPECT_EQ(LabelSheet::LabelsPerPage(), 24);
  LabelPlacement first = PlaceLabel(0), fifth = PlaceLabel(4), last = PlaceLabel(23), next = PlaceLabel(24);
  EXPECT_EQ(first.page, 0);
  EXPECT_DOUBLE_EQ(first.lines[0].left, 10.319);
  EXPECT_DOUBLE_EQ(first.lines[0].top, 8.731);
  EXPECT_DOUBLE_EQ(first.lines[1].width, 34.66);
  EXPECT_DOUBLE_EQ(first.lines[2].top, 23.019);
  EXPECT_EQ(fifth.column, 1);
  EXPECT_EQ(fifth.row, 1);
  EXPECT_DOUBLE_EQ(fifth.label.left, 54.0);
  EXPECT_DOUBLE_EQ(fifth.label.top, 33.073);
  // Line positions are the label position plus a fixed offset, here 54.0 plus 10.319.
  EXPECT_DOUBLE_EQ(fifth.lines[0].left, 54.0 + 10.319);
  EXPECT_EQ(last.page, 0);
  EXPECT_EQ(last.column, 2);
  EXPECT_EQ(last.row, 7);
  EXPECT_LE(last.label.top + last.label.height, LabelSheet::kHeight - LabelSheet::kBottomMargin);
  EXPECT_EQ(next.page, 1);
  EXPECT_EQ(next.row, 0);
  EXPECT_EQ(next.column, 0);
}

// A UTF-8 file and its GBK twin give the same labels; what GBK lacks is kept.
TEST(SpineLabelsTest, LabelsShowEachRecordsTextFromItsOwnEncoding) {
  TempDir dir;
  TestContext tc(dir.path());
  BookGenerator books(13);
  std::string gbk, utf8;
  for (int n = 1; n <= 3; ++n) {
    const std::string record = books.Next(n);
    gbk += record + "\r\n";
    utf8 += Utf8Twin(record) + "\r\n";
  }
  // A record with an empty title but a 905 still gives a row, and the Korean title is stored as
  // UTF-8 without a twin, so the UTF-8 file yields five rows against three.
  utf8 += Utf8Twin(MakeRecord({{"200", "1 " + Sf('a', "")}, {"905", "  " + Sf('d', "K")}})) + "\r\n";
  utf8 += MakeRecord({{"200", "1 " + Sf('a', "한국어 사전")}, {"905", "  " + Sf('d', "H")}}) + "\r\n";
  WriteFile(dir.File("gbk.iso"), gbk);
  WriteFile(dir.File("utf8.iso"), utf8);
  auto load = [&](const std::string& file) {
    LabelLoadSettings s;
    s.marcFile = file;
    std::vector<LabelRow> rows;
    EXPECT_EQ(LoadLabels(tc.ctx, s, &rows), JobOutcome::Done);
    return rows;
  };
  const std::vector<LabelRow> a = load(dir.File("gbk.iso")), b = load(dir.File("utf8.iso"));
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 5u);
  for (size_t i = 0; i < a.size(); ++i) {
    // The first three rows must agree field by field between the GBK file and its UTF-8 twin.
    EXPECT_EQ(a[i].bookname, b[i].bookname);
    EXPECT_EQ(a[i].author, b[i].author);
    EXPECT_EQ(a[i].e905, b[i].e905);
  }
  // Converting the stored title back to UTF-8 gives the Korean text again.
  EXPECT_EQ(GbkToUtf8(b[4].bookname), "한국어 사전");
}
