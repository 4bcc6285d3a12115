/*
 * Loads a buyer's MARC records into the database's buyer table, and exports ISBN lists.
 * ImportBuyerData checks the file and counts its records, and asks before adding to a table that
 * already has rows. It then streams every record through ImportBuyerRecord into one HoldingsLoad
 * committed at the end. ExportBuyerIsbns writes one ISBN per line to an OutputFile committed when
 * done: from the buyer table when it has rows, otherwise from the named MARC file.
 */
#include "features/buyer_import.h"

#include <chrono>
#include <memory>

#include "core/common.h"
#include "core/output_rule.h"
#include "core/progress.h"
#include "core/record_fields.h"
#include "data/database.h"
#include "features/whole_number.h"

namespace lumarin {

namespace {

int32_t CopiesOrOne(std::string_view text) {
  int32_t n = 1;
  // Any text that ParseWholeNumber does not report as Valid gives one copy.
  return ParseWholeNumber(text, &n) == WholeNumber::Valid ? n : 1;
}

// An ISBN list must not replace the file it is read from, the database or
// the error log.
bool RefuseOwnInput(Context& ctx, const std::string& out, const std::string& input) {
  lumarin::JobFiles files{{}, {out}, {}};
  // An empty input means the ISBNs come from the table, so only the output file is checked.
  if (!input.empty()) files.inputs.push_back(input);
  return lumarin::ShowRefusal(
      ctx.shell, MessageStyle::Information, lumarin::CheckJobFiles(ctx, files),
      {{lumarin::OutputFault::IsInput, Gbk("ISBN文件不能与MARC文件相同，请另选一个文件。")},
       {lumarin::OutputFault::IsDatabase, Gbk("ISBN文件不能是本系统的数据库文件，请另选一个文件。")}});
}

}  // namespace

int32_t CopiesFor(const BuyerImportSettings& s, const TMarcRecord& record) {
  // A switched-on fixed count wins over the record's copies field, even when its text is not a
  // number and so gives 1.
  if (s.initialCopiesOn) return CopiesOrOne(s.initialCopies);
  if (s.copiesFieldOn) return CopiesOrOne(record.GetValue(s.copiesField));
  return 1;
}

void ImportBuyerRecord(HoldingsLoad& load, const BuyerImportSettings& settings, const std::string& record,
                       const FileEncoding& encoding) {
  TMarcRecord rec(record);
  // The encoding is handed over as a callback, so ComparableText decides whether to look it up.
  auto encodingOf = [&] { return encoding.Of(record); };
  load.Append(ComparableText(RecordTitle(rec), encodingOf), ComparableText(RecordIsbn(rec), encodingOf),
              CopiesFor(settings, rec), record);
}

std::string StoredRowsText(int64_t rows) { return Gbk("本系统数据库中已存 ") + ToDecimal(rows) + Gbk(" 条记录"); }

int64_t StoredBuyerRowCount(Context& ctx) { return MainData(ctx, DbAccess::Read).RowCount(MainTable::Buyer); }

std::string ImportQuestion(int64_t rows, int64_t records) {
  return Gbk("已存在采购方MARC数据  ") + ToDecimal(rows) + Gbk("条") + "\r\r" + Gbk("本次将导入") + ToDecimal(records) +
         Gbk("条数据") + "\r\r\r" + Gbk("是否继续导入？");
}

JobOutcome ImportBuyerData(Context& ctx, const BuyerImportSettings& s, int64_t* added) {
  lumarin::ReadDamageNotice damageNotice(ctx);
  Shell& shell = ctx.shell;
  if (!FileExists(s.marcFile)) {
    return Refuse(shell, Gbk("指定的文件不存在！"), MessageStyle::Plain);
  }
  // The record reader's log must not land on the file being imported.
  if (lumarin::ShowRefusal(shell, MessageStyle::Plain, lumarin::CheckJobFiles(ctx, {{s.marcFile}, {}, {}})))
    return JobOutcome::Refused;
  Database& db = MainData(ctx, DbAccess::Write);
  const int64_t before = db.RowCount(MainTable::Buyer);
  int64_t total = 0;
  {
    BusyGuard busy(shell);
    total = CountMarcRecords(ctx, s.marcFile);
  }
  // The question comes only when the table already has rows; declining ends the job before any
  // record is loaded.
  if (before > 0 && !shell.Ask(ImportQuestion(before, total), Gbk("提示信息"))) return JobOutcome::Refused;

  int64_t after = 0;
  {
    BusyGuard busy(shell);
    ProgressScope progress(shell, total);
    const FileEncoding encoding = DecideFileEncoding(ctx, s.marcFile);
    // All records go into one append load, and nothing is committed until the whole file has been
    // scanned.
    std::unique_ptr<HoldingsLoad> load = db.LoadHoldings(LoadMode::Append);
    ScanMarcFile(ctx, s.marcFile, [&](int64_t recordNo, const std::string& record, bool&) {
      progress.Set(recordNo);
      ImportBuyerRecord(*load, s, record, encoding);
    });
    load->Commit();
    after = db.RowCount(MainTable::Buyer);
  }
  // The count is the table's growth from before to after, not the number of records scanned.
  if (added) *added = after - before;
  shell.ShowResult(MessageStyle::Information, Gbk("采购方MARC数据导入完成！") + "\r\r" + Gbk("共导入 ") +
                                                  ToDecimal(after - before) + Gbk(" 条记录"));
  return JobOutcome::Done;
}

namespace {

void WriteTableIsbns(Context& ctx, Database& db, int64_t rows, const std::string& path, PageProgress* progress) {
  ProgressScope bar(ctx.shell, rows, progress);
  OutputFile out(path);
  EventPump pump(ctx.shell);
  int64_t n = 0;
  db.ForEachBuyerRow([&](const BuyerRow& row) {
    out.WriteLine(row.isbn);
    bar.Set(++n);
    pump.Tick();
  });
  out.Commit();
}

void WriteFileIsbns(Context& ctx, const std::string& marcFile, const std::string& path, PageProgress* progress) {
  ProgressScope bar(ctx.shell, CountMarcRecords(ctx, marcFile), progress);
  OutputFile out(path);
  ScanMarcFile(ctx, marcFile, [&](int64_t recordNo, const std::string& record, bool&) {
    out.WriteLine(RecordIsbn(TMarcRecord(record)));
    bar.Set(recordNo);
  });
  out.Commit();
}

}  // namespace

JobOutcome ExportBuyerIsbns(Context& ctx, const BuyerImportSettings& s, PageProgress* progress) {
  lumarin::ReadDamageNotice damageNotice(ctx);
  Shell& shell = ctx.shell;
  if (TrimBlanks(s.isbnFile).empty()) {
    return Refuse(shell, Gbk("请指定你要输出的ISBN文件的文件名和路径！"), MessageStyle::Plain);
  }
  Database& db = MainData(ctx, DbAccess::Read);
  int64_t rows = 0;
  {
    BusyGuard busy(shell);
    rows = db.RowCount(MainTable::Buyer);
    // The MARC file is needed only when the table is empty; with rows the table is exported and
    // the file name is ignored, also in the own-input check below.
    if (rows == 0 && TrimBlanks(s.marcFile).empty()) {
      return Refuse(shell, Gbk("请指定MARC数据文件"));
    }
    if (RefuseOwnInput(ctx, s.isbnFile, rows > 0 ? std::string() : s.marcFile)) return JobOutcome::Refused;
    if (rows > 0)
      WriteTableIsbns(ctx, db, rows, s.isbnFile, progress);
    else
      WriteFileIsbns(ctx, s.marcFile, s.isbnFile, progress);
  }
  shell.ShowResult(MessageStyle::Information,
                   rows > 0 ? Gbk("将本系统数据库中的ISBN导出完成!") : Gbk("将MARC文件中的ISBN导出完成!"));
  return JobOutcome::Done;
}

}  // namespace lumarin
