// What lumarin-cli prints: control bytes, escape sequences and bytes that are
// not text are shown as \xnn -- in messages, answers, listings and file
// names -- while the files keep their bytes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/terminal_shell.h"
#include "cli_harness.h"
#include "core/clock.h"
#include "core/paths.h"
#include "core/text.h"
#include "data/main_data.h"
#include "features/batch_edit.h"
#include "support/file_database.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// A control byte, DEL, a non-GBK byte or a lead byte without a valid trail byte shows as \xnn.
// Lines keeps line breaks and tabs, turning \r\r into two newlines and \r\n into one. Field
// escapes those bytes as well.
TEST(TerminalText, ControlBytesAndInvalidSequencesAreShownVisibly) {
  struct Case {
    const char* name;
    std::string gbk;
    TerminalLayout layout;
    std::string shown;
  };
  const Case cases[] = {
      {"GBK text", Gbk("围城 7-5006-3772-1"), TerminalLayout::Lines, "围城 7-5006-3772-1"},
      {"a colour sequence", "\x1b[31mred\x1b[0m", TerminalLayout::Lines, "\\x1b[31mred\\x1b[0m"},
      {"a title-setting sequence", "\x1b]0;owned\x07", TerminalLayout::Field, "\\x1b]0;owned\\x07"},
      {"NUL, DEL and backspace", std::string("a\0b\x7f\b", 5), TerminalLayout::Lines, "a\\x00b\\x7f\\x08"},
      {"a message keeps its lines", "a\r\rb\r\nc\nd\te", TerminalLayout::Lines, "a\n\nb\nc\nd\te"},
      {"a field shows them", "a\rb\nc\td", TerminalLayout::Field, "a\\x0db\\x0ac\\x09d"},
      {"bytes that are no GBK", "\x80x\xff", TerminalLayout::Lines, "\\x80x\\xff"},
      {"a lead byte cut off at the end", Gbk("书") + "\x81", TerminalLayout::Lines, "书\\x81"},
      {"a lead byte before a control byte", "\x81\x1b", TerminalLayout::Lines, "\\x81\\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TerminalShell::ForTerminal(c.gbk, c.layout), c.shown);
  }
}

// A well-formed UTF-8 name becomes GBK. A stray byte or a cut UTF-8 sequence stays as \xnn, so two
// damaged names never print alike.
TEST(TerminalText, FileNamesKeepDamagedBytesDistinct) {
  EXPECT_EQ(PathText("/tmp/围城.iso"), Gbk("/tmp/围城.iso"));
  EXPECT_EQ(PathText("a\xff"
                     "b\xe5\x9b"),
            "a\\xffb\\xe5\\x9b");  // a stray byte, a cut character
  EXPECT_EQ(TerminalShell::ForTerminal(PathText("x\x1b[2Jy\xc0")), "x\\x1b[2Jy\\xc0");
}

class TerminalOutputTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string db = dir.File("lumdata.mdb");
  // A fixed clock gives rows written through TMainData a fixed timestamp.
  FixedClock clock{LocalDateTime{2026, 3, 4, 5, 6, 7}};
  CliResult Run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.end(), {"--db", db, "--error-log", dir.File("ErrorLog.txt")});
    return RunCliWith(args, input);
  }
};

TEST_F(TerminalOutputTest, ListingsAndAnswersShowEscapeSequencesFromTheData) {
  // The title holds a title-setting sequence, GBK text, a clear-screen sequence and a tab.
  const std::string title = "\x1b]0;x\x07" + Gbk("围城") + "\x1b[2J\tz";
  TMainData(db, clock).AppendRecordRow(title, "7-5006-3772-1", 1, "rec");
  CliResult list = Run({"buyer", "list"});
  // In the listing the title's tab shows as \x09, because tabs separate the columns there.
  EXPECT_EQ(list.out, "序号\t书名\tISBN\t复本\n1\t\\x1b]0;x\\x07围城\\x1b[2J\\x09z\t7-5006-3772-1\t1\n");
  CliResult scan = Run({"scan", "--mode", "reminder", "--convert", "none"}, "7-5006-3772-1\n\x1b[31m\n");
  // The scan answer keeps the title's tab. The second scanned line, itself an escape sequence, is
  // echoed escaped before the not-found answer.
  EXPECT_EQ(scan.out, "\\x1b]0;x\\x07围城\\x1b[2J\tz, 已有\n\\x1b[31m  没找到！\n");
  // The stored bytes are untouched.
  EXPECT_EQ(TMainData(db, clock).BuyerRows().at(0).title, title);
}

// The last accession range printed by batch-edit comes from the start number
// given: its escape bytes are shown, the file keeps them.
TEST_F(TerminalOutputTest, TheRenumberedRangeIsShownVisibly) {
  const std::string in = dir.File("in.iso"), out = dir.File("out.iso"), rules = dir.File("rules.txt");
  WriteFile(in, MakeRecord({{"001", "1"}, {"905", "  " + Sf('f', "2")}}) + "\r\n");
  InstructionTable table;
  table.rows = {{"905a", Gbk("增加"), "", "LIB"}};
  SaveInstructionTable(rules, table);
  // The start number carries escape bytes. The printed range must hold no raw ESC or BEL, while
  // the 905 $b written to the file keeps the raw bytes.
  const CliResult r = Run({"batch-edit", in, out, "--rules", rules, "--renumber", "\x1b]0;x\x07L\x1b[2J0001"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n\\x1b]0;x\\x07L\\x1b[2J0001-02\n"), std::string::npos) << r.out;
  EXPECT_NE(ReadFile(out).find(Sf('b', "\x1b]0;x\x07L\x1b[2J0001-02")), std::string::npos);
}

TEST_F(TerminalOutputTest, FileNamesInMessagesAndTheCommandLineAreShownVisibly) {
  // A directory name with ESC and 0xff makes the export fail. Neither this failure nor the usage
  // error for an option holding an escape may print a raw ESC.
  const std::string bad = dir.File("no\x1b[31m\xff/isbn.txt");
  TMainData(db, clock).AddToTally("7-5006-3772-1", 1);
  CliResult r = Run({"tally", "export", bad});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no\\x1b[31m\\xff/isbn.txt"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  r = Run({"tally", "--bogus\x1b[2J"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}

}  // namespace
