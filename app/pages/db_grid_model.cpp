/*
 * Serves the rows of one main table to a Qt view by record number. Reload fetches the full recno
 * list, and RowCells reads one 256-row page on demand, caching only that page. At most one row
 * carries an edit. setData puts it in pending_ and the as-read row in seen_. data shows the
 * pending copy. Post writes it through SaveBuyerCopies or SaveTallyRow; Cancel and Reload drop it.
 * Post, Cancel and Reload all invalidate the cached page, so the next read fetches fresh rows.
 */
#include "app/pages/db_grid_model.h"

#include <algorithm>

#include "app/qt_text.h"
#include "features/tally_maintenance.h"

namespace lumarin {

namespace {

// Row 600, for example, lies in page 600/256 = 2, which covers rows 512 to 767, and sits in slot
// 600%256 = 88 of the cache.
constexpr int kPageRows = 256;

}  // namespace

DbGridModel::DbGridModel(MainTable table, Context& ctx, QObject* parent)
    : QAbstractTableModel(parent), table_(table), ctx_(ctx) {}

int DbGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(recnos_.size());
}

int DbGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

const DbGridModel::Cells* DbGridModel::RowCells(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  // A row with a pending edit is served from pending_ and never from the cache.
  if (row == pendingRow_) return &pending_;
  const int page = row / kPageRows;
  if (page != cachedPage_) {
    cache_.clear();
    cachedPage_ = page;
    const size_t first = static_cast<size_t>(page) * kPageRows;
    // The last page is clipped to the list. With 600 recnos, page 2 has first 512 and last
    // min(600, 768) - 1 = 599, so 88 cells.
    const size_t last = std::min(recnos_.size(), first + kPageRows) - 1;
    std::vector<Cells> cells(last - first + 1);
    // Maps a returned recno to its cell by binary search, which needs this page's recnos in
    // ascending order. A row returned for a recno outside the list is skipped.
    auto slot = [&](int64_t recno) -> Cells* {
      auto it = std::lower_bound(recnos_.begin() + first, recnos_.begin() + last + 1, recno);
      return (it != recnos_.begin() + last + 1 && *it == recno) ? &cells[it - recnos_.begin() - first] : nullptr;
    };
    try {
      if (table_ == MainTable::Buyer) {
        for (const BuyerRow& r : ReadBuyerRows(ctx_, recnos_[first], recnos_[last]))
          if (Cells* c = slot(r.recno)) *c = {QVariant::fromValue(r.recno), ToQ(r.title), ToQ(r.isbn), r.rsnumber};
      } else {
        for (const TallyRow& r : ReadTallyRows(ctx_, recnos_[first], recnos_[last]))
          if (Cells* c = slot(r.recno)) *c = {QVariant::fromValue(r.recno), ToQ(r.isbn), r.rsnumber, ToQ(r.indate)};
      }
    } catch (const std::exception&) {
      // A row that cannot be read shows empty; the next Reload tries again.
    }
    cache_ = std::move(cells);
  }
  const Cells& c = cache_[static_cast<size_t>(row % kPageRows)];
  // A cell that no row filled is empty, so data() gets null and shows nothing.
  return c.isEmpty() ? nullptr : &c;
}

QVariant DbGridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const Cells* cells = RowCells(index.row());
  if (!cells || index.column() >= cells->size()) return {};
  return cells->at(index.column());
}

QVariant DbGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
  if (role != Qt::DisplayRole) return {};
  static const char* const kBuyer[] = {"序号", "书名", "ISBN", "复本"};
  static const char* const kLocale[] = {"序号", "ISBN", "采购数量", "时间"};
  // Both tables have exactly four columns; anything else has no header.
  if (section < 0 || section > 3) return {};
  return QString::fromUtf8((table_ == MainTable::Buyer ? kBuyer : kLocale)[section]);
}

Qt::ItemFlags DbGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // Buyer allows edits to column 3 only; locale allows every column but 0.
  const bool editable = table_ == MainTable::Buyer ? index.column() == 3 : index.column() >= 1;
  return editable ? f | Qt::ItemIsEditable : f;
}

bool DbGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  // Editing a new row first posts the previous one. A failure goes to onError, and that earlier
  // edit is lost.
  if (pendingRow_ >= 0 && pendingRow_ != index.row()) PostOrReport();
  const Cells* cells = RowCells(index.row());
  if (!cells) return false;
  Cells edited = *cells;
  // seen_ is captured only on a row's first edit, so later edits to the same row keep the original
  // values.
  if (pendingRow_ != index.row()) seen_ = *cells;  // the row as read, before its first edit
  const bool count = index.column() == (table_ == MainTable::Buyer ? 3 : 2);
  // The count column is stored as an int ("3" becomes 3, and non-numeric text becomes 0); the
  // others are stored as text.
  edited[index.column()] = count ? QVariant(value.toInt()) : QVariant(value.toString());
  pending_ = edited;
  pendingRow_ = index.row();
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), 3));
  return true;
}

void DbGridModel::Post() {
  if (pendingRow_ < 0) return;
  const Cells cells = pending_;
  const Cells seen = seen_;
  const int row = pendingRow_;
  // Cleared before the write, so a throwing save still drops the edit.
  pendingRow_ = -1;
  cachedPage_ = -1;
  const int64_t recno = cells[0].toLongLong();
  // For buyer, only the copy count is written. For locale, both the row as read and the edited row
  // go to SaveTallyRow.
  if (table_ == MainTable::Buyer)
    SaveBuyerCopies(ctx_, recno, cells[3].toInt());
  else
    SaveTallyRow(ctx_, {recno, FromQ(seen[1].toString()), seen[2].toInt(), FromQ(seen[3].toString())},
                 {recno, FromQ(cells[1].toString()), cells[2].toInt(), FromQ(cells[3].toString())});
  // Tells the view to re-read the row, which now comes from a fresh page read.
  emit dataChanged(index(row, 0), index(row, 3));
}

void DbGridModel::PostOrReport() {
  try {
    Post();
  } catch (const std::exception& e) {
    if (onError) onError(e.what());
  }
}

void DbGridModel::Cancel() {
  if (pendingRow_ < 0) return;
  const int row = pendingRow_;
  pendingRow_ = -1;
  cachedPage_ = -1;
  emit dataChanged(index(row, 0), index(row, 3));
}

void DbGridModel::Reload() {
  beginResetModel();
  pendingRow_ = -1;
  cachedPage_ = -1;
  cache_.clear();
  recnos_.clear();
  // endResetModel must pair with beginResetModel even when TableRecnos throws. The model is then
  // left with no rows.
  try {
    recnos_ = TableRecnos(ctx_, table_);
  } catch (...) {
    endResetModel();
    throw;
  }
  endResetModel();
}

int64_t DbGridModel::RecnoAt(int row) const {
  return row >= 0 && row < rowCount() ? recnos_[static_cast<size_t>(row)] : 0;
}

int32_t DbGridModel::CountAt(int row) const {
  const Cells* cells = RowCells(row);
  // Reads column 3 for buyer and column 2 for locale, the same columns setData treats as counts.
  return cells ? cells->at(table_ == MainTable::Buyer ? 3 : 2).toInt() : 0;
}

}  // namespace lumarin
