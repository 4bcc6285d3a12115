/*
 * Carries the tally tab's jobs to the database. Each function opens MainData with read or write
 * access for that call alone and leaves the rows' rules to Database. Count fields pass through
 * FieldNumber, which turns text into a 32-bit number or refuses it with a message. Deletions
 * compare the count the caller saw, so a change made meanwhile is noticed. The two exports write
 * the rows through an OutputFile while an EventPump keeps the window's events running.
 */
#include "features/tally_maintenance.h"

#include "core/common.h"
#include "core/output_rule.h"
#include "core/progress.h"
#include "data/database.h"
#include "features/whole_number.h"

namespace lumarin {

namespace {

// The field's whole number (0 for an empty or non-numeric text), or false
// after refusing a number too large for a count.
bool FieldNumber(Context& ctx, const std::string& text, int32_t* value) {
  *value = 0;
  // *value is zeroed first, so NotANumber (an empty field or "abc") leaves 0 and still returns
  // true.
  int32_t n = 0;
  switch (ParseWholeNumber(text, &n)) {
    case WholeNumber::Valid:
      *value = n;
      return true;
    case WholeNumber::NotANumber:
      return true;
    case WholeNumber::OutOfRange:
      // Only OutOfRange, such as "3000000000", reaches the message below and the false that
      // callers turn into JobOutcome::Refused.
      break;
  }
  ctx.shell.ShowMessage(MessageStyle::Information, Gbk("请输入-2147483648到2147483647之间的整数"));
  return false;
}

// The tally's exports read only the database: the output rule is all there is to check.
bool RefuseOutput(Context& ctx, const std::string& path) {
  // The path goes to CheckJobFiles as its only file, in the middle list; ShowRefusal shows any
  // refusal and answers true when there is one.
  return lumarin::ShowRefusal(ctx.shell, MessageStyle::Information, lumarin::CheckJobFiles(ctx, {{}, {path}, {}}));
}

void ShowExportDone(Context& ctx) { ctx.shell.ShowResult(MessageStyle::Information, Gbk("导出完成!")); }

}  // namespace

std::vector<int64_t> TableRecnos(Context& ctx, MainTable table) { return MainData(ctx, DbAccess::Read).Recnos(table); }

std::vector<BuyerRow> ReadBuyerRows(Context& ctx, int64_t first, int64_t last) {
  return MainData(ctx, DbAccess::Read).BuyerRows(first, last);
}

std::vector<TallyRow> ReadTallyRows(Context& ctx, int64_t first, int64_t last) {
  return MainData(ctx, DbAccess::Read).TallyRows(first, last);
}

void SaveBuyerCopies(Context& ctx, int64_t recno, int32_t copies) {
  MainData(ctx, DbAccess::Write).SetBuyerCopies(recno, copies);
}

void SaveTallyRow(Context& ctx, const TallyRow& seen, const TallyRow& edited) {
  MainData(ctx, DbAccess::Write).EditTallyRow(seen, edited);
}

void ForEachStoredBuyerRow(Context& ctx, const std::function<void(const BuyerRow&)>& callback) {
  MainData(ctx, DbAccess::Read).ForEachBuyerRow(callback);
}

void ForEachStoredTallyRow(Context& ctx, const std::function<void(const TallyRow&)>& callback) {
  MainData(ctx, DbAccess::Read).ForEachTallyRow(callback);
}

std::vector<ClerkTallyRow> ReadClerkTallyRows(Context& ctx) {
  std::vector<ClerkTallyRow> rows;
  MainData(ctx, DbAccess::Read).ForEachClerkTallyRow([&](const ClerkTallyRow& r) { rows.push_back(r); });
  return rows;
}

std::string ClerkText(const std::string& clerk) { return clerk.empty() ? Gbk("（未知）") : clerk; }

JobOutcome SetAllCounts(Context& ctx, MainTable table, const std::string& fieldText) {
  int32_t n = 0;
  if (!FieldNumber(ctx, fieldText, &n)) return JobOutcome::Refused;
  MainData(ctx, DbAccess::Write).SetAllCopies(table, n);
  return JobOutcome::Done;
}

JobOutcome AdjustAllCounts(Context& ctx, MainTable table, const std::string& fieldText) {
  int32_t n = 0;
  if (!FieldNumber(ctx, fieldText, &n)) return JobOutcome::Refused;
  Database& db = MainData(ctx, DbAccess::Write);
  // An adjustment by 0 changes no row, so AdjustAllCopies is not called.
  if (n != 0) db.AdjustAllCopies(table, n);
  return JobOutcome::Done;
}

bool DeleteCurrentTallyRow(Context& ctx, int64_t recno, int32_t seenCount) {
  if (recno <= 0) return false;
  Database& db = MainData(ctx, DbAccess::Write);
  // DeleteTallyRow deletes only while the row still holds seenCount; otherwise the row is read
  // again to tell a vanished row from one whose count moved.
  if (db.DeleteTallyRow(recno, seenCount)) return true;
  const std::vector<TallyRow> now = db.TallyRows(recno, recno);
  if (now.empty()) return false;  // gone already
  // For example, the grid showed 2 and another clerk bought one more: the row stays, and the
  // message names the new count 3.
  ctx.shell.ShowMessage(MessageStyle::Information, Gbk("该行的采购数量已被改动（现为") + ToDecimal(now[0].rsnumber) +
                                                       Gbk("本），没有删除；请看过新的数量后再删除。"));
  return false;
}

bool DeleteTallyRowByRecno(Context& ctx, int64_t recno) {
  Database& db = MainData(ctx, DbAccess::Write);
  // A purchase between the look and the deletion leaves the row: look again.
  for (;;) {
    const std::vector<TallyRow> now = db.TallyRows(recno, recno);
    if (now.empty()) return false;
    // The count just read is the one required; if it changes before the deletion, the loop reads
    // the row again.
    if (db.DeleteTallyRow(recno, now[0].rsnumber)) return true;
  }
}

int64_t DeleteZeroCountRows(Context& ctx) { return MainData(ctx, DbAccess::Write).DeleteZeroTallyRows(); }

bool ClearAllRows(Context& ctx, MainTable table, ClearQuestion question) {
  // The count is read first so that an empty table returns false without a question. The write
  // handle is opened before the question, so a read-only database is reported before anything is
  // asked.
  const int64_t rows = MainData(ctx, DbAccess::Read).RowCount(table);
  if (rows == 0) return false;
  Database& db = MainData(ctx, DbAccess::Write);
  if (question == ClearQuestion::Ask) {
    const std::string what = table == MainTable::Buyer ? Gbk("采购方数据") : Gbk("现采数据");
    if (!ctx.shell.AskDefaultNo(Gbk("确定要清空全部") + what + Gbk("（共") + ToDecimal(rows) + Gbk("条）吗？")))
      return false;
  }
  if (table == MainTable::Buyer) {
    db.ClearBuyerTable();
    ctx.shell.ShowResult(MessageStyle::Information, Gbk("完成清空采购方数据库!"));
  } else {
    db.ClearLocaleTable();
    ctx.shell.ShowResult(MessageStyle::Information, Gbk("完成清空本次现采数据库!"));
  }
  return true;
}

int64_t TallyRowCount(Context& ctx) { return MainData(ctx, DbAccess::Read).RowCount(MainTable::Locale); }

JobOutcome ExportTallyText(Context& ctx, const std::string& path) {
  if (RefuseOutput(ctx, path)) return JobOutcome::Refused;
  std::vector<TallyRow> rows = MainData(ctx, DbAccess::Read).TallyRows();
  // An empty tally opens no OutputFile, so no file is made, yet the done box is still shown.
  if (!rows.empty()) {
    BusyGuard busy(ctx.shell);
    OutputFile out(path);
    EventPump pump(ctx.shell);
    for (const TallyRow& row : rows) {
      // For example, a row with 3 copies gives its isbn, two blanks, then "3".
      out.WriteLine(row.isbn + "  " + ToDecimal(row.rsnumber));
      pump.Tick();
    }
    out.Commit();
  }
  ShowExportDone(ctx);
  return JobOutcome::Done;
}

JobOutcome ExportTally(Context& ctx, const TallyExportSettings& s, PageProgress* progress) {
  if (TrimBlanks(s.isbnFile).empty()) {
    return Refuse(ctx.shell, Gbk("请指定你要输出的ISBN文件的文件名和路径！"), MessageStyle::Plain);
  }
  if (RefuseOutput(ctx, s.isbnFile)) return JobOutcome::Refused;
  std::vector<TallyRow> rows = MainData(ctx, DbAccess::Read).TallyRows();
  if (!rows.empty()) {
    BusyGuard busy(ctx.shell);
    // The bar's total is the row count, and n moves it one step per line written.
    ProgressScope bar(ctx.shell, static_cast<int64_t>(rows.size()), progress);
    OutputFile out(s.isbnFile);
    int64_t n = 0;
    EventPump pump(ctx.shell);
    for (const TallyRow& row : rows) {
      // With withCopies, one blank separates isbn and count, unlike the two of ExportTallyText.
      out.WriteLine(s.withCopies ? row.isbn + " " + ToDecimal(row.rsnumber) : row.isbn);
      bar.Set(++n);
      pump.Tick();
    }
    out.Commit();
  }
  ShowExportDone(ctx);
  return JobOutcome::Done;
}

}  // namespace lumarin
