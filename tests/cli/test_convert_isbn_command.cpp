// lumarin-cli convert-isbn: the text panel of "对ISBN列格式进行转换".
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "core/common.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// Each test gets its own scratch folder with the input and output paths in it.
class ConvertIsbnCommandTest : public ::testing::Test {
 protected:
  // The lines are: an ISBN-10 followed by text, a hyphenated eight-digit number, an ISBN-10 whose
  // last digit does not check, and an empty line, all ending in CRLF.
  void SetUp() override { WriteFile(in, "7500637721 book A\r\n1234-5679\r\n7500637722 wrong\r\n\r\n"); }
  TempDir dir;
  std::string in = dir.File("in.txt"), out = dir.File("out.txt");
};

}  // namespace

// With no --form the output matches hyphen. The text after a number, the line that does not check,
// the empty line and the CRLF endings come out unchanged in every form. ean13 turns the ISBN into
// a 978 code and the eight-digit number into a 977 code.
TEST_F(ConvertIsbnCommandTest, EachFormWritesTheConvertedListAndReportsCompletion) {
  const struct {
    std::vector<std::string> extra;
    std::string want;
  } cases[] = {
      {{}, "7-5006-3772-1 book A\r\n1234-5679\r\n7500637722 wrong\r\n\r\n"},
      {{"--form", "hyphen"}, "7-5006-3772-1 book A\r\n1234-5679\r\n7500637722 wrong\r\n\r\n"},
      {{"--form", "plain"}, "7500637721 book A\r\n12345679\r\n7500637722 wrong\r\n\r\n"},
      {{"--form", "ean13"}, "9787500637721 book A\r\n9771234567003\r\n7500637722 wrong\r\n\r\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"convert-isbn", in, out};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    CliResult r = RunCliWith(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(out), c.want);
    EXPECT_EQ(r.out, "转换完成!\n");
    EXPECT_EQ(r.err, "");
  }
}

// A missing input file, a blank output name and an output equal to the input each exit 1 with the
// page's message on stderr and nothing on stdout. The output is never created and the input is
// left as it was.
TEST_F(ConvertIsbnCommandTest, RefusalsExitOneWithThePageMessage) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"convert-isbn", dir.File("missing.txt"), out}, "请指定原始ISBN文件。\n"},
      {{"convert-isbn", in, " "}, "请指定转换后的ISBN文件。\n"},
      {{"convert-isbn", in, in}, "转换后的ISBN文件不能与原始ISBN文件相同，请另选一个文件。\n"},
  };
  for (const auto& c : cases) {
    CliResult r = RunCliWith(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(FileExists(out));
  EXPECT_EQ(ReadFile(in), "7500637721 book A\r\n1234-5679\r\n7500637722 wrong\r\n\r\n");
}

// A missing output argument, an unknown form and an unknown option each exit 2, and no output file
// is made.
TEST_F(ConvertIsbnCommandTest, BadCommandLinesExitTwo) {
  for (std::vector<std::string> args : {std::vector<std::string>{"convert-isbn", in},
                                        std::vector<std::string>{"convert-isbn", in, out, "--form", "isbn13"},
                                        std::vector<std::string>{"convert-isbn", in, out, "--upper"}}) {
    CliResult r = RunCliWith(args);
    EXPECT_EQ(r.code, 2) << r.err;
  }
  EXPECT_FALSE(FileExists(out));
}

// --help exits 0, and its text names the --form option and the ean13 form.
TEST_F(ConvertIsbnCommandTest, HelpListsTheForms) {
  CliResult r = RunCliWith({"convert-isbn", "--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("--form"), std::string::npos);
  EXPECT_NE(r.out.find("ean13"), std::string::npos);
}
