// Every command that writes refuses an output that is an input, the
// database (or its journal files), the error log, a FIFO or a place where
// no file can be made, before anything is opened for writing; a failed write
// ends the command with the file, the reason and the whole records written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "cli_harness.h"
#include "core/common.h"
#include "sheet/workbook_files.h"
#include "support/file_size_limit.h"
#include "support/marc_builder.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

struct Fixture {
  TempDir dir;
  std::string db = dir.File("lumdata.mdb"), log = dir.File("ErrorLog.txt");
  std::string marc = dir.File("in.iso"), list = dir.File("in.txt"), rules = dir.File("rules.txt");
  std::string book = dir.File("book.xlsx"), other = dir.File("other.xlsx");

  Fixture() {
    std::string records;
    for (int i = 0; i < 30; ++i)
      records +=
          MakeBookRecord(std::to_string(i), "7-5006-" + std::to_string(3700 + i) + "-1", "书名", "作者") + "\r\n";
    WriteFile(marc, records);
    WriteFile(list, "7500637721\r\n7-5006-3772-1\r\n");
    WriteFile(rules,
              "4,2\r\n0,1,801\r\n1,1,\xd4\xf6\xbc\xd3\r\n3,1,\xa1\xf6"
              "aCN\r\n");
    FileWorkbookStore store;
    SheetGrid grid;
    grid.AppendRow({"ISBN", Gbk("书名")});
    grid.AppendRow({"7500637721", Gbk("书名")});
    SaveGridToNewWorkbook(store, grid, book);
    SaveGridToNewWorkbook(store, grid, other);
    // Table buyer and the tally hold rows, so that every export writes.
    EXPECT_EQ(Run({"import-buyer", marc, "--yes"}).code, 0);
    EXPECT_EQ(Run({"scan", "--mode", "continuous"}, "7500637721\n").code, 0);
    std::remove(log.c_str());
  }

  CliResult Run(std::vector<std::string> args, const std::string& input = "") const {
    args.insert(args.end(), {"--db", db, "--error-log", log});
    return RunCliWith(args, input);
  }

  // Each command that writes, with its output given.
  std::vector<std::vector<std::string>> Writers(const std::string& out) const {
    return {{"isbn-list", marc, out},
            {"check-marc", "--supplier", marc, "--buyer-db", "--common", out},
            {"check-marc", "--supplier", marc, "--buyer", marc, "--new", out},
            {"check-isbn", "--buyer", list, "--supplier", list, "--new", out},
            {"convert-isbn", list, out},
            {"dedup-marc", marc, out},
            {"dedup-isbn", list, out},
            {"extract", "--supplier", marc, "--isbns", list, "--out", out},
            {"export-isbn", out, "--marc", marc},
            {"tally", "export", out},
            {"tally", "export-text", out},
            {"batch-edit", marc, out, "--rules", rules},
            {"merge", out, marc, list},
            {"labels", marc, "--pdf", out},
            {"tally", "export-sheet", out},
            {"to-sheet", marc, out, "--field", "200a=书名"},
            {"from-sheet", book, out},
            {"convert-isbn-sheet", book, "--column", "1", "--out", out},
            {"check-sheet", "--buyer", book, "--supplier", other, "--pair", "ISBN=ISBN", "--result", out}};
  }
};

}  // namespace

TEST(OutputRuleCommands, EveryWriterRefusesTheDatabaseTheLogAFifoAndAMissingFolder) {
  Fixture f;
  ASSERT_EQ(mkfifo(f.dir.File("pipe").c_str(), 0644), 0);
  const std::string dbBytes = ReadFile(f.db);
  struct Case {
    std::string out;
    std::string message;
  };
  const Case cases[] = {
      {f.db, "不能是本系统的数据库文件"},
      {f.db + "-wal", "不能是本系统的数据库文件"},
      {f.log, "输出文件“" + f.log + "”不能是错误日志文件"},
      {f.dir.File("pipe"), "不是普通文件"},
      {f.dir.File("missing/out.txt"), "无法创建文件“" + f.dir.File("missing/out.txt") + "”：系统找不到指定的路径"},
  };
  for (const Case& c : cases) {
    for (const auto& args : f.Writers(c.out)) {
      SCOPED_TRACE(args[0] + " " + args[1] + " -> " + c.out);
      const CliResult r = f.Run(args);
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_EQ(ReadFile(f.db), dbBytes);
  EXPECT_FALSE(FileExists(f.log));
  struct stat st {};
  ASSERT_EQ(stat(f.dir.File("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(f.Run({"tally", "list"}).code, 0);
}

// The workbook jobs: an output that is the job's input, the database or the
// error log under another spelling or through a hard link is refused before
// anything is written, and the message names the file as the user gave it.
TEST(OutputRuleCommands, WorkbookJobsKnowTheirFilesByAnyName) {
  Fixture f;
  WriteFile(f.log, "entry\r\n");
  const std::string folder = f.dir.path();
  for (const char* name : {"in.iso", "book.xlsx", "lumdata.mdb", "ErrorLog.txt"})
    ASSERT_EQ(link((folder + "/" + name).c_str(), (folder + "/hard-" + std::string(name)).c_str()), 0) << name;
  const std::vector<std::string> before = FolderNames(folder);
  std::vector<std::pair<std::string, std::string>> bytes;
  for (const std::string& file : {f.marc, f.book, f.other, f.db, f.log}) bytes.emplace_back(file, ReadFile(file));
  // Each job with the names its output may not take: its input, the
  // database and the error log, spelt otherwise and through a hard link.
  const std::string db = "不能是本系统的数据库文件", log = "不能是错误日志文件";
  struct Case {
    std::function<std::vector<std::string>(const std::string&)> job;
    std::string input;  // the file name in the folder, or empty
    std::string inputText;
  };
  const Case cases[] = {
      {[&](const std::string& out) {
         return std::vector<std::string>{"to-sheet", f.marc, out, "--field", "200a=T"};
       },
       "in.iso", "不能是原始MARC文件"},
      {[&](const std::string& out) {
         return std::vector<std::string>{"from-sheet", f.book, out};
       },
       "book.xlsx", "不能是EXCEL文件本身"},
      {[&](const std::string& out) {
         return std::vector<std::string>{"convert-isbn-sheet", f.book, "--column", "1", "--out", out};
       },
       "book.xlsx", "不能是原EXCEL文件"},
      {[&](const std::string& out) {
         return std::vector<std::string>{"check-sheet", "--buyer",   f.book,     "--supplier", f.other,
                                         "--pair",      "ISBN=ISBN", "--result", out};
       },
       "book.xlsx", "不能保存到采购方或供应方的EXCEL文件"},
      {[&](const std::string& out) {
         return std::vector<std::string>{"tally", "export-sheet", out};
       },
       "", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> names = {{"lumdata.mdb", db}, {"ErrorLog.txt", log}};
    if (!c.input.empty()) names.emplace_back(c.input, c.inputText);
    for (const auto& [name, text] : names) {
      for (const std::string& out : {folder + "/./sub/../" + name, folder + "/hard-" + name}) {
        const std::vector<std::string> args = c.job(out);
        SCOPED_TRACE(args[0] + " -> " + out);
        const CliResult r = f.Run(args);
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.err.find("“" + out + "”" + text), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
      }
    }
  }
  EXPECT_EQ(FolderNames(folder), before);
  for (const auto& [file, content] : bytes) EXPECT_EQ(ReadFile(file), content) << file;
}

// Every input of every command, named by a FIFO or by /dev/zero: refused at
// once (exit 1, a message), nothing written, never waited on or read without
// end. Each run has a time limit, so that a command that hangs fails here.
TEST(OutputRuleCommands, EveryInputThatIsNoRegularFileIsRefusedWithoutWaiting) {
  Fixture f;
  const std::string fifo = f.dir.File("pipe"), out = f.dir.File("out"), emptyDb = f.dir.File("empty.mdb");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Reader {
    std::vector<std::string> args;  // "IN" stands for the input tried
    bool ownRule;                   // refused by the input rule's own message (no page text comes first)
    const std::string* db;
  };
  const std::vector<Reader> readers = {
      {{"isbn-list", "IN", out}, false, &f.db},
      {{"check-marc", "--supplier", "IN", "--buyer", f.marc, "--new", out}, false, &f.db},
      {{"check-marc", "--supplier", f.marc, "--buyer", "IN", "--new", out}, false, &f.db},
      {{"check-isbn", "--buyer", "IN", "--supplier", f.list, "--new", out}, false, &f.db},
      {{"check-isbn", "--buyer", f.list, "--supplier", "IN", "--new", out}, false, &f.db},
      {{"check-sheet", "--buyer", "IN", "--supplier", f.other, "--pair", "ISBN=ISBN"}, true, &f.db},
      {{"check-sheet", "--buyer", f.book, "--supplier", "IN", "--pair", "ISBN=ISBN"}, true, &f.db},
      {{"dedup-marc", "IN", out}, false, &f.db},
      {{"dedup-isbn", "IN", out}, false, &f.db},
      {{"import-buyer", "IN", "--yes"}, false, &f.db},
      {{"export-isbn", out, "--marc", "IN"}, true, &emptyDb},  // an empty table: the MARC file is read
      {{"extract", "--supplier", "IN", "--isbns", f.list, "--out", out}, false, &f.db},
      {{"extract", "--supplier", f.marc, "--isbns", "IN", "--out", out}, false, &f.db},
      {{"to-sheet", "IN", out, "--field", "200a=书名"}, false, &f.db},
      {{"to-sheet", f.marc, out, "--map", "IN"}, false, &f.db},
      {{"from-sheet", "IN", out}, true, &f.db},
      {{"from-sheet", "IN", out, "--field", "1=200a"}, false, &f.db},
      {{"batch-edit", "IN", out, "--rules", f.rules}, false, &f.db},
      {{"batch-edit", f.marc, out, "--rules", "IN"}, true, &f.db},
      {{"split", "IN", out, "--per", "1"}, false, &f.db},
      {{"merge", out, "IN"}, true, &f.db},
      {{"merge", out, f.marc, "IN"}, true, &f.db},
      {{"convert-isbn", "IN", out}, false, &f.db},
      {{"convert-isbn-sheet", "IN", "--column", "1", "--out", out}, true, &f.db},
      {{"show", "IN"}, false, &f.db},
      {{"labels", "IN", "--pdf", out}, true, &f.db},
      {{"verify", "IN"}, false, &f.db},
  };
  const std::vector<std::string> before = FolderNames(f.dir.path());
  for (const std::string& input : {fifo, std::string("/dev/zero")}) {
    for (const Reader& reader : readers) {
      std::vector<std::string> args = reader.args;
      std::replace(args.begin(), args.end(), std::string("IN"), input);
      args.insert(args.end(), {"--db", *reader.db, "--error-log", f.log});
      SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2] + " with " + input);
      bool timedOut = false;
      const CliResult r = RunCliWithin(60, args, &timedOut);
      ASSERT_FALSE(timedOut) << "the command waited on its input";
      EXPECT_EQ(r.code, 1) << r.out << r.err;
      EXPECT_FALSE(r.err.empty());
      if (reader.ownRule) EXPECT_NE(r.err.find("输入文件“" + input + "”不是普通文件"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      std::vector<std::string> now = FolderNames(f.dir.path());
      now.erase(std::remove(now.begin(), now.end(), "empty.mdb"), now.end());  // created by export-isbn's row
      EXPECT_EQ(now, before);
    }
  }
}

TEST(OutputRuleCommands, TheErrorLogMayNotBeAnInputOrAnOutput) {
  Fixture f;
  const std::string marcBytes = ReadFile(f.marc);
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"isbn-list", f.marc, f.dir.File("out.txt"), "--error-log", f.marc}, "不能是本次处理的输入或输出文件"},
      {{"import-buyer", f.marc, "--error-log", f.marc}, "不能是本次处理的输入或输出文件"},
      {{"dedup-marc", f.marc, f.dir.File("out.iso"), "--error-log", f.dir.File("out.iso")}, "不能是错误日志文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--db", f.db});
    const CliResult r = RunCliWith(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile(f.marc), marcBytes);
}

TEST(OutputRuleCommands, AFullDiskEndsTheJobWithTheFileTheReasonAndTheWholeRecords) {
  Fixture f;
  const std::string out = f.dir.File("out.iso");
  CliResult r;
  {
    FileSizeLimit limit(1000);
    r = f.Run({"dedup-marc", f.marc, out});
  }
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");  // no completion message
  int64_t records = 0;
  EXPECT_NE(r.err.find("无法写入文件“" + out + "”：文件大小超出限制"), std::string::npos) << r.err;
  const std::string written = ReadFile(out);
  size_t at = 0;
  for (; at < written.size(); ++records) {
    const size_t length = static_cast<size_t>(std::stoul(written.substr(at, 5)));
    at += length + 2;
  }
  EXPECT_EQ(at, written.size());
  EXPECT_GT(records, 0);
  EXPECT_NE(r.err.find("完整记录共" + std::to_string(records) + "条"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // one message, no warnings per record
}

TEST(OutputRuleCommands, ALogThatCannotBeWrittenIsSaidOnceOnStderr) {
  Fixture f;
  std::string bad = MakeRecord({{"010", "  " + Sf('a', "7-1")}});
  bad.replace(12, 5, "abcde");  // a base address that is not a number fails every look at the record
  WriteFile(f.marc, bad + "\r\n" + bad + "\r\n");
  const std::string log = f.dir.File("missing/ErrorLog.txt");
  const CliResult r = RunCliWith({"isbn-list", f.marc, f.dir.File("out.txt"), "--error-log", log});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string warning = "出错的记录未能写入错误日志：无法写入文件“" + log + "”";
  const size_t first = r.err.find(warning);
  EXPECT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(warning, first + 1), std::string::npos) << r.err;
}
