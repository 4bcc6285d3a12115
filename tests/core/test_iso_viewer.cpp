// The viewer's record index: the record shown and the count are those of a
// full scan of the file, whatever the damage; the steps stop at both ends;
// a file changed while open is counted again.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/common.h"
#include "dup_test_data.h"
#include "support/record_files.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "support/test_seed.h"
#include "viewer/grid_rows.h"
#include "viewer/iso_viewer.h"

using namespace lumarin;

namespace {

// Every load goes through Loader, so shown holds the last record handed over and loads counts the
// hand-overs. t is built from dir, which is declared first.
class IsoViewerTest : public ::testing::Test {
 protected:
  // Loads into `shown`, counting the loads.
  RecordLoader Loader() {
    return [this](const std::string& r, TextEncoding) {
      shown = r;
      ++loads;
    };
  }
  // Runs one step on file and returns the position text as UTF-8; the step's boolean result is
  // dropped here.
  std::string Step(ViewerStep step) {
    viewer.Step(t.ctx, file, step, Loader());
    return GbkToUtf8(viewer.PositionText());
  }

  TempDir dir;
  TestContext t{dir.path()};
  std::string file = dir.File("in.iso");
  IsoFileViewer viewer;
  std::string shown;
  int loads = 0;
};

// The id and title carry n, so no two Book records are equal and a shown record tells its number.
std::string Book(int n) { return MakeBookRecord(std::to_string(n), "7-5006-3772-1", "书" + std::to_string(n), "著者"); }

}  // namespace

// There are four rounds of 60, 100, 140 and 180 generated records, and the odd rounds add trailing
// garbage. The viewer is opened again on each new content and must agree with RecordsOfFile on the
// count and on every record, record n being element n − 1.
TEST_F(IsoViewerTest, ShowsTheRecordAFullScanNumbersSoOnDamagedFiles) {
  LUMARIN_SEEDED_TEST_SEED(seed);
  DupDataGenerator g(seed);
  for (int round = 0; round < 4; ++round) {
    WriteFile(file, g.File(60 + round * 40) + (round % 2 ? "garbage at the end" : ""));
    std::vector<std::string> expected = RecordsOfFile(t.ctx, file);
    viewer.Open(t.ctx, file, Loader());
    ASSERT_EQ(viewer.count(), static_cast<int64_t>(expected.size()));
    for (int64_t n = 1; n <= viewer.count(); ++n) {
      ASSERT_TRUE(viewer.GoTo(t.ctx, n, Loader()));
      ASSERT_EQ(shown, expected[static_cast<size_t>(n - 1)]) << "record " << n;
    }
  }
}

TEST_F(IsoViewerTest, ADamagedFileIsShownAndItsDamageReportedOnceACleanOneSaysNothing) {
  // With garbage between two records both still count, and Open shows one warning that begins with
  // a damage count of 1.
  WriteFile(file, Book(1) + "\r\nGARBAGE-GARBAGE!\r\n" + Book(2) + "\r\n");
  viewer.Open(t.ctx, file, Loader());
  EXPECT_EQ(viewer.count(), 2);
  ASSERT_EQ(t.shell.messages.size(), 1u);
  EXPECT_EQ(t.shell.messages[0].style, MessageStyle::Warning);
  EXPECT_EQ(GbkToUtf8(t.shell.messages[0].text).rfind("文件中有1处损坏", 0), 0u) << GbkToUtf8(t.shell.messages[0].text);
  Step(ViewerStep::Next);  // steps read one record and report nothing again
  EXPECT_EQ(t.shell.messages.size(), 1u);
  // Reopening once the damage is gone adds no message.
  WriteFile(file, Book(1) + "\r\n" + Book(2) + "\r\n");
  viewer.Open(t.ctx, file, Loader());
  EXPECT_EQ(t.shell.messages.size(), 1u);
}

TEST_F(IsoViewerTest, StepsStayWithinTheFile) {
  WriteFile(file, Book(1) + "\r\n" + Book(2) + "\r\n" + Book(3) + "\r\n");
  // The position text is empty before any Open.
  EXPECT_EQ(viewer.PositionText(), "");
  viewer.Open(t.ctx, file, Loader());
  EXPECT_EQ(GbkToUtf8(viewer.PositionText()), "记录：1/3");
  EXPECT_EQ(shown, Book(1));
  struct {
    ViewerStep step;
    const char* position;
    int record;
  } steps[] = {
      {ViewerStep::Previous, "记录：1/3", 1}, {ViewerStep::Next, "记录：2/3", 2},  {ViewerStep::Next, "记录：3/3", 3},
      {ViewerStep::Next, "记录：3/3", 3},     {ViewerStep::First, "记录：1/3", 1}, {ViewerStep::Last, "记录：3/3", 3},
      {ViewerStep::Previous, "记录：2/3", 2},
  };
  // The steps stop at both ends: Previous on record 1 stays on 1, and Next on record 3 stays on 3.
  for (const auto& s : steps) {
    EXPECT_EQ(Step(s.step), s.position);
    EXPECT_EQ(shown, Book(s.record));
  }
  EXPECT_EQ(t.shell.busyDepth, 0);
  EXPECT_TRUE(t.shell.messages.empty());
}

// An empty file and a file with no record in it both show 1/0. There, Next and Last return false
// and load nothing.
TEST_F(IsoViewerTest, AFileWithoutRecordsShowsOneOfNoneAndTheButtonsDoNothing) {
  for (const std::string& content : {std::string(), std::string("\r\nnot a record file at all\r\n")}) {
    WriteFile(file, content);
    viewer.Open(t.ctx, file, Loader());
    EXPECT_EQ(GbkToUtf8(viewer.PositionText()), "记录：1/0");
    EXPECT_FALSE(viewer.Step(t.ctx, file, ViewerStep::Next, Loader()));
    EXPECT_FALSE(viewer.Step(t.ctx, file, ViewerStep::Last, Loader()));
    EXPECT_EQ(loads, 0);
  }
  // A path that names nothing counts as a file without records.
  viewer.Open(t.ctx, dir.File("missing.iso"), Loader());
  EXPECT_EQ(GbkToUtf8(viewer.PositionText()), "记录：1/0");
  EXPECT_EQ(loads, 0);
}

TEST_F(IsoViewerTest, APathFieldNamingNothingOrAnotherFile) {
  // The records are written back to back with no line breaks and still count as three.
  WriteFile(file, Book(1) + Book(2) + Book(3));
  viewer.Open(t.ctx, file, Loader());
  viewer.Step(t.ctx, file, ViewerStep::Next, Loader());
  // A path that names nothing: the buttons do nothing.
  EXPECT_FALSE(viewer.Step(t.ctx, dir.File("gone.iso"), ViewerStep::Next, Loader()));
  // A folder path likewise makes the step return false.
  EXPECT_FALSE(viewer.Step(t.ctx, dir.path(), ViewerStep::Next, Loader()));
  EXPECT_EQ(GbkToUtf8(viewer.PositionText()), "记录：2/3");
  // Another file typed into the path field: it is counted, and the step reads it.
  std::string other = dir.File("other.iso");
  WriteFile(other, Book(7) + Book(8) + Book(9) + Book(10) + Book(11));
  // From position 2, Next on another file recounts it at five records and lands on its third,
  // Book(9), with no message.
  EXPECT_TRUE(viewer.Step(t.ctx, other, ViewerStep::Next, Loader()));
  EXPECT_EQ(GbkToUtf8(viewer.PositionText()), "记录：3/5");
  EXPECT_EQ(shown, Book(9));
  EXPECT_TRUE(t.shell.messages.empty());
}

TEST_F(IsoViewerTest, AFileChangedWhileOpenIsCountedAgainAndSaysSo) {
  WriteFile(file, Book(1) + Book(2) + Book(3) + Book(4));
  viewer.Open(t.ctx, file, Loader());
  viewer.Step(t.ctx, file, ViewerStep::Last, Loader());
  // The file shrinks to two records and a cut third.
  std::string cut = Book(1) + Book(2) + Book(3).substr(0, 60);
  std::filesystem::resize_file(file, cut.size());
  // The step notices the shrink and recounts: two whole records plus the cut third make 3. The
  // expected 2/3 matches position 4 brought within the new count of 3 and then stepped back one.
  EXPECT_TRUE(viewer.Step(t.ctx, file, ViewerStep::Previous, Loader()));
  // The changed file is said first, then the damage the new count met.
  ASSERT_EQ(t.shell.messages.size(), 2u);
  EXPECT_EQ(GbkToUtf8(t.shell.messages[0].text), "文件打开后已被改动，已重新计数：共3条记录。");
  EXPECT_EQ(t.shell.messages[1].style, MessageStyle::Warning);
  EXPECT_EQ(GbkToUtf8(t.shell.messages[1].text).rfind("文件中有1处损坏", 0), 0u);
  EXPECT_EQ(GbkToUtf8(viewer.PositionText()), "记录：2/3");
  EXPECT_EQ(shown, Book(2));
  viewer.Step(t.ctx, file, ViewerStep::Last, Loader());
  std::string third = Book(3).substr(0, 60);
  EXPECT_EQ(shown, third + std::string(Book(3).size() - 60, ' '));  // as the reader hands on a cut record
  // Emptied: nothing to show, and the buttons then do nothing.
  std::filesystem::resize_file(file, 0);
  // The first step after emptying still returns true as it recounts to zero; the next one finds
  // nothing to do.
  EXPECT_TRUE(viewer.Step(t.ctx, file, ViewerStep::First, Loader()));
  EXPECT_EQ(GbkToUtf8(viewer.PositionText()), "记录：1/0");
  EXPECT_FALSE(viewer.Step(t.ctx, file, ViewerStep::First, Loader()));
}

// A loader that throws EConvertError sends the record, with number 2 and its text, to the shell's
// record errors and into ErrorLog.txt in the folder. The position still moves to 2/2, and the busy
// state is left.
TEST_F(IsoViewerTest, ARecordTheGridCannotLoadGoesToTheErrorPath) {
  WriteFile(file, Book(1) + Book(2));
  viewer.Open(t.ctx, file, Loader());
  viewer.Step(t.ctx, file, ViewerStep::Next,
              [](const std::string&, TextEncoding) { throw EConvertError("bad entry"); });
  ASSERT_EQ(t.shell.recordErrors.size(), 1u);
  EXPECT_EQ(t.shell.recordErrors[0].recordNo, 2);
  EXPECT_EQ(t.shell.recordErrors[0].recordText, Book(2));
  EXPECT_NE(ReadFile(dir.File("ErrorLog.txt")).find(Book(2)), std::string::npos);
  EXPECT_EQ(GbkToUtf8(viewer.PositionText()), "记录：2/2");
  EXPECT_EQ(t.shell.busyDepth, 0);
}

// The count at Open measures progress in bytes, so the total is the file size. Its final position
// is the end of the last record, two bytes short of the file's end because of the trailing CRLF.
// The busy state is entered once.
TEST_F(IsoViewerTest, TheCountingPassShowsProgressByBytesAndLeavesTheBusyState) {
  std::string content;
  for (int i = 1; i <= 2000; ++i) content += Book(i) + "\r\n";
  WriteFile(file, content);
  viewer.Open(t.ctx, file, Loader());
  EXPECT_EQ(viewer.count(), 2000);
  EXPECT_EQ(t.shell.progressTotal, static_cast<int64_t>(content.size()));
  EXPECT_EQ(t.shell.progressPosition, static_cast<int64_t>(content.size()) - 2);  // the last record's end
  EXPECT_FALSE(t.shell.progressVisible);
  EXPECT_EQ(t.shell.busyEntered, 1);
  EXPECT_EQ(t.shell.busyDepth, 0);
  // Reset brings the count back to 0 and empties the position text.
  viewer.Reset();
  EXPECT_EQ(viewer.count(), 0);
  EXPECT_EQ(viewer.PositionText(), "");
}

// The loader called during Open asks for a step, as a click handled during the count would. That
// step is refused and the position stays 1/2, while a step after Open goes through.
TEST_F(IsoViewerTest, AStepAskedForWhileTheViewerWorksIsRefused) {
  WriteFile(file, Book(1) + Book(2));
  bool nested = true;
  viewer.Open(t.ctx, file, [&](const std::string&, TextEncoding) {
    nested = viewer.Step(t.ctx, file, ViewerStep::Next, Loader());  // as a click handled during the count would
  });
  EXPECT_FALSE(nested);
  EXPECT_EQ(GbkToUtf8(viewer.PositionText()), "记录：1/2");
  EXPECT_TRUE(viewer.Step(t.ctx, file, ViewerStep::Next, Loader()));
  EXPECT_EQ(shown, Book(2));
}

// This test reads the shared real-data folder and is skipped when the folder is absent. For each
// file with a MARC-like extension, every record must match RecordsOfFile and yield at least one
// grid row. An EConvertError from LoadGridRows is swallowed so that rows already filled still
// count. At least eleven files must be found.
TEST_F(IsoViewerTest, RealFilesShowWhatAFullScanReadsAndTheirRowsLoad) {
  const std::filesystem::path real = std::filesystem::path(RealDataFile("")).parent_path();
  if (!std::filesystem::is_directory(real)) GTEST_SKIP() << "no shared real-data folder at " << real;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(real)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".mrc" && ext != ".marc" && ext != ".usmarc" && ext != ".dat" && ext != ".iso") continue;
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    ++files;
    std::vector<std::string> expected = RecordsOfFile(t.ctx, path);
    viewer.Open(t.ctx, path, Loader());
    ASSERT_EQ(viewer.count(), static_cast<int64_t>(expected.size()));
    for (int64_t n = 1; n <= viewer.count(); ++n) {
      viewer.GoTo(t.ctx, n, [&](const std::string& r, TextEncoding encoding) {
        ASSERT_EQ(r, expected[static_cast<size_t>(n - 1)]) << "record " << n;
        std::vector<GridRow> rows;
        try {
          LoadGridRows(r, &rows, encoding);
        } catch (const EConvertError&) {
        }
        ASSERT_FALSE(rows.empty());
      });
    }
  }
  EXPECT_GT(files, 10);
}

namespace {

// The rows of record n as the window shows them: every cell in UTF-8.
std::vector<std::string> ShownRows(Context& ctx, IsoFileViewer& viewer, int64_t n) {
  // Goes to record n and turns every row that has a tag, except 100, into
  // remark|tag|indicators|data. Each cell except the remark is made visible UTF-8 through the
  // row's own encoding.
  std::vector<std::string> shown;
  viewer.GoTo(ctx, n, [&](const std::string& record, TextEncoding encoding) {
    std::vector<GridRow> rows;
    LoadGridRows(record, &rows, encoding);
    for (const GridRow& row : rows)
      if (!row.tag.empty() && row.tag != "100")  // 100 $a/26-27 names the set itself
        shown.push_back(VisibleUtf8(row.remark) + "|" + VisibleUtf8(row.tag, row.encoding) + "|" +
                        VisibleUtf8(row.indicators, row.encoding) + "|" + VisibleUtf8(row.data, row.encoding));
  });
  return shown;
}

// Three generated records go into both files: as generated in the GBK file and as their UTF-8
// twins in the other. A fourth holds the same title in each file, and only the UTF-8 file gets a
// fifth. The rows of records 1 to 4 must match. The GBK file's encoding text names records 1 to 3
// as declaring an encoding that their content does not match.
TEST_F(IsoViewerTest, AUtf8FileAndItsGbkTwinShowTheSameRows) {
  BookGenerator books(5);
  std::string gbk, utf8;
  for (int n = 1; n <= 3; ++n) {
    const std::string record = books.Next(n);
    gbk += record + "\r\n";
    utf8 += Utf8Twin(record) + "\r\n";
  }
  // A character GBK lacks shows as it is.
  utf8 += Utf8Twin(MakeRecord({{"200", "1 " + Sf('a', Gbk("半田"))}})) + "\r\n";
  gbk += MakeRecord({{"200", "1 " + Sf('a', Gbk("半田"))}}) + "\r\n";
  const std::string gbkFile = dir.File("gbk.iso"), utf8File = dir.File("utf8.iso");
  WriteFile(gbkFile, gbk);
  WriteFile(utf8File, utf8 + MakeRecord({{"200", "1 " + Sf('a', "한국어 책")}}) + "\r\n");

  IsoFileViewer gbkViewer, utf8Viewer;
  gbkViewer.Open(t.ctx, gbkFile, Loader());
  utf8Viewer.Open(t.ctx, utf8File, Loader());
  EXPECT_EQ(GbkToUtf8(gbkViewer.EncodingText()), "GBK，CNMARC/UNIMARC；声明的编码与内容不符（第1、2、3条）");
  EXPECT_EQ(GbkToUtf8(utf8Viewer.EncodingText()), "UTF-8，CNMARC/UNIMARC");
  for (int64_t n = 1; n <= 4; ++n) {
    std::vector<std::string> a = ShownRows(t.ctx, gbkViewer, n), b = ShownRows(t.ctx, utf8Viewer, n);
    EXPECT_EQ(a, b) << "record " << n;
    EXPECT_FALSE(a.empty());
  }
  EXPECT_EQ(ShownRows(t.ctx, gbkViewer, 4), (std::vector<std::string>{"题名与责任者|200|1 |■a半田"}));
  EXPECT_EQ(ShownRows(t.ctx, utf8Viewer, 5), (std::vector<std::string>{"题名与责任者|200|1 |■a한국어 책"}));
}

// Each real file must show its known text in some record, searched from record 1 until it is
// found.
TEST_F(IsoViewerTest, RealFilesShowTheirTextRight) {
  LUMARIN_REQUIRE_REAL_DATA();
  const struct {
    std::string file;
    int64_t record;
    std::string text;
  } cases[] = {
      {"marc21_utf8_cjk_880_rlin.marc", 1, "四川　人民　出版社"},
      {"marc21_marc8_cjk_eacc.marc", 1, "金田一 京助 と アイヌ語"},
      {"unimarc_fr_serials_sciencespo_utf8.mrc", 1, "\xE2\x80\x8E"},  // U+200E kept as it is
      {"rusmarc_utf8_embedded461.mrc", 1, "Анализ причин"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    IsoFileViewer v;
    v.Open(t.ctx, RealDataFile(c.file), Loader());
    bool found = false;
    for (int64_t n = 1; n <= v.count() && !found; ++n) {
      for (const std::string& row : ShownRows(t.ctx, v, n)) {
        // No shown row may hold EF BF BD, the UTF-8 form of the replacement character U+FFFD.
        EXPECT_EQ(row.find("\xEF\xBF\xBD"), std::string::npos) << row;
        if (row.find(c.text) != std::string::npos) found = true;
      }
    }
    EXPECT_TRUE(found) << c.text;
  }
}

}  // namespace
