#include "features/sheet_match.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace lumarin {

namespace {

const std::string kEmptyCell;

// The paired cells of one row as one key: each value preceded by its length,
// so that no two different value lists give the same key.
std::string RowKey(const SheetGrid& table, size_t row, const ColumnIndexPairs& pairs, bool buyerSide) {
  std::string key;
  for (const auto& [b, s] : pairs) {
    const std::string& cell = CellAt(table, static_cast<int64_t>(row), buyerSide ? b : s);
    key += std::to_string(cell.size());
    key += ':';
    key += cell;
  }
  return key;
}

bool MatchAll(const SheetGrid& buyer, size_t buyerFirst, const SheetGrid& supplier, size_t supplierFirst,
              const ColumnIndexPairs& pairs, RowMarks* marks, const RowProgress& progress) {
  std::unordered_map<std::string, int64_t> lastSupplierOf;
  std::vector<std::string> supplierKeys(static_cast<size_t>(supplier.rowCount()));
  for (size_t s = supplierFirst; s < static_cast<size_t>(supplier.rowCount()); ++s) {
    supplierKeys[s] = RowKey(supplier, s, pairs, false);
    lastSupplierOf[supplierKeys[s]] = static_cast<int64_t>(s);
  }
  std::unordered_set<std::string> buyerKeys;
  for (size_t b = buyerFirst; b < static_cast<size_t>(buyer.rowCount()); ++b) {
    std::string key = RowKey(buyer, b, pairs, true);
    auto it = lastSupplierOf.find(key);
    if (it != lastSupplierOf.end()) {
      marks->buyer[b] = 1;
      marks->lastBuyer = static_cast<int64_t>(b);
      marks->lastSupplier = it->second;
    }
    buyerKeys.insert(std::move(key));
    if (progress && !progress(static_cast<int64_t>(b - buyerFirst + 1))) return false;
  }
  for (size_t s = supplierFirst; s < static_cast<size_t>(supplier.rowCount()); ++s)
    if (buyerKeys.count(supplierKeys[s])) marks->supplier[s] = 1;
  return true;
}

bool MatchAny(const SheetGrid& buyer, size_t buyerFirst, const SheetGrid& supplier, size_t supplierFirst,
              const ColumnIndexPairs& pairs, RowMarks* marks, const RowProgress& progress) {
  const size_t n = pairs.size();
  std::vector<std::unordered_map<std::string_view, int64_t>> lastSupplierOf(n);
  std::vector<std::unordered_set<std::string_view>> buyerValues(n);
  for (size_t p = 0; p < n; ++p)
    for (size_t s = supplierFirst; s < static_cast<size_t>(supplier.rowCount()); ++s)
      lastSupplierOf[p][CellAt(supplier, static_cast<int64_t>(s), pairs[p].second)] = static_cast<int64_t>(s);
  for (size_t b = buyerFirst; b < static_cast<size_t>(buyer.rowCount()); ++b) {
    int64_t last = -1;
    for (size_t p = 0; p < n; ++p) {
      std::string_view value = CellAt(buyer, static_cast<int64_t>(b), pairs[p].first);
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
  for (size_t s = supplierFirst; s < static_cast<size_t>(supplier.rowCount()); ++s)
    for (size_t p = 0; p < n && !marks->supplier[s]; ++p)
      if (buyerValues[p].count(CellAt(supplier, static_cast<int64_t>(s), pairs[p].second))) marks->supplier[s] = 1;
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
               const ColumnIndexPairs& pairs, PairMode mode, RowMarks* marks, const RowProgress& progress) {
  *marks = RowMarks{};
  marks->buyer.assign(static_cast<size_t>(buyer.rowCount()), 0);
  marks->supplier.assign(static_cast<size_t>(supplier.rowCount()), 0);
  const size_t bf = static_cast<size_t>(buyerFirst), sf = static_cast<size_t>(supplierFirst);
  if (mode == PairMode::All) return MatchAll(buyer, bf, supplier, sf, pairs, marks, progress);
  return MatchAny(buyer, bf, supplier, sf, pairs, marks, progress);
}

}  // namespace lumarin
