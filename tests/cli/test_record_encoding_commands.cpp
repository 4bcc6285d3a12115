// lumarin-cli merge, batch-edit and from-sheet keep each record's encoding,
// or write the one asked for.
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "core/common.h"
#include "core/text_encoding.h"
#include "features/batch_edit.h"
#include "sheet/workbook_files.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"
#include "support/yaz_marcdump.h"

using namespace lumarin;

namespace {

// Each test gets its own folder for inputs, output, error log and database; gbk and utf8 are two
// different books, one built in GBK and one turned into UTF-8, so merged output can be searched
// for each.
class RecordEncodingCommandsTest : public ::testing::Test {
 protected:
  // The log and database options go after the command's own arguments, which keeps every run's log
  // and database inside the test's folder.
  CliResult Run(std::vector<std::string> args) {
    args.insert(args.end(), {"--error-log", dir.File("ErrorLog.txt"), "--db", dir.File("lumdata.mdb")});
    return RunCliWith(args);
  }
  TempDir dir;
  std::string gbkFile = dir.File("g.iso"), utf8File = dir.File("u.iso"), out = dir.File("out.iso");
  std::string gbk = MakeBookRecord("1", "7500637721", "红楼梦", "曹雪芹");
  std::string utf8 = Utf8Twin(MakeBookRecord("2", "7020002207", "西游记", "吴承恩"));
};

}  // namespace

// Files of two encodings are refused until --to-encoding says what to do: with none the run ends
// with code 1 and writes no output; keep writes each record as read; UTF-8, given in upper case,
// converts the one GBK record and says how many were converted.
TEST_F(RecordEncodingCommandsTest, MergeOfTwoEncodingsNeedsToEncoding) {
  WriteFile(gbkFile, gbk + "\r\n");
  WriteFile(utf8File, utf8 + "\r\n");
  CliResult r = Run({"merge", out, gbkFile, utf8File});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "要合并的文件编码不同：\n“" + gbkFile + "”：GBK\n“" + utf8File +
                       "”：UTF-8\n\n请用 --to-encoding gbk、utf-8 或 keep 指定：都转换为GBK、都转换为UTF-8，"
                       "或按各自原来的编码写出。\n");
  EXPECT_FALSE(FileExists(out));

  r = Run({"merge", out, gbkFile, utf8File, "--to-encoding", "keep"});
  EXPECT_EQ(r.code, 0) << r.err;
  // With keep the output is the two inputs joined in argument order, byte for byte.
  EXPECT_EQ(ReadFile(out), gbk + "\r\n" + utf8 + "\r\n");

  r = Run({"merge", out, gbkFile, utf8File, "--to-encoding", "UTF-8"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "合并完成！\n\n其中1条记录已转换为UTF-8。\n");
  const std::string merged = ReadFile(out);
  EXPECT_NE(merged.find("红楼梦"), std::string::npos);
  EXPECT_NE(merged.find(utf8), std::string::npos);
  if (YazMarcdumpPresent()) EXPECT_EQ(ReadWithYaz(out).records, 2);

  // An unknown encoding name is a usage error, code 2, not the code 1 of a refused merge.
  EXPECT_EQ(Run({"merge", out, gbkFile, utf8File, "--to-encoding", "latin1"}).code, 2);
}

// The rule row is stored in GBK, yet the text it adds to field 300 must land in the UTF-8 record
// as UTF-8, with no GBK bytes of it anywhere.
TEST_F(RecordEncodingCommandsTest, BatchEditWritesTheAddedTextInTheRecordsEncoding) {
  WriteFile(utf8File, utf8 + "\r\n");
  InstructionTable table;
  table.rows = {{"300", Gbk("增加"), "", Gbk("■a精装本")}};
  SaveInstructionTable(dir.File("rules.txt"), table);
  CliResult r = Run({"batch-edit", utf8File, out, "--rules", dir.File("rules.txt"), "--renumber", "馆L0001"});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string written = ReadFile(out);
  EXPECT_NE(written.find(Sf('a', "精装本")), std::string::npos);
  EXPECT_NE(written.find(Sf('b', "馆L0001")), std::string::npos);
  EXPECT_EQ(written.find(Gbk("精装本")), std::string::npos);
}

TEST_F(RecordEncodingCommandsTest, FromSheetWritesGbkOrTheUtfEightAskedFor) {
  // A title with a character GBK lacks, as the workbook holds it.
  std::string title;
  TranscodeUtf8ToGbk("红楼梦𠀀", &title, TranscodeMode::FourByte);
  SheetGrid grid;
  grid.AppendRow({"ISBN", Gbk("书名")});
  grid.AppendRow({"7500637721", title});
  FileWorkbookStore store;
  SaveGridToNewWorkbook(store, grid, dir.File("books.xlsx"));

  CliResult r = Run({"from-sheet", dir.File("books.xlsx"), out, "--org", "某馆"});
  EXPECT_EQ(r.code, 1);
  // The failure names row 2 because row 1 of the grid is the header row.
  EXPECT_NE(r.err.find("无法写成GBK：1个字符GBK中没有（第2行）。\n\n没有写出MARC文件。"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(out));

  // With --to utf-8 the same sheet gives one record holding the title's full text and the --org
  // value in subfield b.
  r = Run({"from-sheet", dir.File("books.xlsx"), out, "--org", "某馆", "--to", "utf-8"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string written = ReadFile(out);
  EXPECT_NE(written.find(Sf('a', "红楼梦𠀀")), std::string::npos);
  EXPECT_NE(written.find(Sf('b', "某馆")), std::string::npos);
  EXPECT_NE(written.find("ekmy0chiy50      ea"), std::string::npos);
  if (YazMarcdumpPresent()) EXPECT_EQ(ReadWithYaz(out).records, 1);

  // As with merge, an unknown --to value is a usage error, code 2.
  EXPECT_EQ(Run({"from-sheet", dir.File("books.xlsx"), out, "--to", "latin1"}).code, 2);
}
