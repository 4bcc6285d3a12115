/*
 * Copies buyer holdings, the clerk tally, or both, from one database to another. CopyDatabase
 * refuses a source that is the target, opens the source for reading and the target for writing
 * through OpenFor, and asks before touching target tables that already hold rows. Holdings are
 * streamed row by row into a replacing load that is committed once. Tally rows are gathered first
 * and then merged in one call. A summary message follows.
 */
#include "features/db_copy.h"

#include <memory>
#include <vector>

#include "core/common.h"
#include "core/paths.h"
#include "core/progress.h"
#include "data/database.h"

namespace lumarin {

namespace {

// Both ends open with the context's clock, clerk and password; only the access mode differs.
std::unique_ptr<Database> OpenFor(Context& ctx, const std::string& location, DbAccess access) {
  DatabaseOptions options;
  options.clock = &ctx.clock;
  options.access = access;
  options.clerk = ctx.clerk;
  options.password = ctx.databasePassword;
  return OpenDatabase(location, options);
}

// When either side is a server location, both are compared as DatabaseLocation; otherwise they are
// compared as file paths.
bool SameDatabase(const std::string& a, const std::string& b) {
  if (IsServerLocation(a) || IsServerLocation(b)) return DatabaseLocation(a) == DatabaseLocation(b);
  return SamePath(a, b);
}

}  // namespace

JobOutcome CopyDatabase(Context& ctx, const DbCopySettings& s) {
  Shell& shell = ctx.shell;
  // With neither flag set, both parts are copied; with only tally set, holdings is false.
  const bool holdings = s.holdings || !s.tally, tally = s.tally || !s.holdings;
  if (SameDatabase(s.from, s.to)) {
    return Refuse(shell, Gbk("源数据库和目标数据库是同一个，不能复制。"));
  }
  std::unique_ptr<Database> from = OpenFor(ctx, s.from, DbAccess::Read);
  std::unique_ptr<Database> to = OpenFor(ctx, s.to, DbAccess::Write);
  // This is checked before any count or question, so a read-only target fails without asking.
  if (to->readOnly()) throw EDatabaseError(ReadOnlyMessage(*to));

  // A part not being copied counts as 0, which skips its question.
  const int64_t heldThere = holdings ? to->RowCount(MainTable::Buyer) : 0;
  const int64_t tallyThere = tally ? to->RowCount(MainTable::Locale) : 0;
  if (heldThere > 0 &&
      !shell.AskDefaultNo(to->Name() + Gbk("中已有采购方数据") + ToDecimal(heldThere) + Gbk("条，复制将用") +
                          from->Name() + Gbk("的采购方数据替换它们。是否继续？")))
    return JobOutcome::Refused;
  if (tallyThere > 0 &&
      !shell.AskDefaultNo(to->Name() + Gbk("中已有现采数据") + ToDecimal(tallyThere) +
                          Gbk("条，复制的采购数量将按ISBN加到其中（同一种书的数量相加）。是否继续？")))
    return JobOutcome::Refused;

  int64_t rows = 0;
  TallyMergeResult merged;
  {
    BusyGuard busy(shell);
    if (holdings) {
      ProgressScope progress(shell, from->RowCount(MainTable::Buyer));
      EventPump pump(shell);
      std::unique_ptr<HoldingsLoad> load = to->LoadHoldings(LoadMode::Replace);
      from->ForEachBuyerRecord([&](const BuyerRow& r, std::string_view record) {
        load->Append(r.title, r.isbn, r.rsnumber, record);
        progress.Set(++rows);
        pump.Tick();
      });
      load->Commit();
    }
    if (tally) {
      // The whole source tally is held in memory so that MergeTally gets it in one call.
      std::vector<ClerkTallyRow> parts;
      from->ForEachClerkTallyRow([&](const ClerkTallyRow& r) { parts.push_back(r); });
      merged = to->MergeTally(parts);
    }
  }
  std::string done = Gbk("复制完成：从") + from->Name() + Gbk("到") + to->Name() + Gbk("。");
  // Lines of the message are separated by single CR characters.
  if (holdings) done += "\r" + Gbk("采购方数据 ") + ToDecimal(rows) + Gbk(" 条");
  if (tally) {
    done += "\r" + Gbk("现采数据：") + ToDecimal(merged.copies) + Gbk(" 本，新增 ") + ToDecimal(merged.rowsAdded) +
            Gbk(" 种书");
    if (merged.titlesMerged > 0)
      done += Gbk("；另有 ") + ToDecimal(merged.titlesMerged) + Gbk(" 种书目标中已有采购数据，采购数量已相加");
  }
  shell.ShowResult(MessageStyle::Information, done);
  return JobOutcome::Done;
}

}  // namespace lumarin
