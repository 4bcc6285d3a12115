#include "features/sheet_match.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/isbn_key.h"

namespace lumarin {

namespace {

const std::string kEmptyCell;

// What one side's cells are compared by, pair by pair: the cell itself, or
// for a pair by ISBN the cell's key (computed once per cell, and counted in
// `tally` for the data rows from `first`). Value() is null for a cell that
// agrees with nothing (no key).
class PairValues {
 public:
  PairValues(const SheetGrid& table, size_t first, const ColumnIndexPairs& pairs, const std::vector<bool>& byIsbn,
             bool buyerSide, IsbnKeyTally* tally)
      : table_(table), pairs_(pairs), buyerSide_(buyerSide), keys_(pairs.size()) {
    for (size_t p = 0; p < pairs.size() && p < byIsbn.size(); ++p) {
      if (!byIsbn[p]) continue;
      keys_[p].resize(static_cast<size_t>(table.rowCount()));
      for (int64_t r = 0; r < table.rowCount(); ++r) {
        IsbnMatchKeyResult key = IsbnMatchKey(CellAt(table, r, Column(p)));
        if (static_cast<size_t>(r) >= first) tally->Note(key);
        keys_[p][static_cast<size_t>(r)] = std::move(key.Key);
      }
    }
  }
  const std::string* Value(size_t row, size_t p) const {
    if (keys_[p].empty()) return &CellAt(table_, static_cast<int64_t>(row), Column(p));
    const std::string& key = keys_[p][row];
    return key.empty() ? nullptr : &key;
  }

 private:
  int Column(size_t p) const { return buyerSide_ ? pairs_[p].first : pairs_[p].second; }
  const SheetGrid& table_;
  const ColumnIndexPairs& pairs_;
  bool buyerSide_;
  std::vector<std::vector<std::string>> keys_;  // per pair by ISBN: each row's key
};

// The paired cells of one row as one key: each value preceded by its length,
// so that no two different value lists give the same key. False when a cell
// agrees with nothing (then neither does the row).
bool RowKey(const PairValues& values, size_t row, size_t pairCount, std::string* key) {
  key->clear();
  for (size_t p = 0; p < pairCount; ++p) {
    const std::string* cell = values.Value(row, p);
    if (!cell) return false;
    *key += std::to_string(cell->size());
    *key += ':';
    *key += *cell;
  }
  return true;
}

// While the supplier table is indexed before the first buyer row (the
// progress at 0), or marked after the last (the progress at its end): the
// progress is asked now and then whether to go on.
bool StillGoing(const RowProgress& progress, size_t supplierRow, int64_t buyerRowsDone) {
  return !progress || supplierRow % 64 != 0 || progress(buyerRowsDone);
}

bool MatchAll(const SheetGrid& buyer, size_t buyerFirst, const SheetGrid& supplier, size_t supplierFirst,
              const ColumnIndexPairs& pairs, const std::vector<bool>& byIsbn, RowMarks* marks,
              const RowProgress& progress) {
  const PairValues buyerValues(buyer, buyerFirst, pairs, byIsbn, true, &marks->buyerKeys);
  const PairValues supplierValues(supplier, supplierFirst, pairs, byIsbn, false, &marks->supplierKeys);
  // Each key of the supplier's rows: its last row, and whether a buyer row
  // has it too (which marks every supplier row of that key).
  struct KeyRows {
    int64_t last = 0;
    bool matched = false;
  };
  const size_t supplierRows = static_cast<size_t>(supplier.rowCount());
  std::unordered_map<std::string, KeyRows> lastSupplierOf;
  lastSupplierOf.reserve(supplierRows - std::min(supplierFirst, supplierRows));
  std::vector<KeyRows*> keyOf(supplierRows, nullptr);
  std::string key;
  for (size_t s = supplierFirst; s < supplierRows; ++s) {
    if (RowKey(supplierValues, s, pairs.size(), &key)) {
      KeyRows& rows = lastSupplierOf[key];
      rows.last = static_cast<int64_t>(s);
      keyOf[s] = &rows;
    }
    if (!StillGoing(progress, s, 0)) return false;
  }
  for (size_t b = buyerFirst; b < static_cast<size_t>(buyer.rowCount()); ++b) {
    if (!RowKey(buyerValues, b, pairs.size(), &key)) {
      if (progress && !progress(static_cast<int64_t>(b - buyerFirst + 1))) return false;
      continue;
    }
    auto it = lastSupplierOf.find(key);
    if (it != lastSupplierOf.end()) {
      marks->buyer[b] = 1;
      marks->lastBuyer = static_cast<int64_t>(b);
      marks->lastSupplier = it->second.last;
      it->second.matched = true;
    }
    if (progress && !progress(static_cast<int64_t>(b - buyerFirst + 1))) return false;
  }
  const int64_t buyerRows = static_cast<int64_t>(buyer.rowCount()) - static_cast<int64_t>(buyerFirst);
  for (size_t s = supplierFirst; s < supplierRows; ++s) {
    if (keyOf[s] && keyOf[s]->matched) marks->supplier[s] = 1;
    if (!StillGoing(progress, s, buyerRows)) return false;
  }
  return true;
}

bool MatchAny(const SheetGrid& buyer, size_t buyerFirst, const SheetGrid& supplier, size_t supplierFirst,
              const ColumnIndexPairs& pairs, const std::vector<bool>& byIsbn, RowMarks* marks,
              const RowProgress& progress) {
  const size_t n = pairs.size();
  const PairValues buyerCells(buyer, buyerFirst, pairs, byIsbn, true, &marks->buyerKeys);
  const PairValues supplierCells(supplier, supplierFirst, pairs, byIsbn, false, &marks->supplierKeys);
  std::vector<std::unordered_map<std::string_view, int64_t>> lastSupplierOf(n);
  std::vector<std::unordered_set<std::string_view>> buyerValues(n);
  for (size_t p = 0; p < n; ++p)
    for (size_t s = supplierFirst; s < static_cast<size_t>(supplier.rowCount()); ++s) {
      if (const std::string* value = supplierCells.Value(s, p)) lastSupplierOf[p][*value] = static_cast<int64_t>(s);
      if (!StillGoing(progress, s, 0)) return false;
    }
  for (size_t b = buyerFirst; b < static_cast<size_t>(buyer.rowCount()); ++b) {
    int64_t last = -1;
    for (size_t p = 0; p < n; ++p) {
      const std::string* cell = buyerCells.Value(b, p);
      if (!cell) continue;
      std::string_view value = *cell;
      buyerValues[p].insert(value);
      auto it = lastSupplierOf[p].find(value);
      if (it != lastSupplierOf[p].end() && it->second > last) last = it->second;
    }
    if (last >= 0) {
      marks->buyer[b] = 1;
      marks->lastBuyer = static_cast<int64_t>(b);
      marks->lastSupplier = last;
    }
    if (progress && !progress(static_cast<int64_t>(b - buyerFirst + 1))) return false;
  }
  const int64_t buyerRows = static_cast<int64_t>(buyer.rowCount()) - static_cast<int64_t>(buyerFirst);
  for (size_t s = supplierFirst; s < static_cast<size_t>(supplier.rowCount()); ++s) {
    for (size_t p = 0; p < n && !marks->supplier[s]; ++p)
      if (const std::string* value = supplierCells.Value(s, p); value && buyerValues[p].count(*value))
        marks->supplier[s] = 1;
    if (!StillGoing(progress, s, buyerRows)) return false;
  }
  return true;
}

}  // namespace

const std::string& CellAt(const SheetGrid& table, int64_t row, int64_t column) {
  if (row < 0 || column < 0 || row >= table.rowCount() || column >= table.columnCount()) return kEmptyCell;
  return table.at(row, column);
}

int FindNamedColumn(const SheetGrid& table, const std::string& name) {
  if (table.rowCount() == 0) return -1;
  for (int64_t c = table.columnCount(); c-- > 0;)
    if (table.at(0, c) == name) return static_cast<int>(c);
  return -1;
}

bool MatchRows(const SheetGrid& buyer, int64_t buyerFirst, const SheetGrid& supplier, int64_t supplierFirst,
               const ColumnIndexPairs& pairs, PairMode mode, RowMarks* marks, const RowProgress& progress,
               const std::vector<bool>& byIsbn) {
  *marks = RowMarks{};
  marks->buyer.assign(static_cast<size_t>(buyer.rowCount()), 0);
  marks->supplier.assign(static_cast<size_t>(supplier.rowCount()), 0);
  const size_t bf = static_cast<size_t>(buyerFirst), sf = static_cast<size_t>(supplierFirst);
  if (mode == PairMode::All) return MatchAll(buyer, bf, supplier, sf, pairs, byIsbn, marks, progress);
  return MatchAny(buyer, bf, supplier, sf, pairs, byIsbn, marks, progress);
}

}  // namespace lumarin
