// Checks across encodings compare text: a UTF-8 supplier file against GBK
// holdings finds the duplicates its GBK twin finds, and the other way round,
// in the MARC check, the de-duplication, the ISBN-list check and the
// extraction; "identical" stays a comparison of bytes. Holdings imported
// from a UTF-8 file reach the tally and the scan's lookups as text.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/common.h"
#include "core/record_encoding.h"
#include "data/main_data.h"
#include "features/buyer_import.h"
#include "features/dedup.h"
#include "features/dup_rules.h"
#include "features/isbn_check.h"
#include "features/isbn_list.h"
#include "features/marc_check.h"
#include "features/supplier_extract.h"
#include "support/file_database.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// Holds one set of records twice, so that a check can be run with either side in either encoding
// while the books stay the same.
struct Files {
  std::string gbk, utf8;  // the same records in both encodings
};

// Holdings of 30 books; a supplier list of 20, 12 of them held.
void MakeFiles(Files* holdings, Files* supplier) {
  // Records 1 to 38 are generated once and shared: holdings take records[0..29] and the supplier
  // records[18..37], so records[18..29] are the 12 held books, leaving 8 of the supplier's 20 new.
  BookGenerator books(31);
  std::vector<std::string> records;
  for (int n = 1; n <= 38; ++n) records.push_back(books.Next(n));
  for (int n = 0; n < 30; ++n) {
    holdings->gbk += records[n] + "\r\n";
    holdings->utf8 += Utf8Twin(records[n]) + "\r\n";
  }
  for (int n = 18; n < 38; ++n) {
    supplier->gbk += records[n] + "\r\n";
    supplier->utf8 += Utf8Twin(records[n]) + "\r\n";
  }
}

// Each rule runs against all four pairings of encodings and must report the same 12 duplicates
// that the GBK pairing reports.
TEST(CrossEncodingCheck, AUtf8SupplierFileFindsWhatItsGbkTwinFindsAgainstGbkHoldings) {
  TempDir dir;
  TestContext t(dir.path());
  Files holdings, supplier;
  MakeFiles(&holdings, &supplier);
  const struct {
    MatchMode mode;
    std::string spec;
    int minimum;
    int64_t duplicates;  // among the GBK files
  } rules[] = {
      {MatchMode::Fields, "200a,010a,010d", 3, 12},
      {MatchMode::Fields, "200a,200f,701a", 3, 12},
      {MatchMode::Isbn, "", 0, 12},
      {MatchMode::IsbnAny, "", 0, 12},
  };
  const struct {
    const char* what;
    std::string buyer, supplierBytes;
  } pairs[] = {
      {"GBK against GBK", holdings.gbk, supplier.gbk},
      {"UTF-8 supplier against GBK holdings", holdings.gbk, supplier.utf8},
      {"GBK supplier against UTF-8 holdings", holdings.utf8, supplier.gbk},
      {"UTF-8 against UTF-8", holdings.utf8, supplier.utf8},
  };
  // The outer loop walks the rules and the inner loop the pairings, so each rule is checked across
  // every combination of encodings.
  for (const auto& r : rules) {
    std::string commonOfGbk;
    for (const auto& p : pairs) {
      SCOPED_TRACE(std::string(p.what) + " " + r.spec + " mode " + std::to_string(static_cast<int>(r.mode)));
      WriteFile(dir.File("buyer.iso"), p.buyer);
      WriteFile(dir.File("supplier.iso"), p.supplierBytes);
      MarcCheckSettings s;
      s.buyerSource = BuyerSource::File;
      s.buyerFile = dir.File("buyer.iso");
      s.supplierFile = dir.File("supplier.iso");
      s.mode = r.mode;
      // An empty spec or a zero minimum in the table keeps the settings' own default, as the ISBN
      // modes need no field list.
      s.fieldSpecList = r.spec.empty() ? s.fieldSpecList : r.spec;
      s.minimum = r.minimum ? r.minimum : s.minimum;
      s.newTitlesFile = dir.File("new.iso");
      s.commonTitlesFile = dir.File("common.iso");
      s.commonSide = CommonSide::Supplier;
      MarcCheckReport report;
      ASSERT_EQ(RunMarcCheck(t.ctx, s, &report), JobOutcome::Done);
      // With 12 duplicates among 20 supplier records, new titles are 20 - 12 = 8 for every
      // pairing.
      EXPECT_EQ(report.duplicated, r.duplicates);
      EXPECT_EQ(report.newTitles, 20 - r.duplicates);
      // The records written are the supplier's own, in its encoding.
      const std::string common = ReadFile(dir.File("common.iso"));
      // The first record of the common file, cut at its 0x1D record terminator, must occur byte
      // for byte in the supplier input, so the supplier's encoding is what gets written and not a
      // converted copy.
      EXPECT_NE(p.supplierBytes.find(common.substr(0, common.find('\x1D') + 1)), std::string::npos);
    }
  }
}

// A file that holds GBK records and the UTF-8 twins of some: the twins are
// duplicates under every rule but "identical".
TEST(CrossEncodingDedup, TwinsInOtherEncodingsAreDuplicates) {
  // The input holds GBK records 1 to 10 and, after each even one, its UTF-8 twin: 10 + 5 = 15
  // records.
  TempDir dir;
  TestContext t(dir.path());
  BookGenerator books(41);
  std::string input;
  for (int n = 1; n <= 10; ++n) {
    const std::string gbk = books.Next(n);
    input += gbk + "\r\n";
    if (n % 2 == 0) input += Utf8Twin(gbk) + "\r\n";
  }
  WriteFile(dir.File("in.iso"), input);
  const struct {
    MatchMode mode;
    int64_t kept;
  } cases[] = {{MatchMode::Fields, 10}, {MatchMode::Isbn, 10}, {MatchMode::IsbnAny, 10}, {MatchMode::Identical, 15}};
  for (const auto& c : cases) {
    // Each mode starts with no output file, so that its count cannot include an earlier mode's
    // records.
    std::remove(dir.File("out.iso").c_str());
    MarcDedupSettings s;
    s.inputFile = dir.File("in.iso");
    s.outputFile = dir.File("out.iso");
    s.mode = c.mode;
    MarcDedupReport report;
    ASSERT_EQ(RunMarcDedup(t.ctx, s, &report), JobOutcome::Done);
    EXPECT_EQ(report.records, 15);
    EXPECT_EQ(report.appended, c.kept) << static_cast<int>(c.mode);
  }
}

// Under "identical" the GBK supplier file finds its 12 held records, while the UTF-8 twin finds
// none, because its bytes differ even though its text is the same.
TEST(CrossEncodingCheck, IdenticalStaysAComparisonOfBytes) {
  TempDir dir;
  TestContext t(dir.path());
  Files holdings, supplier;
  MakeFiles(&holdings, &supplier);
  WriteFile(dir.File("buyer.iso"), holdings.gbk);
  for (const auto& [bytes, duplicates] : {std::pair{supplier.gbk, 12}, std::pair{supplier.utf8, 0}}) {
    WriteFile(dir.File("supplier.iso"), bytes);
    MarcCheckSettings s;
    s.buyerSource = BuyerSource::File;
    s.buyerFile = dir.File("buyer.iso");
    s.supplierFile = dir.File("supplier.iso");
    s.mode = MatchMode::Identical;
    s.newTitlesFile = dir.File("new.iso");
    MarcCheckReport report;
    ASSERT_EQ(RunMarcCheck(t.ctx, s, &report), JobOutcome::Done);
    EXPECT_EQ(report.duplicated, duplicates);
  }
}

// Converting a UTF-8 twin into comparable form must give the GBK record's fields, tag by tag and
// in the same order.
TEST(CrossEncodingCheck, TheComparableFormOfATwinIsTheGbkRecordsFields) {
  BookGenerator books(4);
  const std::string gbk = books.Next(1), utf8 = Utf8Twin(gbk);
  std::string scratch;
  // A GBK record comes back as a view of the very bytes passed in, with no copy made into the
  // scratch buffer.
  EXPECT_EQ(ComparableRecord(gbk, TextEncoding::Gbk, &scratch).data(), gbk.data());  // GBK as it stands
  const std::string comparable(ComparableRecord(utf8, TextEncoding::Utf8, &scratch));
  RawDirectory a(gbk), b(comparable);
  RawField fa, fb;
  int fields = 0;
  while (a.Next(&fa)) {
    ASSERT_TRUE(b.Next(&fb));
    EXPECT_EQ(fa.tag, fb.tag);
    if (fa.tag != "100") EXPECT_EQ(fa.text, fb.text) << fa.tag;  // 100 $a/26-27 names the set
    ++fields;
  }
  // The converted record has no fields left over beyond the GBK one, and the count above ten makes
  // sure the walk actually compared something.
  EXPECT_FALSE(b.Next(&fb));
  EXPECT_GT(fields, 10);
  // The converted twin is also a duplicate of the GBK record under each of the three modes tried,
  // with a minimum of 3 over the listed fields.
  for (int mode : {1, 2, 3}) EXPECT_TRUE(IsDuplicateRecord(comparable, gbk, mode, 3, "200a,010a,010d")) << mode;
}

// Holdings of 12 books and a supplier file of 10, 6 of them held. Every
// other ISBN carries its binding in Chinese ("（精装）"), so that the ISBN
// lists taken from the files hold text beyond ASCII.
void MakeListedFiles(Files* holdings, Files* supplier) {
  // Odd-numbered books (n % 2 true) get the binding note; holdings take records[0..11] and the
  // supplier records[6..15], so records[6..11] are the 6 held ones and records[12..15] the 4 new
  // ones.
  BookGenerator books(17);
  std::vector<std::string> records;
  for (int n = 1; n <= 16; ++n) {
    const std::string isbn = books.IsbnFor(n) + (n % 2 ? Gbk("（精装）") : "");
    records.push_back(MakeBookRecord(std::to_string(n), isbn, "书名" + std::to_string(n), "著者"));
  }
  auto add = [&](Files* f, int n) {
    f->gbk += records[n] + "\r\n";
    f->utf8 += Utf8Twin(records[n]) + "\r\n";
  };
  for (int n = 0; n < 12; ++n) add(holdings, n);
  for (int n = 6; n < 16; ++n) add(supplier, n);
}

// Writes the ISBN list of a MARC file and returns its bytes, failing the calling test if the job
// does not finish.
std::string IsbnListOf(Context& ctx, const std::string& marcFile, const std::string& listFile) {
  IsbnListSettings s{marcFile, listFile, 0};
  EXPECT_EQ(RunIsbnList(ctx, s), JobOutcome::Done);
  return ReadFile(listFile);
}

// Under the automatic choice, only bytes that read as UTF-8 make a list UTF-8; plain ASCII, and
// GBK that happens to be valid UTF-8, both stay GBK, while a stray 0xFF does not turn a UTF-8 list
// back into GBK. An explicit choice overrides what the bytes suggest.
TEST(ListEncoding, AListIsUtf8OnlyWhenItsBytesSaySo) {
  TempDir dir;
  TestContext t(dir.path());
  const struct {
    const char* what;
    std::string bytes;
    EncodingChoice choice;
    TextEncoding is;
  } cases[] = {
      {"ASCII", "7-5006-3772-1\r\n9787020002207\r\n", EncodingChoice::Auto, TextEncoding::Gbk},
      {"GBK", Gbk("7-5006-3772-1（精装）\r\n"), EncodingChoice::Auto, TextEncoding::Gbk},
      {"GBK that is valid UTF-8 by chance", Gbk("小说\r\n"), EncodingChoice::Auto, TextEncoding::Gbk},
      {"UTF-8", "7-5006-3772-1（精装）\r\n", EncodingChoice::Auto, TextEncoding::Utf8},
      {"UTF-8 with a stray byte", "7-5006-3772-1（精装）\xFF\r\n", EncodingChoice::Auto, TextEncoding::Utf8},
      {"UTF-8 read as GBK by choice", "7-5006-3772-1（精装）\r\n", EncodingChoice::Gbk, TextEncoding::Gbk},
      {"GBK read as UTF-8 by choice", Gbk("精装\r\n"), EncodingChoice::Utf8, TextEncoding::Utf8},
  };
  for (const auto& c : cases) {
    WriteFile(dir.File("list.txt"), c.bytes);
    // The choice is stored on the shared context, so each case has to set it again rather than
    // inherit the previous case's value.
    t.ctx.encodingChoice = c.choice;
    EXPECT_EQ(DecideListEncoding(t.ctx, dir.File("list.txt")), c.is) << c.what;
  }
}

TEST(CrossEncodingIsbnCheck, ListsOfTwoEncodingsCompareAsText) {
  TempDir dir;
  TestContext t(dir.path());
  Files holdings, supplier;
  MakeListedFiles(&holdings, &supplier);
  auto list = [&](const std::string& name, const std::string& records) {
    WriteFile(dir.File(name + ".iso"), records);
    IsbnListOf(t.ctx, dir.File(name + ".iso"), dir.File(name + ".txt"));
    return dir.File(name + ".txt");
  };
  const std::string buyerGbk = list("buyer-gbk", holdings.gbk), buyerUtf8 = list("buyer-utf8", holdings.utf8);
  const std::string supplierGbk = list("supplier-gbk", supplier.gbk),
                    supplierUtf8 = list("supplier-utf8", supplier.utf8);
  // The lists differ as bytes, so the matching below only passes if it compares decoded text.
  ASSERT_NE(ReadFile(supplierGbk), ReadFile(supplierUtf8));  // the lists differ in their bytes
  const struct {
    const char* what;
    std::string buyer, supplierList;
  } pairs[] = {
      {"GBK against GBK", buyerGbk, supplierGbk},
      {"a UTF-8 supplier list against GBK holdings", buyerGbk, supplierUtf8},
      {"a GBK supplier list against UTF-8 holdings", buyerUtf8, supplierGbk},
      {"UTF-8 against UTF-8", buyerUtf8, supplierUtf8},
  };
  // Each pairing is tried both by plain ISBN text and by ISBN key.
  for (bool anyForm : {false, true})
    for (const auto& p : pairs) {
      SCOPED_TRACE(std::string(p.what) + (anyForm ? ", by ISBN key" : ""));
      IsbnCheckSettings s{p.buyer, p.supplierList, dir.File("new.txt"), dir.File("common.txt"), anyForm};
      IsbnCheckReport report;
      ASSERT_EQ(RunIsbnCheck(t.ctx, s, &report), JobOutcome::Done);
      // The 6 held books among the supplier's 10 give 6 common lines and 4 new ones.
      EXPECT_EQ(report.commonLines, 6);
      EXPECT_EQ(report.newLines, 4);
      // The lines written are the supplier list's own, in its encoding.
      EXPECT_EQ(ReadFile(dir.File("common.txt")) + ReadFile(dir.File("new.txt")), ReadFile(p.supplierList));
    }
}

TEST(CrossEncodingExtract, AListAndASupplierFileOfTwoEncodingsGiveTheSameRecords) {
  TempDir dir;
  TestContext t(dir.path());
  Files holdings, supplier;
  MakeListedFiles(&holdings, &supplier);
  WriteFile(dir.File("holdings-gbk.iso"), holdings.gbk);
  WriteFile(dir.File("holdings-utf8.iso"), holdings.utf8);
  WriteFile(dir.File("supplier-gbk.iso"), supplier.gbk);
  WriteFile(dir.File("supplier-utf8.iso"), supplier.utf8);
  const std::string gbkList = dir.File("gbk.txt"), utf8List = dir.File("utf8.txt");
  IsbnListOf(t.ctx, dir.File("holdings-gbk.iso"), gbkList);
  IsbnListOf(t.ctx, dir.File("holdings-utf8.iso"), utf8List);
  const struct {
    const char* what;
    std::string list, supplierFile, supplierBytes;
  } pairs[] = {
      {"GBK list, GBK file", gbkList, dir.File("supplier-gbk.iso"), supplier.gbk},
      {"GBK list, UTF-8 file", gbkList, dir.File("supplier-utf8.iso"), supplier.utf8},
      {"UTF-8 list, GBK file", utf8List, dir.File("supplier-gbk.iso"), supplier.gbk},
      {"UTF-8 list, UTF-8 file", utf8List, dir.File("supplier-utf8.iso"), supplier.utf8},
  };
  // The extraction must give the same result under both orders, both ways of matching ISBNs, and
  // all four pairings of encodings.
  for (int order : {0, 1})
    for (bool anyForm : {false, true})
      for (const auto& p : pairs) {
        SCOPED_TRACE(std::string(p.what) + ", order " + std::to_string(order) + (anyForm ? ", by ISBN key" : ""));
        std::remove(dir.File("out.iso").c_str());
        SupplierExtractSettings s{p.supplierFile, p.list, order, dir.File("out.iso"), anyForm};
        int64_t written = 0;
        ASSERT_EQ(RunSupplierExtract(t.ctx, s, &written), JobOutcome::Done);
        EXPECT_EQ(written, 6);
        // The supplier's own records, in its encoding: the first six of its file.
        size_t at = 0;
        // Skips six record ends ("\x1D" then CR LF, 3 bytes each): the supplier's first six
        // records are the held records[6..11], which the extraction must copy unchanged.
        for (int n = 0; n < 6; ++n) at = p.supplierBytes.find("\x1D\r\n", at) + 3;
        EXPECT_EQ(ReadFile(dir.File("out.iso")), p.supplierBytes.substr(0, at));
      }
}

// The buyer table keeps the program's text: a UTF-8 file's titles and
// ISBNs are those of its GBK twin, a character GBK lacks is kept (never a
// '?'), and the records keep their bytes.
TEST(CrossEncodingHoldings, AUtf8BuyerFileGivesTheRowsOfItsGbkTwin) {
  TempDir dir;
  Files holdings, supplier;
  MakeListedFiles(&holdings, &supplier);
  // A record whose title and ISBN note use Hangul, which GBK cannot encode, to show that such text
  // survives import.
  const std::string lacking = MakeRecord({{"010", "  " + Sf('a', "978-89-01-23456-7（한정판）")},
                                          {"100", "  " + Sf('a', "20260301d2026    em y0kory50      ea")},
                                          {"200", "1 " + Sf('a', "한국어 사전")}});
  // Each import gets a database of its own, so the GBK and UTF-8 rows never share a buyer table.
  auto import = [&](const std::string& name, const std::string& bytes) {
    TempDir own;  // a database of its own
    TestContext t(own.path());
    WriteFile(dir.File(name + ".iso"), bytes);
    BuyerImportSettings s;
    s.marcFile = dir.File(name + ".iso");
    EXPECT_EQ(ImportBuyerData(t.ctx, s), JobOutcome::Done);
    std::vector<BuyerRow> rows = FileData(t.ctx).BuyerRows();
    std::vector<std::string> stored;
    FileData(t.ctx).ForEachBuyerRecord([&](const BuyerRow&, std::string_view d) { stored.emplace_back(d); });
    EXPECT_EQ(stored.size(), rows.size());
    if (!stored.empty()) {
      // The first stored record, plus CR LF, must equal the start of the input file, so the
      // records are stored with their original bytes.
      EXPECT_EQ(stored.front() + "\r\n", bytes.substr(0, stored.front().size() + 2));
    }
    // Also looks up the last row's ISBN the way the scan does, returning that held title alongside
    // the rows.
    return std::pair{rows, FileData(t.ctx).GetHeldTitle(rows.empty() ? "" : rows.back().isbn)};
  };
  const auto [gbkRows, gbkHeld] = import("gbk", holdings.gbk);
  // The UTF-8 file has the 12 twins plus the Hangul record, giving 13 rows, and the first 12 must
  // match the GBK rows field for field.
  const auto [utf8Rows, utf8Held] = import("utf8", holdings.utf8 + lacking + "\r\n");
  ASSERT_EQ(gbkRows.size(), 12u);
  ASSERT_EQ(utf8Rows.size(), 13u);
  for (size_t n = 0; n < gbkRows.size(); ++n) {
    EXPECT_EQ(utf8Rows[n].title, gbkRows[n].title) << n;
    EXPECT_EQ(utf8Rows[n].isbn, gbkRows[n].isbn) << n;
  }
  EXPECT_EQ(GbkToUtf8(gbkRows[0].title), "书名1");
  EXPECT_EQ(GbkToUtf8(gbkRows[0].isbn), BookGenerator(0).IsbnFor(1) + "（精装）");
  EXPECT_EQ(GbkToUtf8(utf8Rows[12].title), "한국어 사전");
  EXPECT_EQ(GbkToUtf8(utf8Rows[12].isbn), "978-89-01-23456-7（한정판）");
  // The Hangul title round-trips through storage, so no character was replaced with '?' on the way
  // in.
  EXPECT_EQ(utf8Rows[12].title.find('?'), std::string::npos);
  EXPECT_EQ(GbkToUtf8(utf8Held), "한국어 사전");  // the scan's lookup by ISBN
  EXPECT_EQ(gbkHeld, gbkRows.back().title);
}

}  // namespace
