// Checks across encodings compare text: a UTF-8 supplier file against GBK
// holdings finds the duplicates its GBK twin finds, and the other way round;
// "identical" stays a comparison of bytes.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/common.h"
#include "features/dedup.h"
#include "features/dup_rules.h"
#include "features/marc_check.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

struct Files {
  std::string gbk, utf8;  // the same records in both encodings
};

// Holdings of 30 books; a supplier list of 20, 12 of them held.
void MakeFiles(Files* holdings, Files* supplier) {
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
      s.fieldSpecList = r.spec.empty() ? s.fieldSpecList : r.spec;
      s.minimum = r.minimum ? r.minimum : s.minimum;
      s.newTitlesFile = dir.File("new.iso");
      s.commonTitlesFile = dir.File("common.iso");
      s.commonSide = CommonSide::Supplier;
      MarcCheckReport report;
      ASSERT_EQ(RunMarcCheck(t.ctx, s, &report), JobOutcome::Done);
      EXPECT_EQ(report.duplicated, r.duplicates);
      EXPECT_EQ(report.newTitles, 20 - r.duplicates);
      // The records written are the supplier's own, in its encoding.
      const std::string common = ReadFile(dir.File("common.iso"));
      EXPECT_NE(p.supplierBytes.find(common.substr(0, common.find('\x1D') + 1)), std::string::npos);
    }
  }
}

// A file that holds GBK records and the UTF-8 twins of some: the twins are
// duplicates under every rule but "identical".
TEST(CrossEncodingDedup, TwinsInOtherEncodingsAreDuplicates) {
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

TEST(CrossEncodingCheck, TheComparableFormOfATwinIsTheGbkRecordsFields) {
  BookGenerator books(4);
  const std::string gbk = books.Next(1), utf8 = Utf8Twin(gbk);
  std::string scratch;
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
  EXPECT_FALSE(b.Next(&fb));
  EXPECT_GT(fields, 10);
  for (int mode : {1, 2, 3}) EXPECT_TRUE(IsDuplicateRecord(comparable, gbk, mode, 3, "200a,010a,010d")) << mode;
}

}  // namespace
