// Supplier records by ISBN: the indexed engine against the plain nested
// reading (the list re-read per record, the supplier file re-read per line).
#include <gtest/gtest.h>

#include <random>

#include "core/common.h"
#include "core/isbn_key.h"
#include "features/supplier_extract.h"
#include "isbn_forms.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "support/test_seed.h"

using namespace lumarin;

namespace {

// The plain reading, step by step. With anyForm a line and a 010a agree when
// they have the same ISBN key; without a key nothing agrees.
void NestedExtract(Context& ctx, const SupplierExtractSettings& s) {
  // The key is the record's 010 $a. A record without it gives whatever GetValue returns for a
  // missing subfield, which is then compared like any other value.
  auto key = [](const std::string& record) { return TMarcRecord(record).GetValue("010a"); };
  auto agree = [&](const std::string& line, const std::string& a) {
    // Without anyForm only identical strings agree, so "7500637721" and "7-5006-3772-1" do not.
    if (!s.anyForm) return line == a;
    const std::string k = IsbnMatchKey(line).Key;
    // An empty key never agrees, even with another empty key. Lines and records without a
    // recognisable ISBN therefore match nothing.
    return !k.empty() && k == IsbnMatchKey(a).Key;
  };
  // Order 0 follows the supplier file: each record is written at most once, as soon as any list
  // line agrees, and the list is re-read for every record.
  if (s.order == 0) {
    ScanMarcFile(ctx, s.supplierFile, [&](int64_t, const std::string& record, bool&) {
      std::string k = key(record);
      LineReader list(s.isbnFile);
      std::string line;
      while (list.Next(&line)) {
        if (agree(line, k)) {
          AppendLine(s.outputFile, record);
          break;
        }
      }
    });
    return;
  }
  // Any other order follows the list: for each line the supplier file is scanned again, and only
  // the first agreeing record is written. Setting goOn to false stops that scan, so a line listed
  // twice writes its record twice.
  for (const std::string& line : ReadAllLines(s.isbnFile)) {
    ScanMarcFile(ctx, s.supplierFile, [&](int64_t, const std::string& record, bool& goOn) {
      if (agree(line, key(record))) {
        AppendLine(s.outputFile, record);
        goOn = false;
      }
    });
  }
}

// An empty tenField leaves out the 010 field entirely. Otherwise tenField is used as the field's
// whole content, indicators included.
std::string Book(const std::string& id, const std::string& tenField) {
  std::vector<TestField> fields = {{"001", id}};
  if (!tenField.empty()) fields.push_back({"010", tenField});
  fields.push_back({"200", "1 " + Sf('a', Gbk("书") + id)});
  return MakeRecord(fields);
}

struct Outcome {
  std::string output, log;
  std::vector<int64_t> asked;
};

// Each run gets a fresh directory and context, so the fast and plain runs start from identical
// files. The answers feed the record-error prompts in order.
Outcome RunOne(bool nested, const std::string& supplier, const std::string& list, const std::string& oldOutput,
               int order, const std::deque<bool>& answers, bool anyForm = false) {
  TempDir dir;
  TestContext tc(dir.path());
  tc.shell.recordErrorAnswers = answers;
  SupplierExtractSettings s{dir.File("supplier.iso"), dir.File("list.txt"), order, dir.File("out.iso")};
  s.anyForm = anyForm;
  WriteFile(s.supplierFile, supplier);
  WriteFile(s.isbnFile, list);
  // An empty oldOutput means no output file exists beforehand. Otherwise the run appends to it.
  if (!oldOutput.empty()) WriteFile(s.outputFile, oldOutput);
  if (nested)
    NestedExtract(tc.ctx, s);
  else
    EXPECT_EQ(RunSupplierExtract(tc.ctx, s), JobOutcome::Done);
  // The temporary path is replaced by "<dir>" in the error log, so logs from runs in different
  // directories can be compared.
  Outcome r{ReadFile(s.outputFile), ReplaceAll(ReadFile(tc.ctx.errorLogPath), dir.path(), "<dir>"), {}};
  for (const auto& e : tc.shell.recordErrors) r.asked.push_back(e.recordNo);
  return r;
}

}  // namespace

namespace {

struct GeneratedCase {
  std::string supplier, list, oldOutput;
  std::deque<bool> answers;
};

// A small supplier file (records without 010 or 010 $a, damaged ones) and a
// list (empty lines, lines with a count, lines that match nothing), the
// codes drawn from `keys`; `lineKeys` of them (the first ones) go into the list.
GeneratedCase Generate(std::mt19937& rng, const std::vector<std::string>& keys, size_t lineKeys) {
  // Records with 010 $a drawn from all of keys may carry codes the list never holds. The default
  // case draws only from the first lineKeys, so matches are frequent.
  GeneratedCase c;
  int records = 1 + static_cast<int>(rng() % 12);
  for (int i = 0; i < records; ++i) {
    std::string id = std::to_string(i);
    std::string rec;
    switch (rng() % 6) {
      case 0:
        rec = Book(id, "");
        break;  // no 010
      case 1:
        rec = Book(id, "  " + Sf('d', "CNY1"));
        break;  // 010 without $a
      case 2:
        rec = Book(id, "  " + Sf('a', keys[rng() % keys.size()]) + Sf('d', "CNY9"));
        break;
      case 3:
        rec = Book(id, "  " + Sf('a', keys[rng() % keys.size()]));
        // Offsets 12..16 are the MARC leader's base address. Writing "x0000" there makes the
        // record damaged, so the scan reports it and the record-error answers come into play.
        rec.replace(12, 5, "x0000");
        break;
      default:
        rec = Book(id, "  " + Sf('a', keys[rng() % lineKeys]));
        break;
    }
    // Two records in three are followed by CR LF, so adjacent records without a separator are
    // covered as well.
    c.supplier += rec + (rng() % 3 ? "\r\n" : "");
  }
  int lines = static_cast<int>(rng() % 7);
  for (int i = 0; i < lines; ++i) {
    switch (rng() % 5) {
      case 0:
        c.list += "\r\n";
        break;  // empty line
      case 1:
        c.list += keys[rng() % lineKeys] + "  2\r\n";
        break;  // exported with a count
      case 2:
        c.list += "9999999999\r\n";
        break;  // no match
      default:
        c.list += keys[rng() % lineKeys] + "\r\n";
        break;
    }
  }
  c.oldOutput = rng() % 3 == 0 ? "old record without line end" : "";
  // 40 answers is more than the at most 12 records can use. About two answers in three are Yes.
  for (int i = 0; i < 40; ++i) c.answers.push_back(rng() % 3 != 0);
  return c;
}

void ExpectLikeTheNestedReading(std::mt19937& rng, const std::vector<std::string>& keys, size_t lineKeys,
                                bool anyForm) {
  // Both orders run on the same generated case. Output, the prompted record numbers and the log
  // must all agree, and ASSERT stops at the first difference so it is reported once.
  for (int round = 0; round < 120; ++round) {
    GeneratedCase c = Generate(rng, keys, lineKeys);
    for (int order : {0, 1}) {
      Outcome fast = RunOne(false, c.supplier, c.list, c.oldOutput, order, c.answers, anyForm);
      Outcome plain = RunOne(true, c.supplier, c.list, c.oldOutput, order, c.answers, anyForm);
      ASSERT_EQ(fast.output, plain.output) << "round " << round << " order " << order;
      ASSERT_EQ(fast.asked, plain.asked) << "round " << round << " order " << order;
      ASSERT_EQ(fast.log, plain.log) << "round " << round << " order " << order;
    }
  }
}

}  // namespace

TEST(SupplierExtract, MatchesTheNestedReadingOnGeneratedData) {
  LUMARIN_SEEDED_TEST_SEED(seed);
  std::mt19937 rng(seed);
  // The first two codes are one ISBN in two forms, as are the next two. Without anyForm they must
  // not match each other. The empty code, at index 4, is beyond lineKeys and so reaches supplier
  // records only.
  ExpectLikeTheNestedReading(rng, {"7-5006-3772-1", "7500637721", "978-7-02-000220-7", "7-02-000220-X", ""}, 4, false);
}

// "按ISBN号自动匹配": codes in every form on both sides.
TEST(SupplierExtract, MatchesTheNestedReadingByIsbnKeyOnCodesInEveryForm) {
  // Every code is allowed in the list here, since lineKeys is the full size.
  LUMARIN_SEEDED_TEST_SEED(seed);
  std::mt19937 rng(seed);
  ExpectLikeTheNestedReading(rng, AnyFormCodes(), AnyFormCodes().size(), true);
}

TEST(SupplierExtract, OrdersDifferOnRepeatedKeysAndRepeatedLines) {
  std::string a1 = Book("1", "  " + Sf('a', "7-1")), a2 = Book("2", "  " + Sf('a', "7-1")),
              b = Book("3", "  " + Sf('a', "7-2"));
  std::string supplier = a1 + "\r\n" + a2 + "\r\n" + b + "\r\n";
  std::string list = "7-2\r\n7-1\r\n7-2\r\n";
  // Order 0 follows the supplier file, so each record is written once: a1, a2, then b.
  EXPECT_EQ(RunOne(false, supplier, list, "", 0, {}).output, a1 + "\r\n" + a2 + "\r\n" + b + "\r\n");
  // Order 1 follows the list: "7-2" gives b, "7-1" gives only the first match a1, and the repeated
  // "7-2" gives b again.
  EXPECT_EQ(RunOne(false, supplier, list, "", 1, {}).output, b + "\r\n" + a1 + "\r\n" + b + "\r\n");
}

TEST(SupplierExtract, InputChecksInPageOrderAndOutputAppended) {
  TempDir dir;
  TestContext tc(dir.path());
  SupplierExtractSettings s{dir.File("s.iso"), dir.File("l.txt"), 0, dir.File("o.iso")};
  // The checks in order are: supplier file missing, list file missing, blank output name, and
  // output naming the list file.
  EXPECT_EQ(RunSupplierExtract(tc.ctx, s), JobOutcome::Refused);
  WriteFile(s.supplierFile, Book("1", "  " + Sf('a', "7-1")));
  EXPECT_EQ(RunSupplierExtract(tc.ctx, s), JobOutcome::Refused);
  WriteFile(s.isbnFile, "7-1\r\n");
  s.outputFile = " ";
  EXPECT_EQ(RunSupplierExtract(tc.ctx, s), JobOutcome::Refused);
  s.outputFile = s.isbnFile;
  EXPECT_EQ(RunSupplierExtract(tc.ctx, s), JobOutcome::Refused);
  ASSERT_EQ(tc.shell.messages.size(), 4u);
  EXPECT_EQ(tc.shell.Texts()[0], "请指定供应商MARC数据文件");
  // The first refusal uses the Information style and the second the Plain style.
  EXPECT_EQ(tc.shell.messages[0].style, MessageStyle::Information);
  EXPECT_EQ(tc.shell.Texts()[1], "请指定要采购的ISBN文件！");
  EXPECT_EQ(tc.shell.messages[1].style, MessageStyle::Plain);
  EXPECT_EQ(tc.shell.Texts()[2], "请指定你要输出的ISBN文件的文件名和路径！");
  // Naming the list as the output is refused without touching the list.
  EXPECT_EQ(ReadFile(s.isbnFile), "7-1\r\n");

  s.outputFile = dir.File("o.iso");
  int64_t written = 0;
  for (int run = 0; run < 2; ++run) EXPECT_EQ(RunSupplierExtract(tc.ctx, s, &written), JobOutcome::Done);
  // written holds the count from the last run only, 1, not a total over both runs.
  EXPECT_EQ(written, 1);
  std::string rec = Book("1", "  " + Sf('a', "7-1"));
  EXPECT_EQ(ReadFile(s.outputFile), rec + "\r\n" + rec + "\r\n");  // running twice appends twice
  EXPECT_EQ(tc.shell.busyDepth, 0);
  // After the runs the progress bar is hidden again.
  EXPECT_FALSE(tc.shell.progressVisible);
}

TEST(SupplierExtract, TheClosingBoxCountsListLinesWithABlankThatMatchedNothing) {
  // A list exported with copies ("7-1 2"), one line of it listed twice, and a
  // record whose 010a itself holds a blank (its line matches and is not counted).
  const std::string supplier = Book("1", "  " + Sf('a', "7-1")) + "\r\n" + Book("2", "  " + Sf('a', "7-2 x")) + "\r\n";
  const struct {
    std::string list;
    const char* tail;  // after "共输出N条记录"; empty when nothing is added
  } cases[] = {
      {"7-1\r\n7-2 x\r\n", ""},
      {"7-1 2\r\n7-3 1\r\n7-1 2\r\n7-2 x\r\n",
       "\r\r要采购的ISBN文件中有3行含有空格（例如ISBN后面带着复本数），整行与MARC记录的010a不同，无法匹配。"
       "请使用不勾选“带复本输出”导出的ISBN文件。"},
  };
  for (const auto& c : cases) {
    for (int order : {0, 1}) {
      SCOPED_TRACE(c.list + " order " + std::to_string(order));
      TempDir dir;
      TestContext tc(dir.path());
      SupplierExtractSettings s{dir.File("s.iso"), dir.File("l.txt"), order, dir.File("o.iso")};
      WriteFile(s.supplierFile, supplier);
      WriteFile(s.isbnFile, c.list);
      ASSERT_EQ(RunSupplierExtract(tc.ctx, s), JobOutcome::Done);
      // When the tail is present only "7-1 2"-style lines are unmatched, so only record 2 is
      // written. Otherwise both records are.
      const std::string written = c.tail[0] ? "1" : "2";
      EXPECT_EQ(tc.shell.LastText(), "供应商MARC数据输出完成！\r\r共输出" + written + "条记录" + c.tail);
    }
  }
}

// "按ISBN号自动匹配": a list exported with copies matches, a corrected check
// digit matches, and the closing box counts what was corrected or had no
// code on each side instead of the lines with a blank.
TEST(SupplierExtract, ByIsbnKeyTheClosingBoxCountsCorrectedAndMissingCodes) {
  // Record none has no 010, so it is counted among the supplier records without an ISBN.
  const std::string a = Book("1", "  " + Sf('a', "7-5006-3772-1")), b = Book("2", "  " + Sf('a', "7-02-000220-7")),
                    none = Book("3", "");
  for (int order : {0, 1}) {
    SCOPED_TRACE("order " + std::to_string(order));
    TempDir dir;
    TestContext tc(dir.path());
    SupplierExtractSettings s{dir.File("s.iso"), dir.File("l.txt"), order, dir.File("o.iso")};
    s.anyForm = true;
    WriteFile(s.supplierFile, a + "\r\n" + b + "\r\n" + none + "\r\n");
    // "7500637721  3" carries a copy count and still matches a by key. "abc" holds no code and is
    // the one list line counted as having no ISBN.
    WriteFile(s.isbnFile, "7500637721  3\r\nabc\r\n978-7-02-000220-7\r\n");
    ASSERT_EQ(RunSupplierExtract(tc.ctx, s), JobOutcome::Done);
    // Only a and b are written. The closing box reports one supplier code that was corrected
    // before comparing.
    EXPECT_EQ(ReadFile(s.outputFile), a + "\r\n" + b + "\r\n");
    EXPECT_EQ(tc.shell.LastText(),
              "供应商MARC数据输出完成！\r\r共输出2条记录\r\r按ISBN号比较：要采购的ISBN文件中校验位有误的0行"
              "（已按校正后的号码比较）、没有ISBN的1行（不与任何记录匹配）；供应商的MARC记录中校验位有误的1条、"
              "没有ISBN的1条。");
  }
}
