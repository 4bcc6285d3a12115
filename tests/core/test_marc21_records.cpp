// MARC 21 records in the jobs that take a record's ISBN and title: 020 $a and
// 245 $a stand where CNMARC has 010 $a and 200 $a, while CNMARC records and
// the field specs a user types are read as before.
#include <gtest/gtest.h>

#include "core/common.h"
#include "core/marc_reader.h"
#include "core/record_fields.h"
#include "data/main_data.h"
#include "features/buyer_import.h"
#include "features/dedup.h"
#include "features/dup_rules.h"
#include "features/isbn_list.h"
#include "features/marc_check.h"
#include "features/spine_labels.h"
#include "features/supplier_extract.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

// Leader tail for the MARC 21 books; unimarc4500 below shares its 4500 ending yet is still read as
// UNIMARC, so this ending alone does not decide the format.
constexpr const char* kMarc21Tail = "nam a22   4500";

// A MARC 21 book: 020 $a as given (with its qualifier), 245 $a as given
// (with its ISBD punctuation).
std::string Marc21Book(const std::string& isbn020, const std::string& title245, const std::string& id = "m1") {
  std::vector<TestField> fields = {{"001", id}};
  // 020 is left out when no ISBN is given; the $c price after $a must not show up in any ISBN the
  // jobs take.
  if (!isbn020.empty()) fields.push_back({"020", "  " + Sf('a', isbn020) + Sf('c', "$25.00")});
  fields.push_back({"100", "1 " + Sf('a', "Wall, Larry.")});
  fields.push_back({"245", "10" + Sf('a', title245) + Sf('c', "Larry Wall.")});
  return MakeRecord(fields, kMarc21Tail);
}

// The title goes in as GBK bytes, matching the Gbk() values the tests expect back; $d and $f put a
// price and a responsibility statement beside $a.
std::string CnmarcBook(const std::string& isbn010, const std::string& titleUtf8, const std::string& id = "c1") {
  return MakeRecord({{"001", id},
                     {"010", "  " + Sf('a', isbn010) + Sf('d', "CNY20.00")},
                     {"200", "1 " + Sf('a', Gbk(titleUtf8)) + Sf('f', Gbk("某人著"))}});
}

// Records back to back, each followed by CRLF, which is the byte layout the jobs' output files are
// compared against.
std::string FileOf(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& r : records) bytes += r + "\r\n";
  return bytes;
}

}  // namespace

TEST(RecordFields, MarcTwentyOneValuesLoseWhatFollowsTheIsbnAndTheClosingPunctuation) {
  struct {
    const char* value;
    const char* isbn;
  } isbns[] = {
      {"0914378287 (v. 1)", "0914378287"},
      {"0914378295 (lim. ed.) (v. 1)", "0914378295"},
      {"0-914378-26-0 (pbk.)", "0-914378-26-0"},
      {"9780596000271 :", "9780596000271"},
      {"020161622x", "020161622x"},
      {"  0596000278", "0596000278"},
      {"0596000278(pbk.)", "0596000278"},
      {"(pbk.)", "(pbk.)"},  // no ISBN in front: nothing is dropped
      {"", ""},
  };
  // For MARC 21, leading blanks go and the value is cut at the first blank or "(", so
  // "0596000278(pbk.)" gives "0596000278" while hyphens and a lower-case x stay; a value that
  // opens with "(" has no ISBN in front and is kept whole. UNIMARC values come back unchanged.
  for (const auto& c : isbns) {
    EXPECT_EQ(IsbnOfValue(RecordFormat::Marc21, c.value), c.isbn) << c.value;
    EXPECT_EQ(IsbnOfValue(RecordFormat::Unimarc, c.value), c.value) << c.value;
  }
  struct {
    const char* value;
    const char* title;
  } titles[] = {
      {"Programming Perl /", "Programming Perl"},
      {"Perl :", "Perl"},
      {"Learning Perl ;", "Learning Perl"},
      {"Perl cookbook =", "Perl cookbook"},
      {"Perl in a nutshell.", "Perl in a nutshell"},
      {"Advanced Perl programming. /", "Advanced Perl programming"},
      {"Perl/Tk pocket reference ", "Perl/Tk pocket reference"},
      {"A/B", "A/B"},       // a mark without the blank before it is text
      {"Etc...", "Etc.."},  // one closing full stop
      {"Title : subtitle", "Title : subtitle"},
      {"", ""},
  };
  // For MARC 21 the result loses a trailing blank, a closing "/", ":", ";" or "=" only when a
  // blank stands before it, and one closing full stop, so "Advanced Perl programming. /" ends at
  // "programming" while "A/B" and an inner " : " stay; UNIMARC values come back unchanged.
  for (const auto& c : titles) {
    EXPECT_EQ(TitleOfValue(RecordFormat::Marc21, c.value), c.title) << c.value;
    EXPECT_EQ(TitleOfValue(RecordFormat::Unimarc, c.value), c.value) << c.value;
  }
}

TEST(RecordFields, EachRecordGivesTheIsbnAndTitleOfItsFormat) {
  const std::string cnmarc = CnmarcBook("7-5006-3772-1 (pbk.)", "围城 /");
  // UNIMARC written with a MARC 21 leader tail is still read by its 200.
  const std::string unimarc4500 = MakeRecord(
      {{"010", "  " + Sf('a', "88-04-12345-6")}, {"200", "1 " + Sf('a', "Il nome della rosa.")}}, "cam0 22   4500");
  const std::string marc21 = Marc21Book("0914378287 (v. 1)", "Programming Perl /");
  // A MARC 21 record with an 010 (its LCCN) and no 020 has no ISBN.
  const std::string lccnOnly =
      MakeRecord({{"010", "  " + Sf('a', "   91008485 ")}, {"245", "10" + Sf('a', "Perl.")}}, kMarc21Tail);
  struct {
    const std::string* record;
    std::string isbn, title;
  } cases[] = {
      {&cnmarc, "7-5006-3772-1 (pbk.)", Gbk("围城 /")},
      {&unimarc4500, "88-04-12345-6", "Il nome della rosa."},
      {&marc21, "0914378287", "Programming Perl"},
      {&lccnOnly, "", "Perl"},
  };
  // Each record is read by its own format: both UNIMARC records, one with a 4500 tail, give 010 $a
  // and 200 $a untouched, qualifier and " /" included, while MARC 21 gives the cleaned 020 $a and
  // 245 $a and takes no ISBN from its 010.
  for (const auto& c : cases) {
    TMarcRecord rec(*c.record);
    EXPECT_EQ(RecordIsbn(rec), c.isbn) << c.isbn;
    EXPECT_EQ(RecordTitle(rec), c.title) << c.isbn;
  }
}

TEST(RecordFields, MatchingRulesCompareTheIsbnOfEachFormatAndSpecsAsTyped) {
  const std::string cnmarc = CnmarcBook("7500637721", "围城");
  const std::string marc21 = Marc21Book("7500637721 (pbk.)", "Wei cheng /");
  const std::string marc21Other = Marc21Book("9787500637721", "Wei cheng.");
  const std::string lccnOnly =
      MakeRecord({{"010", "  " + Sf('a', "7500637721")}, {"245", "10" + Sf('a', "X")}}, kMarc21Tail);
  // Mode 2 compares the ISBNs each format gives, mode 3 a key under which ten and thirteen digits
  // meet, and mode 1 the subfields named by spec taken raw, so the " /" and "." titles differ and
  // the MARC 21 book, having no 010, does not match on 010a.
  struct {
    const std::string *a, *b;
    int mode;
    const char* spec;
    bool dup;
  } cases[] = {
      {&cnmarc, &marc21, 2, "", true},  // 13 bytes of the ISBNs: the qualifier is gone
      {&marc21, &cnmarc, 2, "", true},
      {&marc21, &marc21Other, 2, "", false},  // ten against thirteen digits
      {&marc21, &marc21Other, 3, "", true},   // ... are one book by key
      {&cnmarc, &marc21Other, 3, "", true},
      {&cnmarc, &lccnOnly, 2, "", false},  // a MARC 21 010 is no ISBN
      {&cnmarc, &lccnOnly, 3, "", false},
      {&marc21, &marc21Other, 1, "245a", false},  // typed specs compare the subfields as they stand
      {&marc21, &marc21, 1, "245a", true},
      {&cnmarc, &marc21, 1, "010a", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsDuplicateRecord(*c.a, *c.b, c.mode, 1, c.spec), c.dup) << c.mode << " " << c.spec;
  // The key drops "(pbk.)" and turns the ten-digit ISBN into its thirteen-digit form.
  EXPECT_EQ(RecordIsbnKey(marc21).Key, "9787500637721");
  // Preset to true so the call is seen to clear it for a record whose only number field is the
  // LCCN in 010.
  bool hasIsbnField = true;
  EXPECT_EQ(IsbnPrefixKey(lccnOnly, &hasIsbnField), "");
  EXPECT_FALSE(hasIsbnField);
}

// Each test gets its own folder and context; Write stores bytes under a name and returns the path
// the job settings take.
class Marc21JobsTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestContext tc{dir.path()};
  const std::string cnmarc = CnmarcBook("7-5006-3772-1", "围城", "c1");
  const std::string marc21 = Marc21Book("0914378287 (v. 1)", "Programming Perl /", "m1");
  const std::string marc21b = Marc21Book("0596000278 (pbk.)", "Perl cookbook.", "m2");
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir.File(name);
    WriteFile(path, bytes);
    return path;
  }
};

TEST_F(Marc21JobsTest, IsbnListsHoldTheIsbnOf020) {
  IsbnListSettings list;
  list.marcFile = Write("mixed.iso", FileOf({cnmarc, marc21, marc21b}));
  list.isbnFile = dir.File("isbn.txt");
  // One ISBN per record in file order, each ended by CRLF, with the "(v. 1)" and "(pbk.)"
  // qualifiers gone from the MARC 21 lines.
  ASSERT_EQ(RunIsbnList(tc.ctx, list), JobOutcome::Done);
  EXPECT_EQ(ReadFile(list.isbnFile), "7-5006-3772-1\r\n0914378287\r\n0596000278\r\n");

  BuyerImportSettings buyer;
  buyer.marcFile = list.marcFile;
  buyer.isbnFile = dir.File("buyer-isbn.txt");
  ASSERT_EQ(ExportBuyerIsbns(tc.ctx, buyer), JobOutcome::Done);  // the table is empty: from the file
  EXPECT_EQ(ReadFile(buyer.isbnFile), ReadFile(list.isbnFile));
}

TEST_F(Marc21JobsTest, BuyerRowsAndLabelsTakeTitleAndIsbnOfEachFormat) {
  BuyerImportSettings s;
  s.marcFile = Write("buyer.iso", FileOf({cnmarc, marc21}));
  // Rows follow file order; the CNMARC title comes without its $f and the MARC 21 title without
  // its closing " /".
  ASSERT_EQ(ImportBuyerData(tc.ctx, s), JobOutcome::Done);
  std::vector<BuyerRow> rows = MainData(tc.ctx).BuyerRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, Gbk("围城"));
  EXPECT_EQ(rows[0].isbn, "7-5006-3772-1");
  EXPECT_EQ(rows[1].title, "Programming Perl");
  EXPECT_EQ(rows[1].isbn, "0914378287");

  LabelLoadSettings labels;
  // Labels built from one record with default settings take the same cleaned 245 $a and 020 $a.
  std::vector<LabelRow> label = LabelRowsOf(marc21, labels, nullptr);
  ASSERT_EQ(label.size(), 1u);
  EXPECT_EQ(label[0].bookname, "Programming Perl");
  EXPECT_EQ(label[0].isbn, "0914378287");
}

TEST_F(Marc21JobsTest, SupplierExtractionFindsMarcTwentyOneRecordsByTheirIsbn) {
  const std::string supplier = Write("supplier.iso", FileOf({cnmarc, marc21, marc21b}));
  // Without anyForm a list line must equal the record's ISBN as given, hyphens included, and the
  // output keeps file order rather than list order; with anyForm the hyphenated thirteen-digit
  // lines match the ten-digit ISBNs of both MARC 21 books.
  struct {
    bool anyForm;
    const char* list;
    std::string expected;
  } cases[] = {
      {false, "0596000278\r\n7-5006-3772-1\r\n", FileOf({cnmarc, marc21b})},
      {true, "978-0-596-00027-1\r\n9780914378280\r\n", FileOf({marc21, marc21b})},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case writes its own output file, so the second run cannot leave the first run's records
    // behind.
    SupplierExtractSettings s{supplier, Write("list.txt", c.list), 0, dir.File("out" + std::to_string(n++) + ".iso"),
                              c.anyForm};
    ASSERT_EQ(RunSupplierExtract(tc.ctx, s), JobOutcome::Done);
    EXPECT_EQ(ReadFile(s.outputFile), c.expected) << c.list;
  }
}

TEST_F(Marc21JobsTest, ChecksAndDeduplicationMatchAcrossFormatsByIsbn) {
  // The same book as a CNMARC and as a MARC 21 record, and the MARC 21
  // record again with a thirteen-digit ISBN.
  const std::string cn = CnmarcBook("0914378287", "Programming Perl", "c2");
  const std::string m13 = Marc21Book("9780914378280 (pbk.)", "Programming Perl.", "m3");
  const std::string input = Write("in.iso", FileOf({cn, marc21, m13, marc21b}));
  // Isbn mode drops marc21 as the second 0914378287 but keeps m13, whose thirteen digits differ;
  // IsbnAny takes 9780914378280 as the same book and drops m13 too, keeping the first record of
  // each group.
  struct {
    MatchMode mode;
    std::string kept;
  } dedups[] = {
      {MatchMode::Isbn, FileOf({cn, m13, marc21b})},
      {MatchMode::IsbnAny, FileOf({cn, marc21b})},
  };
  int n = 0;
  for (const auto& c : dedups) {
    MarcDedupSettings s;
    s.inputFile = input;
    s.outputFile = dir.File("dedup" + std::to_string(n++) + ".iso");
    s.mode = c.mode;
    ASSERT_EQ(RunMarcDedup(tc.ctx, s), JobOutcome::Done);
    EXPECT_EQ(ReadFile(s.outputFile), c.kept) << static_cast<int>(c.mode);
  }

  MarcCheckSettings check;
  check.buyerSource = BuyerSource::File;
  check.buyerFile = Write("buyer.iso", FileOf({cn}));
  check.supplierFile = Write("supplier.iso", FileOf({marc21, m13, marc21b}));
  check.mode = MatchMode::IsbnAny;
  check.newTitlesFile = dir.File("new.iso");
  check.commonTitlesFile = dir.File("common.iso");
  // cn in the buyer file matches marc21 and m13 under IsbnAny; with CommonSide::Supplier those
  // supplier copies go to the common file and the unmatched marc21b to the new one.
  check.commonSide = CommonSide::Supplier;
  ASSERT_EQ(RunMarcCheck(tc.ctx, check), JobOutcome::Done);
  EXPECT_EQ(ReadFile(check.commonTitlesFile), FileOf({marc21, m13}));
  EXPECT_EQ(ReadFile(check.newTitlesFile), FileOf({marc21b}));
}

TEST(RecordFields, RealMarcTwentyOneFilesGiveTheIsbnsOf020AndBareTitles) {
  LUMARIN_REQUIRE_REAL_DATA();
  TempDir dir;
  TestContext tc(dir.path());
  std::vector<std::string> isbns;
  // This file yields one record that carries three 020 fields.
  ScanMarcFile(tc.ctx, RealDataFile("marc21_multi_isbn.dat"),
               [&](int64_t, const std::string& record, bool&) { isbns.push_back(RecordIsbn(TMarcRecord(record))); });
  EXPECT_EQ(isbns, std::vector<std::string>{"0914378287"});  // the first 020 of three, "(v. 1)" dropped

  int64_t records = 0;
  ScanMarcFile(tc.ctx, RealDataFile("marc21_pymarc_batch20.dat"), [&](int64_t, const std::string& record, bool&) {
    ++records;
    TMarcRecord rec(record);
    // ASSERT_EQ inside the lambda returns only from this callback, so the scan still moves on to
    // the next record.
    ASSERT_EQ(DetectRecordFormat(record), RecordFormat::Marc21);
    const std::string isbn = RecordIsbn(rec);
    // GetValue("020a") is the uncleaned value, so this ties RecordIsbn to IsbnOfValue applied to
    // it.
    EXPECT_EQ(isbn, IsbnOfValue(RecordFormat::Marc21, rec.GetValue("020a")));
    EXPECT_EQ(isbn.find(' '), std::string::npos) << isbn;
    const std::string title = RecordTitle(rec);
    EXPECT_FALSE(title.empty());
    for (char last : {'/', ':', ';', '=', '.', ' '}) EXPECT_NE(title.back(), last) << title;
    // The title must be a prefix of the raw 245 $a, since cleaning only removes characters from
    // the end.
    EXPECT_EQ(rec.GetValue("245a").rfind(title, 0), 0u) << title;
  });
  EXPECT_EQ(records, 20);

  // UNIMARC with a MARC 21 leader tail keeps its 010 and 200.
  ScanMarcFile(tc.ctx, RealDataFile("unimarc_it_sbn_embedded4xx.dat"), [&](int64_t, const std::string& record, bool&) {
    TMarcRecord rec(record);
    // Here both values pass through as stored, with no MARC 21 cleaning.
    EXPECT_EQ(RecordIsbn(rec), rec.GetValue("010a"));
    EXPECT_EQ(RecordTitle(rec), rec.GetValue("200a"));
  });
}
