#include "features/sheet_match.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace lumarin {

namespace {

const std::string kEmptyCell;

// The paired cells of one row as one key: each value preceded by its length,
// so that no two different value lists give the same key.
std::string RowKey(const TextRows& table, size_t row, const ColumnIndexPairs& pairs, bool buyerSide) {
  std::string key;
  for (const auto& [b, s] : pairs) {
    const std::string& cell = CellAt(table, row, static_cast<size_t>(buyerSide ? b : s));
    key += std::to_string(cell.size());
    key += ':';
    key += cell;
  }
  return key;
}

bool MatchAll(const TextRows& buyer, size_t buyerFirst, const TextRows& supplier, size_t supplierFirst,
              const ColumnIndexPairs& pairs, RowMarks* marks, const RowProgress& progress) {
  std::unordered_map<std::string, int64_t> lastSupplierOf;
  std::vector<std::string> supplierKeys(supplier.size());
  for (size_t s = supplierFirst; s < supplier.size(); ++s) {
    supplierKeys[s] = RowKey(supplier, s, pairs, false);
    lastSupplierOf[supplierKeys[s]] = static_cast<int64_t>(s);
  }
  std::unordered_set<std::string> buyerKeys;
  for (size_t b = buyerFirst; b < buyer.size(); ++b) {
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
  for (size_t s = supplierFirst; s < supplier.size(); ++s)
    if (buyerKeys.count(supplierKeys[s])) marks->supplier[s] = 1;
  return true;
}

bool MatchAny(const TextRows& buyer, size_t buyerFirst, const TextRows& supplier, size_t supplierFirst,
              const ColumnIndexPairs& pairs, RowMarks* marks, const RowProgress& progress) {
  const size_t n = pairs.size();
  std::vector<std::unordered_map<std::string_view, int64_t>> lastSupplierOf(n);
  std::vector<std::unordered_set<std::string_view>> buyerValues(n);
  for (size_t p = 0; p < n; ++p)
    for (size_t s = supplierFirst; s < supplier.size(); ++s)
      lastSupplierOf[p][CellAt(supplier, s, static_cast<size_t>(pairs[p].second))] = static_cast<int64_t>(s);
  for (size_t b = buyerFirst; b < buyer.size(); ++b) {
    int64_t last = -1;
    for (size_t p = 0; p < n; ++p) {
      std::string_view value = CellAt(buyer, b, static_cast<size_t>(pairs[p].first));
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
  for (size_t s = supplierFirst; s < supplier.size(); ++s)
    for (size_t p = 0; p < n && !marks->supplier[s]; ++p)
      if (buyerValues[p].count(CellAt(supplier, s, static_cast<size_t>(pairs[p].second)))) marks->supplier[s] = 1;
  return true;
}

}  // namespace

const std::string& CellAt(const TextRows& table, size_t row, size_t column) {
  if (row >= table.size() || column >= table[row].size()) return kEmptyCell;
  return table[row][column];
}

int FindNamedColumn(const TextRows& table, const std::string& name) {
  if (table.empty()) return -1;
  const auto& header = table[0];
  for (size_t c = header.size(); c-- > 0;)
    if (header[c] == name) return static_cast<int>(c);
  return -1;
}

bool MatchRows(const TextRows& buyer, int64_t buyerFirst, const TextRows& supplier, int64_t supplierFirst,
               const ColumnIndexPairs& pairs, PairMode mode, RowMarks* marks, const RowProgress& progress) {
  *marks = RowMarks{};
  marks->buyer.assign(buyer.size(), 0);
  marks->supplier.assign(supplier.size(), 0);
  const size_t bf = static_cast<size_t>(buyerFirst), sf = static_cast<size_t>(supplierFirst);
  if (mode == PairMode::All) return MatchAll(buyer, bf, supplier, sf, pairs, marks, progress);
  return MatchAny(buyer, bf, supplier, sf, pairs, marks, progress);
}

}  // namespace lumarin
