// The marks of the spreadsheet duplicate check against the plain loop that
// compares every buyer row with every supplier row.
#include <gtest/gtest.h>

#include <random>

#include "core/isbn_key.h"
#include "features/sheet_match.h"
#include "isbn_forms.h"
#include "support/test_seed.h"

using namespace lumarin;

namespace {

// Every buyer data row against every supplier data row, pair by pair; a
// pair by ISBN compares the cells' keys, and a cell without one agrees with
// nothing.
RowMarks AllPairsMarks(const SheetGrid& buyer, int64_t bf, const SheetGrid& supplier, int64_t sf,
                       const ColumnIndexPairs& pairs, PairMode mode, const std::vector<bool>& byIsbn = {}) {
  // The marks start with a 0 for every row, header rows included, so their indices line up with
  // grid rows and rows before bf or sf can never turn to 1; lastBuyer and lastSupplier keep
  // RowMarks' initial values when no pair matches.
  RowMarks m;
  m.buyer.assign(static_cast<size_t>(buyer.rowCount()), 0);
  m.supplier.assign(static_cast<size_t>(supplier.rowCount()), 0);
  // Rows are walked buyer-major, so lastBuyer and lastSupplier end as the last matching pair in
  // that order. For example, matches (1,3) and (2,1) leave lastBuyer 2 and lastSupplier 1, not 3.
  for (int64_t b = bf; b < buyer.rowCount(); ++b) {
    for (int64_t s = sf; s < supplier.rowCount(); ++s) {
      // All starts true and ANDs each pair, Any starts false and ORs, so with no pairs at all All
      // would mark every row and Any none.
      bool matched = mode == PairMode::All;
      for (size_t p = 0; p < pairs.size(); ++p) {
        const std::string &bv = buyer.at(b, pairs[p].first), &sv = supplier.at(s, pairs[p].second);
        bool equal = bv == sv;
        // A byIsbn shorter than pairs leaves the remaining pairs as text comparisons; the default
        // empty vector makes every pair textual.
        if (p < byIsbn.size() && byIsbn[p]) {
          const std::string key = IsbnMatchKey(bv).Key;
          // The empty-key check comes first, so two cells that both lack a key do not agree by
          // ISBN, while two empty cells do agree as text.
          equal = !key.empty() && key == IsbnMatchKey(sv).Key;
        }
        matched = mode == PairMode::All ? matched && equal : matched || equal;
      }
      if (matched) {
        // Marks are only ever set, never cleared, so a row matched by several partners stays 1.
        m.buyer[static_cast<size_t>(b)] = m.supplier[static_cast<size_t>(s)] = 1;
        m.lastBuyer = b;
        m.lastSupplier = s;
      }
    }
  }
  return m;
}

// Cells drawn from a small alphabet so that values repeat, with empty cells.
SheetGrid RandomTable(std::mt19937& rng, int columns, int rows) {
  // The doubled "" makes empty cells more frequent, and the near-duplicates differ only by
  // hyphens, case or a trailing blank, which a plain text pair must tell apart.
  static const char* kValues[] = {"", "", "7500637721", "7-5006-3772-1", "abc", "ABC", "abc ", "书名", "x"};
  SheetGrid t(rows, columns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) t.at(r, c) = kValues[rng() % std::size(kValues)];
  return t;
}

SheetGrid Table(std::initializer_list<std::vector<std::string>> rows) {
  SheetGrid t;
  for (const auto& row : rows) t.AppendRow(row);
  return t;
}

TEST(SheetMatchTest, SameMarksAsComparingEveryRowPair) {
  LUMARIN_SEEDED_TEST_SEED(seed);
  std::mt19937 rng(seed);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // One to three columns and zero to eleven rows, so empty grids and grids with no data row
    // below a first data row of 1 both occur.
    const int columns = 1 + static_cast<int>(rng() % 3);
    SheetGrid buyer = RandomTable(rng, columns, static_cast<int>(rng() % 12));
    SheetGrid supplier = RandomTable(rng, columns, static_cast<int>(rng() % 12));
    // bf and sf are 0 or 1, deciding whether row 0 counts as data.
    int64_t bf = rng() % 2, sf = rng() % 2;
    ColumnIndexPairs pairs;
    // One to three pairs, whose columns may repeat or cross, e.g. buyer column 2 against supplier
    // column 0.
    for (int p = 1 + static_cast<int>(rng() % 3); p > 0; --p)
      pairs.emplace_back(static_cast<int>(rng() % columns), static_cast<int>(rng() % columns));
    for (PairMode mode : {PairMode::All, PairMode::Any}) {
      RowMarks fast;
      // MatchRows returns false only for a stopped run, as the last test shows; ASSERT ends the
      // test on a false.
      ASSERT_TRUE(MatchRows(buyer, bf, supplier, sf, pairs, mode, &fast));
      RowMarks plain = AllPairsMarks(buyer, bf, supplier, sf, pairs, mode);
      EXPECT_EQ(fast.buyer, plain.buyer);
      EXPECT_EQ(fast.supplier, plain.supplier);
      EXPECT_EQ(fast.lastBuyer, plain.lastBuyer);
      EXPECT_EQ(fast.lastSupplier, plain.lastSupplier);
    }
  }
}

// Pairs by ISBN among ordinary pairs, on cells that hold codes in every form.
TEST(SheetMatchTest, PairsByIsbnGiveTheMarksOfComparingEveryRowPairByKey) {
  LUMARIN_SEEDED_TEST_SEED(seed);
  std::mt19937 rng(seed);
  const std::vector<std::string>& codes = AnyFormCodes();
  auto table = [&](int columns, int rows) {
    SheetGrid t(rows, columns);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c)
        t.at(r, c) = c == 0 ? codes[rng() % codes.size()] : std::string(1, "ab"[rng() % 2]);
    return t;
  };
  int marked = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const int columns = 1 + static_cast<int>(rng() % 3);
    SheetGrid buyer = table(columns, static_cast<int>(rng() % 14));
    SheetGrid supplier = table(columns, static_cast<int>(rng() % 14));
    int64_t bf = rng() % 2, sf = rng() % 2;
    ColumnIndexPairs pairs;
    std::vector<bool> byIsbn;
    for (int p = 1 + static_cast<int>(rng() % 3); p > 0; --p) {
      pairs.emplace_back(static_cast<int>(rng() % columns), static_cast<int>(rng() % columns));
      // About two pairs in three are compared by ISBN key.
      byIsbn.push_back(rng() % 3 != 0);
    }
    for (PairMode mode : {PairMode::All, PairMode::Any}) {
      RowMarks fast;
      // The empty braces pass no stop callback, the argument that the last test fills with a
      // lambda.
      ASSERT_TRUE(MatchRows(buyer, bf, supplier, sf, pairs, mode, &fast, {}, byIsbn));
      RowMarks plain = AllPairsMarks(buyer, bf, supplier, sf, pairs, mode, byIsbn);
      EXPECT_EQ(fast.buyer, plain.buyer);
      EXPECT_EQ(fast.supplier, plain.supplier);
      EXPECT_EQ(fast.lastBuyer, plain.lastBuyer);
      EXPECT_EQ(fast.lastSupplier, plain.lastSupplier);
      // A match makes lastBuyer at least bf, hence non-negative, so the final EXPECT_GT fails if
      // the random tables never produced a single match.
      marked += plain.lastBuyer >= 0;
      // Every data-row cell of a pair by ISBN is counted once per such pair.
      IsbnKeyTally buyerKeys, supplierKeys;
      // The tally is rebuilt per mode and repeats per ISBN pair, so a column used by two such
      // pairs is counted twice; only the corrected and noKey counts are compared.
      for (size_t p = 0; p < pairs.size(); ++p) {
        if (!byIsbn[p]) continue;
        for (int64_t r = bf; r < buyer.rowCount(); ++r) buyerKeys.Note(IsbnMatchKey(buyer.at(r, pairs[p].first)));
        for (int64_t r = sf; r < supplier.rowCount(); ++r)
          supplierKeys.Note(IsbnMatchKey(supplier.at(r, pairs[p].second)));
      }
      EXPECT_EQ(fast.buyerKeys.corrected, buyerKeys.corrected);
      EXPECT_EQ(fast.buyerKeys.noKey, buyerKeys.noKey);
      EXPECT_EQ(fast.supplierKeys.corrected, supplierKeys.corrected);
      EXPECT_EQ(fast.supplierKeys.noKey, supplierKeys.noKey);
    }
  }
  EXPECT_GT(marked, 0);
}

TEST(SheetMatchTest, APairByIsbnMatchesOneBookInAnyFormAndNothingWithoutACode) {
  SheetGrid buyer =
      Table({{"ISBN", "书名"}, {"978-7-5006-3772-1", "A"}, {"", "B"}, {"abc", "C"}, {"7-02-000220-X", "D"}});
  SheetGrid supplier = Table({{"ISBN", "书名"}, {"7500637721", "A"}, {"", "B"}, {"abc", "C"}, {"702000220x 3", "E"}});
  struct {
    const char* name;
    PairMode mode;
    std::vector<bool> byIsbn;
    std::vector<char> buyerMarks, supplierMarks;
  } cases[] = {
      {"the texts differ", PairMode::All, {false}, {0, 0, 1, 1, 0}, {0, 0, 1, 1, 0}},
      {"the keys agree; empty and junk cells agree with nothing",
       PairMode::All,
       {true},
       {0, 1, 0, 0, 1},
       {0, 1, 0, 0, 1}},
      {"且: key and title", PairMode::All, {true, false}, {0, 1, 0, 0, 0}, {0, 1, 0, 0, 0}},
      {"或: key or title", PairMode::Any, {true, false}, {0, 1, 1, 1, 1}, {0, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ColumnIndexPairs pairs = {{0, 0}};
    // A second flag adds the title pair so that pairs and byIsbn stay the same length.
    if (c.byIsbn.size() > 1) pairs.push_back({1, 1});
    RowMarks m;
    // Matching starts at row 1 on both sides, so the header, which agrees as text, never gets a
    // mark.
    ASSERT_TRUE(MatchRows(buyer, 1, supplier, 1, pairs, c.mode, &m, {}, c.byIsbn));
    EXPECT_EQ(m.buyer, c.buyerMarks);
    EXPECT_EQ(m.supplier, c.supplierMarks);
  }
}

struct MatchCase {
  const char* name;
  SheetGrid buyer, supplier;
  PairMode mode;
  std::vector<char> buyerMarks, supplierMarks;
};

TEST(SheetMatchTest, CellsAgreeOnlyWhenByteForByteEqual) {
  auto table = [](std::initializer_list<std::vector<std::string>> rows) {
    SheetGrid t;
    t.AppendRow({"ISBN", "书名"});
    for (const auto& row : rows) t.AppendRow(row);
    return t;
  };
  const std::vector<MatchCase> cases = {
      {"all pairs must agree", table({{"1", "A"}, {"1", "B"}}), table({{"1", "A"}}), PairMode::All, {0, 1, 0}, {0, 1}},
      {"one pair is enough", table({{"1", "A"}, {"1", "B"}}), table({{"1", "A"}}), PairMode::Any, {0, 1, 1}, {0, 1}},
      {"hyphens, case and a trailing blank count",
       table({{"9787500637721", "abc"}, {"x", "abc "}}),
       table({{"978-7-5006-3772-1", "ABC"}}),
       PairMode::Any,
       {0, 0, 0},
       {0, 0}},
      {"blank rows agree", table({{"", ""}}), table({{"", ""}, {"1", ""}}), PairMode::All, {0, 1}, {0, 1, 0}},
      {"one buyer row marks three supplier rows",
       table({{"1", "A"}}),
       table({{"1", "A"}, {"2", "B"}, {"1", "A"}, {"1", "A"}}),
       PairMode::All,
       {0, 1},
       {0, 1, 0, 1, 1}},
  };
  // Column 0 is compared with column 0 and column 1 with column 1 in every case.
  const ColumnIndexPairs pairs = {{0, 0}, {1, 1}};
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    RowMarks m;
    // The last case shows duplicate supplier rows are not collapsed: supplier rows 1, 3 and 4 all
    // get marks from one buyer row.
    ASSERT_TRUE(MatchRows(c.buyer, 1, c.supplier, 1, pairs, c.mode, &m));
    EXPECT_EQ(m.buyer, c.buyerMarks);
    EXPECT_EQ(m.supplier, c.supplierMarks);
  }
}

TEST(SheetMatchTest, PairNamesTakeTheLastColumnOfThatName) {
  // The name is looked up in the first row; "ISBN" appears at columns 0 and 2, and the later one
  // wins.
  const SheetGrid t = Table({{"ISBN", "标记", "ISBN"}, {"1", "", "2"}});
  EXPECT_EQ(FindNamedColumn(t, "ISBN"), 2);
  EXPECT_EQ(FindNamedColumn(t, "标记"), 1);
  EXPECT_EQ(FindNamedColumn(t, "题名"), -1);
  EXPECT_EQ(FindNamedColumn(SheetGrid{}, "ISBN"), -1);
}

TEST(SheetMatchTest, AStoppedRunSaysSo) {
  const SheetGrid t = Table({{"a"}, {"1"}, {"2"}});
  RowMarks m;
  int calls = 0;
  // The callback receives an int64_t and returning false stops the run: the first call returns
  // true, the second false, so MatchRows returns false after exactly two calls.
  EXPECT_FALSE(MatchRows(t, 0, t, 0, {{0, 0}}, PairMode::Any, &m, [&](int64_t) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
