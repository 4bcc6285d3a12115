// "现场采购数据维护" (the buyer and tally tabs: the grids' rows, bulk count
// changes, deletions, clearing, the text export) and the export group
// "将现采结果输出" of the purchase page. The window and lumarin-cli reach the
// database only through these functions (and those of the other engines);
// the row types and MainTable come from data/database.h.
//
// Jobs that only read (rows, counts, exports) work on a read-only database;
// jobs that change rows throw EDatabaseError with DatabaseReadOnlyMessage
// before they change anything. Every database failure throws
// EDatabaseError.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/job.h"
#include "data/database.h"

namespace lumarin {

struct Context;
class PageProgress;

// ---- the grids ------------------------------------------------------------

// The recno of every row of the table, ascending (the grid's row order).
std::vector<int64_t> TableRecnos(Context& ctx, MainTable table);
// Rows with first <= recno <= last, ascending.
std::vector<BuyerRow> ReadBuyerRows(Context& ctx, int64_t first = 0,
                                    int64_t last = std::numeric_limits<int64_t>::max());
std::vector<TallyRow> ReadTallyRows(Context& ctx, int64_t first = 0,
                                    int64_t last = std::numeric_limits<int64_t>::max());
// A row edited in a grid, written when the grid leaves it (a vanished row
// is no error). A tally row: `seen` as the grid read it, `edited` as the
// user left it; its count moves by the difference (Database::EditTallyRow),
// so that purchases made meanwhile by other clerks stay counted.
void SaveBuyerCopies(Context& ctx, int64_t recno, int32_t copies);
void SaveTallyRow(Context& ctx, const TallyRow& seen, const TallyRow& edited);

// Calls back once per row in ascending recno (lumarin-cli's listings).
void ForEachStoredBuyerRow(Context& ctx, const std::function<void(const BuyerRow&)>& callback);
void ForEachStoredTallyRow(Context& ctx, const std::function<void(const TallyRow&)>& callback);
// The tally per title and clerk (Database::ForEachClerkTallyRow), read
// whole: the per-clerk grid and `tally list --by-clerk`.
std::vector<ClerkTallyRow> ReadClerkTallyRows(Context& ctx);
// The clerk column's text: the clerk, or "（未知）" for the copies no clerk
// is known for.
std::string ClerkText(const std::string& clerk);

// "设置": sets rsnumber of every row of the tab's table to the field's whole
// number (an empty or non-numeric text counts as 0). "增减": adds it to every
// row. No question, no message. A number outside 32 bits is refused with a
// message; a result outside 32 bits changes no row and throws
// EDatabaseError.
JobOutcome SetAllCounts(Context& ctx, MainTable table, const std::string& fieldText);
JobOutcome AdjustAllCounts(Context& ctx, MainTable table, const std::string& fieldText);

// "<<删除当前行": deletes the tally row with this recno (the grid's current
// row) when its count is still `seenCount`, the count the grid shows;
// recno 0 (no current row) does nothing. A row whose count another clerk
// changed meanwhile stays, and the user is told ("该行的采购数量已被改动……").
// Returns true when a row went.
bool DeleteCurrentTallyRow(Context& ctx, int64_t recno, int32_t seenCount);
// The same for a row known by its recno alone (lumarin-cli): deletes it as
// it stands now. False when there is no such row.
bool DeleteTallyRowByRecno(Context& ctx, int64_t recno);

// "删除所有数量为零的行": deletes every tally row whose count is 0 (negative
// counts stay); returns how many went.
int64_t DeleteZeroCountRows(Context& ctx);

// Whether clearing a whole table asks first.
enum class ClearQuestion {
  Ask,   // the window: one misclick must not lose a fair's purchases
  None,  // lumarin-cli: a script that asks for it means it
};

// "清空所有采购方数据" / "*清空所有现采数据": nothing when the table is empty.
// A read-only database is said (EDatabaseError) before anything is asked.
// Otherwise, with ClearQuestion::Ask, first the question "确定要清空全部采购方
// 数据（共N条）吗？" / "确定要清空全部现采数据（共N条）吗？" (Yes/No, No the
// default); No changes nothing. Then ClearBuyerTable / ClearLocaleTable and
// the information box "完成清空采购方数据库!" / "完成清空本次现采数据库!".
// Returns true when the table was cleared. A failure shows no box and
// throws EDatabaseError.
bool ClearAllRows(Context& ctx, MainTable table, ClearQuestion question);

// The number of tally rows (the page does nothing for "导出文本 >>>" on an
// empty tally, before it shows the file box).
int64_t TallyRowCount(Context& ctx);

// "导出文本 >>>" after the file box: writes one line per tally row in recno
// order, isbn + two blanks + rsnumber + CR LF (no file when the tally is
// empty), then "导出完成!". Refuses the database file as the target.
JobOutcome ExportTallyText(Context& ctx, const std::string& path);

struct TallyExportSettings {
  std::string isbnFile;     // "ISBN文件"; empty
  bool withCopies = false;  // "带复本输出", unticked
};

// "导出" of "将现采结果输出": refuses a blank file name (plain box "请指定你要
// 输出的ISBN文件的文件名和路径！"); writes one line per tally row, isbn, or
// isbn + one blank + rsnumber with the box ticked, CR LF after each; an
// empty tally writes no file. Always ends with "导出完成!". Progress goes to
// `progress` (the group's label and bar), or the shell's bar when null.
JobOutcome ExportTally(Context& ctx, const TallyExportSettings& settings, PageProgress* progress = nullptr);

}  // namespace lumarin
