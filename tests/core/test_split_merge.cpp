// Splitting a record file into parts and merging files line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "core/common.h"
#include "features/split_merge.h"
#include "support/file_size_limit.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "support/test_seed.h"

using namespace lumarin;

namespace {

// Builds a minimal record holding only a 001 field set to n, so each record in a test file can be
// told apart by its number.
std::string Rec(int n) { return MakeRecord({{"001", std::to_string(n)}}); }

// Concatenates records from..to, both ends included, each followed by CR LF; for example
// Records(5, 7) gives three records. This is the byte form a split part is expected to hold.
std::string Records(int from, int to) {
  std::string out;
  for (int n = from; n <= to; ++n) out += Rec(n) + "\r\n";
  return out;
}

// Each test starts with its own temporary directory. Prepare writes an input of 1..records and
// fills in the input name, the shown count and the output name; tests then set the mode and the
// box text themselves.
class SplitTest : public ::testing::Test {
 protected:
  void Prepare(int records) {
    WriteFile(input, Records(1, records));
    settings.inputFile = input;
    // The shown count stands in for the page's count box, so RunSplit takes the record total from
    // here and does not count the file itself.
    settings.shownCount = records;
    settings.outputName = dir.File("out.iso");
  }
  TempDir dir;
  TestContext tc{dir.path()};
  std::string input = dir.File("in.iso");
  SplitSettings settings;
};

}  // namespace

// Only a lowercase ".iso" ending is replaced by the part number plus ".iso". Any other ending,
// including ".ISO", is kept and the number plus ".iso" is added after it, and a name with no
// ending simply gets the number plus ".iso".
TEST(SplitRulesTest, PartNames) {
  EXPECT_EQ(SplitPartName("/d/out.iso", 0), "/d/out0.iso");
  EXPECT_EQ(SplitPartName("/d/out.iso", 12), "/d/out12.iso");
  EXPECT_EQ(SplitPartName("/d/out.txt", 1), "/d/out.txt1.iso");
  EXPECT_EQ(SplitPartName("/d/out.ISO", 0), "/d/out.ISO0.iso");
  EXPECT_EQ(SplitPartName("/d/out", 0), "/d/out0.iso");
}

// Records are numbered from 1 and parts from 0. For RecordsPerFile with b=4 and 10 records, record
// 5 goes to part (5-1)/4 = 1. For NumberOfFiles with 3 files and 10 records, 10 = 3*3+1, so the
// first part takes the spare record and the sizes are 4, 3, 3.
TEST(SplitRulesTest, PartArithmeticAtTheBoundaries) {
  // Each case: mode, b, total, and the part of every record 1..total.
  struct {
    SplitMode mode;
    int64_t b, total;
    std::vector<int64_t> parts;
  } cases[] = {
      {SplitMode::RecordsPerFile, 4, 10, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2}},
      {SplitMode::RecordsPerFile, 9, 10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {SplitMode::RecordsPerFile, 1, 3, {0, 1, 2}},
      {SplitMode::NumberOfFiles, 3, 10, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2}},
      {SplitMode::NumberOfFiles, 9, 10, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {SplitMode::NumberOfFiles, 2, 3, {0, 0, 1}},
      {SplitMode::NumberOfFiles, 4, 7, {0, 0, 1, 1, 2, 2, 3}},
  };
  for (const auto& c : cases) {
    std::vector<int64_t> got;
    for (int64_t a = 1; a <= c.total; ++a) got.push_back(SplitPartOf(c.mode, c.b, c.total, a));
    EXPECT_EQ(got, c.parts) << static_cast<int>(c.mode) << " " << c.b << "/" << c.total;
    // The part count must equal the highest part any record reaches plus one, so no part is empty.
    // For NumberOfFiles 4 of 7, three parts of 2 and one of 1 give 4 parts.
    EXPECT_EQ(SplitPartCount(c.mode, c.b, c.total), c.parts.back() + 1);
  }
}

// 1000003 is chosen because it is not a multiple of any tested b. With b = total - 1 every part
// holds one record except one part with two, which checks the uneven case at scale.
TEST(SplitRulesTest, EvenSplitsDifferByAtMostOneRecordOnLargeCounts) {
  for (int64_t total : {int64_t{1000003}, int64_t{99999}}) {
    for (int64_t b : {int64_t{2}, int64_t{7}, int64_t{1000}, total - 1}) {
      std::vector<int64_t> sizes(b, 0);
      // at() throws if SplitPartOf ever returns a part at or beyond b, so an out-of-range part
      // fails the test instead of writing past the vector.
      for (int64_t a = 1; a <= total; ++a) ++sizes.at(SplitPartOf(SplitMode::NumberOfFiles, b, total, a));
      auto [low, high] = std::minmax_element(sizes.begin(), sizes.end());
      EXPECT_LE(*high - *low, 1) << total << "/" << b;
      // Every part getting at least one record means the NumberOfFiles arithmetic never leaves an
      // empty file, even with b close to the total.
      EXPECT_GE(*low, 1) << total << "/" << b;
    }
  }
}

TEST(SplitRulesTest, BoxValues) {
  EXPECT_EQ(SplitBoxValue("12"), 12);
  EXPECT_EQ(SplitBoxValue("-3"), -3);
  EXPECT_EQ(SplitBoxValue("1-2"), 1);  // not a number
  // An overlong run of digits must not wrap to a small or negative value that could pass the range
  // check; it has to land far above any valid count.
  EXPECT_GT(SplitBoxValue("99999999999999999999999"), 1000000000);
}

// Each case uses a fresh output directory, so parts left by an earlier case are not appended to.
TEST_F(SplitTest, BothModesWriteTheirParts) {
  struct {
    SplitMode mode;
    const char* box;
    std::vector<std::pair<int, int>> parts;  // first and last record of each part
  } cases[] = {
      {SplitMode::RecordsPerFile, "4", {{1, 4}, {5, 8}, {9, 10}}},
      {SplitMode::NumberOfFiles, "3", {{1, 4}, {5, 7}, {8, 10}}},
      {SplitMode::RecordsPerFile, "9", {{1, 9}, {10, 10}}},
      {SplitMode::NumberOfFiles, "9", {{1, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}}},
  };
  // These expected ranges match the part arithmetic above, for example NumberOfFiles "9" on 10
  // records puts records 1 and 2 in part 0 and one record in each later part.
  for (const auto& c : cases) {
    TempDir out;
    Prepare(10);
    settings.mode = c.mode;
    (c.mode == SplitMode::RecordsPerFile ? settings.perFileText : settings.filesText) = c.box;
    settings.outputName = out.File("out.iso");
    SplitReport report;
    ASSERT_EQ(RunSplit(tc.ctx, settings, &report), JobOutcome::Done) << tc.shell.LastText();
    // The part file names are built the way SplitPartName builds them, as out<k>.iso, and each
    // part must hold exactly its own range of records.
    for (size_t k = 0; k < c.parts.size(); ++k)
      EXPECT_EQ(ReadFile(out.File("out" + std::to_string(k) + ".iso")), Records(c.parts[k].first, c.parts[k].second))
          << c.box << " part " << k;
    // No part is written beyond the last expected one.
    EXPECT_FALSE(FileExists(out.File("out" + std::to_string(c.parts.size()) + ".iso")));
    EXPECT_EQ(report.parts, static_cast<int>(c.parts.size()));
  }
}

// With 10 records, RecordsPerFile accepts only 1..9 and NumberOfFiles accepts only 2..9. An empty
// box, a non-number or no mode at all is refused with the same message.
TEST_F(SplitTest, SplitNumbersOutOfRangeAreRefused) {
  Prepare(10);
  struct {
    SplitMode mode;
    const char* box;
  } cases[] = {
      {SplitMode::RecordsPerFile, "10"}, {SplitMode::RecordsPerFile, "11"},
      {SplitMode::RecordsPerFile, "0"},  {SplitMode::RecordsPerFile, "-2"},
      {SplitMode::RecordsPerFile, ""},   {SplitMode::NumberOfFiles, "1"},
      {SplitMode::NumberOfFiles, "10"},  {SplitMode::NumberOfFiles, "11"},
      {SplitMode::NumberOfFiles, "x"},   {SplitMode::None, "3"},
  };
  for (const auto& c : cases) {
    settings.mode = c.mode;
    // Both boxes get the same text, so the refusal cannot come from reading the wrong box.
    settings.perFileText = settings.filesText = c.box;
    SplitReport report;
    EXPECT_EQ(RunSplit(tc.ctx, settings, &report), JobOutcome::Refused) << c.box;
    EXPECT_EQ(tc.shell.LastText(), "请指定正确的分割数！") << c.box;
    // A refusal caused by the split number asks the page to put the focus back on the mode's box.
    EXPECT_TRUE(report.focusModeBox);
  }
  // No refused case creates even the first part.
  EXPECT_FALSE(FileExists(dir.File("out0.iso")));
}

// Refusals follow the page's order: a missing count is reported before a blank output name is
// looked at.
TEST_F(SplitTest, OtherInputChecksInPageOrder) {
  Prepare(10);
  settings.mode = SplitMode::RecordsPerFile;
  settings.perFileText = "4";
  // With no shown count and countInput left unset, the split has no total, and this is reported as
  // a missing input file.
  settings.shownCount.reset();
  EXPECT_EQ(RunSplit(tc.ctx, settings), JobOutcome::Refused);
  EXPECT_EQ(tc.shell.LastText(), "请指定需要分割的MARC文件");
  settings.shownCount = 10;
  // An output name that is only a blank counts as no name at all.
  settings.outputName = " ";
  EXPECT_EQ(RunSplit(tc.ctx, settings), JobOutcome::Refused);
  EXPECT_EQ(tc.shell.LastText(), "请指定分割后的存放文件名");
}

// The page's count box: emptied while no file is named; a file is counted
// once each time it is named, in the busy state.
TEST_F(SplitTest, TheCountBoxCountsEachNamedFileOnce) {
  // Renamed reports whether the name now given refers to an existing file. Blank names and missing
  // files give false.
  Prepare(5);
  SplitInputCount count;
  EXPECT_FALSE(count.Renamed("  "));
  EXPECT_FALSE(count.Renamed(dir.File("none.iso")));
  EXPECT_FALSE(count.Due(dir.File("none.iso")));
  EXPECT_TRUE(count.Renamed(input));
  EXPECT_TRUE(count.Due(input));
  // Counting runs inside one busy section and leaves it, so the depth returns to 0.
  EXPECT_EQ(count.Count(tc.ctx, input), 5);
  EXPECT_EQ(tc.shell.busyEntered, 1);
  EXPECT_EQ(tc.shell.busyDepth, 0);
  EXPECT_TRUE(count.Renamed(input));
  // Naming the same file again does not make it due, because the file was already counted.
  EXPECT_FALSE(count.Due(input));  // counted last
  // Cutting the last character names a file that does not exist. This clears what was counted, so
  // naming the input once more makes it due again.
  EXPECT_FALSE(count.Renamed(input.substr(0, input.size() - 1)));
  EXPECT_TRUE(count.Due(input));  // named again after no file
}

TEST_F(SplitTest, PartsAreAppendedToAndNeverLandOnTheInput) {
  // Three records at 2 per file give out0 (records 1 and 2) and out1 (record 3).
  Prepare(3);
  settings.mode = SplitMode::RecordsPerFile;
  settings.perFileText = "2";
  WriteFile(dir.File("out1.iso"), "unended");
  // Parts of that name exist: asked first, and No leaves them as they were.
  tc.shell.questionAnswers = {false, true, true};
  EXPECT_EQ(RunSplit(tc.ctx, settings), JobOutcome::Refused);
  ASSERT_EQ(tc.shell.questions.size(), 1u);
  EXPECT_EQ(GbkToUtf8(tc.shell.questions[0]),
            "分割后的文件“" + dir.File("out1.iso") + "”已经存在，分割出的记录将追加在它的末尾。\r\r是否继续分割？");
  EXPECT_FALSE(FileExists(dir.File("out0.iso")));
  EXPECT_EQ(ReadFile(dir.File("out1.iso")), "unended");
  EXPECT_EQ(tc.shell.busyDepth, 0);
  // The second run finds out1 and appends to it. By the third run both out0 and out1 exist, so its
  // question names out0 and counts 2 files.
  ASSERT_EQ(RunSplit(tc.ctx, settings), JobOutcome::Done);
  ASSERT_EQ(RunSplit(tc.ctx, settings), JobOutcome::Done);
  EXPECT_EQ(GbkToUtf8(tc.shell.questions[2]),
            "分割后的文件“" + dir.File("out0.iso") +
                "”等2个文件已经存在，分割出的记录将追加在它们的末尾。\r\r是否继续分割？");
  EXPECT_EQ(ReadFile(dir.File("out0.iso")), Records(1, 2) + Records(1, 2));
  // A part whose last line had no ending first gets CR LF, so the appended records begin on a line
  // of their own.
  EXPECT_EQ(ReadFile(dir.File("out1.iso")), "unended\r\n" + Records(3, 3) + Records(3, 3));

  // The input named as a part (here part 1 through a hard link) is refused
  // before any part is written.
  std::filesystem::create_hard_link(input, dir.File("new1.iso"));
  // Part 1 of "new.iso" is new1.iso, which is the same file as the input through the hard link.
  // The check has to compare files, not names.
  settings.outputName = dir.File("new.iso");
  EXPECT_EQ(RunSplit(tc.ctx, settings), JobOutcome::Refused);
  // The refusal message names the part that would have overwritten the input.
  EXPECT_NE(tc.shell.LastText().find("new1.iso"), std::string::npos);
  EXPECT_FALSE(FileExists(dir.File("new0.iso")));
  EXPECT_EQ(ReadFile(input), Records(1, 3));
}

// With no shown count but countInput set, RunSplit counts the input itself. 5 records in 2 files
// is 5 = 2*2+1, so part 0 gets 3 records and part 1 gets 2.
TEST_F(SplitTest, CountingItselfWhenNoCountIsShown) {
  Prepare(5);
  settings.shownCount.reset();
  settings.countInput = true;
  settings.mode = SplitMode::NumberOfFiles;
  settings.filesText = "2";
  ASSERT_EQ(RunSplit(tc.ctx, settings), JobOutcome::Done);
  EXPECT_EQ(ReadFile(dir.File("out0.iso")), Records(1, 3));
  EXPECT_EQ(ReadFile(dir.File("out1.iso")), Records(4, 5));
  // The split's own counting leaves the busy state balanced.
  EXPECT_EQ(tc.shell.busyDepth, 0);
}

TEST_F(SplitTest, AnyInputSplitsAsItsScanHandsTheRecordsOn) {
  LUMARIN_SEEDED_TEST_SEED(seed);
  std::mt19937 random(seed);
  // CR LF is listed three times so it is drawn most often. The three-byte string keeps its leading
  // NUL, which a plain literal would drop.
  const std::string separators[] = {"\r\n", "\r\n", "\r\n", "\n", "\r\n\r\n", std::string("\0\r\n", 3), ""};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Inputs the split copies as they stand (records, CR LF) and inputs it
    // must scan: other separators, NUL bytes in a record, damage, no line
    // end after the last record.
    const int records = 3 + static_cast<int>(random() % 40);
    std::string bytes;
    // Even rounds build clean input; odd rounds may add NULs, other separators and garbage.
    const bool plain = round % 2 == 0;
    for (int i = 0; i < records; ++i) {
      std::string record = MakeBookRecord(std::to_string(i), "7-5006-3772-1", "书名", "作者" + std::to_string(i));
      if (!plain && random() % 8 == 0) record[30 + random() % 20] = '\0';
      bytes += record;
      // The last record gets a separator only half the time, which covers inputs with no line end
      // after the last record.
      if (i + 1 < records || random() % 2) bytes += plain ? "\r\n" : separators[random() % 7];
    }
    if (!plain && random() % 3 == 0) bytes.insert(random() % bytes.size(), "garbage");
    WriteFile(input, bytes);
    // The records the scan hands on, each followed by CR LF.
    std::vector<std::string> texts;
    // The records ScanMarcFile hands on are the reference for what the split must write, whatever
    // damage the bytes hold.
    const int64_t total =
        ScanMarcFile(tc.ctx, input, [&](int64_t, const std::string& r, bool&) { texts.push_back(r); });
    // A split value must be at least 2 and below the total, so fewer than 3 scanned records leaves
    // no valid value.
    if (total < 3) continue;
    const SplitMode mode = random() % 2 ? SplitMode::RecordsPerFile : SplitMode::NumberOfFiles;
    // The value is drawn from 2..total-1, which both modes accept. It also guarantees at least 2
    // parts, so expected[1] below always exists.
    const int64_t value = 2 + static_cast<int64_t>(random() % (total - 2));
    // The parts directory is rebuilt each round so only the planted out1.iso is there before the
    // run.
    std::filesystem::remove_all(dir.File("parts"));
    std::filesystem::create_directory(dir.File("parts"));
    // A part there before, its last line unended (appended to, as asked).
    WriteFile(dir.File("parts/out1.iso"), "before");
    // Every existence question is answered Yes, so the split appends to the planted part.
    tc.shell.defaultQuestionAnswer = true;
    SplitSettings s;
    s.inputFile = input;
    s.countInput = true;
    s.mode = mode;
    (mode == SplitMode::RecordsPerFile ? s.perFileText : s.filesText) = std::to_string(value);
    s.outputName = dir.File("parts/out.iso");
    ASSERT_EQ(RunSplit(tc.ctx, s), JobOutcome::Done);
    std::vector<std::string> expected(static_cast<size_t>(SplitPartCount(mode, value, total)));
    // The planted part had no line end, so its expected content starts with "before" and the CR LF
    // added before appending.
    expected[1] = "before\r\n";
    for (int64_t a = 1; a <= total; ++a) expected[SplitPartOf(mode, value, total, a)] += texts[a - 1] + "\r\n";
    for (size_t k = 0; k < expected.size(); ++k)
      EXPECT_TRUE(ReadFile(dir.File("parts/out" + std::to_string(k) + ".iso")) == expected[k]) << "part " << k;
    EXPECT_FALSE(FileExists(dir.File("parts/out" + std::to_string(expected.size()) + ".iso")));
  }
}

namespace {

class MergeTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestContext tc{dir.path()};
  // The inputs and the output sit in the test's temporary directory. Tests write a, b and out as
  // they need them.
  std::string a = dir.File("a.iso"), b = dir.File("b.iso"), out = dir.File("out.iso");
};

}  // namespace

TEST_F(MergeTest, CopiesEveryLineWholeInListOrder) {
  // The length 19 keeps the embedded NUL and everything after it in the string.
  WriteFile(a, std::string("a1\r\na2 with \0 nul\r\n", 19));
  // This file mixes a lone CR, a lone LF, CR LF, an empty line and a last line with no ending.
  // Each ends up as a line closed by CR LF.
  WriteFile(b, "b1\rb2\nb3\r\n\r\nb5");
  // Unlike split parts, the merge output does not keep its old content.
  WriteFile(out, "old content");
  MergeSettings s{{b, a, b}, out};
  ASSERT_EQ(RunMerge(tc.ctx, s), JobOutcome::Done);
  const std::string bLines = "b1\r\nb2\r\nb3\r\n\r\nb5\r\n";
  EXPECT_EQ(ReadFile(out), bLines + std::string("a1\r\na2 with \0 nul\r\n", 19) + bLines);
  EXPECT_EQ(tc.shell.LastText(), "合并完成！");
  // The progress total is the sum of the input sizes in bytes: b is 14 bytes and is listed twice,
  // a is 19, giving 47.
  EXPECT_EQ(tc.shell.progressTotal, 2 * 14 + 19);
}

TEST_F(MergeTest, ACrLfCutByTheReadBufferIsOneLineEnd) {
  // A line of 2^20 - 1 bytes puts its CR at offset 2^20 - 1, the last byte of the first MiB, with
  // the LF right after it. The pair must still make one line end, not an empty extra line.
  const std::string line((1 << 20) - 1, 'x');
  WriteFile(a, line + "\r\n" + "y\r");
  MergeSettings s{{a}, out};
  ASSERT_EQ(RunMerge(tc.ctx, s), JobOutcome::Done);
  // The final lone CR also ends a line and is written as CR LF.
  EXPECT_EQ(ReadFile(out), line + "\r\ny\r\n");
}

namespace {

// The merge's result the plain way: split at CR LF, CR or LF, end each line
// with CR LF.
std::string PlainMerge(const std::vector<std::string>& files) {
  // Each file is handled on its own, so a line left open at the end of one file is never joined to
  // the next file.
  std::string out;
  for (const std::string& bytes : files) {
    std::string line;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != '\r' && bytes[i] != '\n') {
        line += bytes[i];
        continue;
      }
      // A CR followed by LF is consumed as one line end. A lone CR or a lone LF each ends a line.
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      out += line + "\r\n";
      line.clear();
    }
    // A trailing unended line gets CR LF. An empty remainder adds nothing, so a file that ends
    // with a line end gets no extra empty line.
    if (!line.empty()) out += line + "\r\n";
  }
  return out;
}

}  // namespace

TEST_F(MergeTest, LargeFilesWithMixedLineEndsMergeAsThePlainWay) {
  LUMARIN_SEEDED_TEST_SEED(seed);
  std::mt19937 random(seed);
  const char* const endings[] = {"\r\n", "\r", "\n", "\r\n", "\r\n"};
  std::vector<std::string> files(3);
  for (std::string& bytes : files) {
    // Lines from empty to longer than the copier's chunk, so that line ends
    // fall on every side of a chunk's edge.
    while (bytes.size() < (3u << 20)) {
      // About one line in eight is up to 1500 KiB long, longer than a MiB, so some lines span
      // whole chunks.
      const size_t length = random() % 8 == 0 ? random() % (1500u << 10) : random() % 2000;
      bytes.append(length, static_cast<char>('a' + random() % 26));
      if (random() % 50 == 0) bytes += '\0';
      bytes += endings[random() % 5];
    }
    // Half the files end without a line end, which checks that a file's last line is closed before
    // the next file begins.
    if (random() % 2) bytes += "no ending";
  }
  WriteFile(a, files[0]);
  WriteFile(b, files[1]);
  const std::string c = dir.File("c.iso");
  WriteFile(c, files[2]);
  // a is listed twice to check that a file already read can be read again later in the list.
  MergeSettings s{{a, b, c, a}, out};
  ASSERT_EQ(RunMerge(tc.ctx, s), JobOutcome::Done);
  EXPECT_TRUE(ReadFile(out) == PlainMerge({files[0], files[1], files[2], files[0]}));
}

TEST_F(MergeTest, ChecksAndFailuresLeaveTheOutputAlone) {
  WriteFile(a, "a\r\n");
  WriteFile(out, "keep");
  // The link points at a, so naming it as the output must be refused even though its name differs
  // from every listed name.
  std::filesystem::create_symlink(a, dir.File("link.iso"));
  struct {
    MergeSettings s;
    const char* message;
  } cases[] = {
      {{{}, out}, "请选择要合并的MARC文件"},
      {{{a}, "  "}, "请指定合并后的存放文件名"},
      {{{a, out}, out}, "合并后的MARC文件不能是要合并的文件之一，请另指定一个文件。"},
      {{{a}, dir.File("link.iso")}, "合并后的MARC文件不能是要合并的文件之一，请另指定一个文件。"},
  };
  for (const auto& c : cases) {
    // Each refusal leaves out holding "keep", which is checked once after the loop.
    EXPECT_EQ(RunMerge(tc.ctx, c.s), JobOutcome::Refused);
    EXPECT_EQ(tc.shell.LastText(), c.message);
  }
  const size_t shown = tc.shell.messages.size();
  // A missing list file is not a refusal: RunMerge throws EInOutError naming the file. The output
  // stays untouched, and no message box is shown.
  MergeSettings missing{{a, dir.File("missing.iso")}, out};
  try {
    RunMerge(tc.ctx, missing);
    ADD_FAILURE() << "a missing list file must fail";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.iso"), std::string::npos);
  }
  EXPECT_EQ(ReadFile(out), "keep");
  EXPECT_EQ(ReadFile(a), "a\r\n");
  EXPECT_EQ(tc.shell.messages.size(), shown);
  EXPECT_EQ(tc.shell.busyDepth, 0);
}

TEST_F(SplitTest, APartThatCannotBeMadeIsRefusedBeforeAnyIsWritten) {
  Prepare(4);
  settings.mode = SplitMode::RecordsPerFile;
  settings.perFileText = "2";
  // The folder does not exist, so creating out0.iso fails. This is reported as a refusal naming
  // that part before any part is written.
  settings.outputName = dir.File("no/such/folder/out.iso");
  EXPECT_EQ(RunSplit(tc.ctx, settings), JobOutcome::Refused);
  EXPECT_EQ(tc.shell.LastText(), "无法创建文件“" + dir.File("no/such/folder/out0.iso") + "”：系统找不到指定的路径");
  EXPECT_EQ(tc.shell.busyDepth, 0);
}

TEST_F(SplitTest, APartThatFailsHalfWayEndsTheSplitWithItsName) {
  std::string records;
  // Book records are large enough that 20 of them in part 0 go past the 4096-byte limit set below.
  for (int i = 0; i < 40; ++i) records += MakeBookRecord(std::to_string(i), "7-5006-3772-1", "书名", "作者") + "\r\n";
  WriteFile(input, records);
  settings.inputFile = input;
  settings.shownCount = 40;
  settings.outputName = dir.File("out.iso");
  settings.mode = SplitMode::RecordsPerFile;
  settings.perFileText = "20";
  try {
    // The limit is scoped to this block, so reading the part after the catch is not affected by
    // it.
    FileSizeLimit limit(4096);
    RunSplit(tc.ctx, settings);
    ADD_FAILURE() << "the split must fail";
  } catch (const EWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("out0.iso"), std::string::npos) << GbkToUtf8(e.what());
  }
  // The failure ends the run without a completion box, and it is not turned into a prompt for each
  // record.
  EXPECT_TRUE(tc.shell.messages.empty());      // no completion message
  EXPECT_TRUE(tc.shell.recordErrors.empty());  // not asked again for every record
  EXPECT_EQ(tc.shell.busyDepth, 0);
  EXPECT_FALSE(FileExists(dir.File("out1.iso")));
  // The part holds whole records only, the first ones of the input.
  const std::string part = ReadFile(dir.File("out0.iso"));
  EXPECT_GT(part.size(), 0u);
  EXPECT_EQ(part, records.substr(0, part.size()));
  // 0x1d is the MARC record terminator, so the part ends on a complete record followed by its CR
  // LF, with no partial record left behind.
  EXPECT_EQ(part.substr(part.size() - 3), "\x1d\r\n");
}
