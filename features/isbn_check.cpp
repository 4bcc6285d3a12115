/*
 * Matches a supplier ISBN list against a buyer list and sorts each supplier line into a new output
 * or a common output. RunIsbnCheck first runs CheckInputs, which refuses a missing list, the lack
 * of any output name, or an output that clashes with an input. Only when that passes does RunCheck
 * run, under a busy guard. RunCheck reads the whole buyer list into a set of comparison strings,
 * then reads the supplier list once and looks each of its lines up in that set. The report is
 * filled along the way and handed back even on refusal.
 */
#include "features/isbn_check.h"

#include <memory>
#include <unordered_set>

#include "core/common.h"
#include "core/isbn_key.h"
#include "core/output_rule.h"
#include "core/progress.h"
#include "core/record_encoding.h"

namespace lumarin {

namespace {

JobOutcome CheckInputs(Context& ctx, const IsbnCheckSettings& s, IsbnCheckReport& report) {
  Shell& shell = ctx.shell;
  if (!FileExists(s.buyerFile)) {
    // Set before refusing because the report reaches the page even when the run is refused.
    report.clearBuyerFile = true;
    return Refuse(shell, Gbk("请指定采购方ISBN文件。"));
  }
  if (!FileExists(s.supplierFile)) {
    report.clearSupplierFile = true;
    return Refuse(shell, Gbk("请指定供应商方ISBN文件。"));
  }
  // Both names are trimmed of control characters, so a box holding only such characters counts as
  // unnamed here and in RunCheck.
  const std::string newName(TrimControls(s.newFile)), commonName(TrimControls(s.commonFile));
  if (newName.empty() && commonName.empty()) return Refuse(shell, Gbk("最少需要指定一个输出文件。"));
  const lumarin::OutputCheck files =
      lumarin::CheckJobFiles(ctx, {{s.buyerFile, s.supplierFile}, {newName, commonName}, {}});
  if (lumarin::ShowRefusal(
          shell, MessageStyle::Information, files,
          {{lumarin::OutputFault::IsInput, Gbk("输出文件不能与采购方或供应方的ISBN文件相同，请另选一个文件。")}}))
    return JobOutcome::Refused;
  return JobOutcome::Done;
}

void RunCheck(Context& ctx, const IsbnCheckSettings& s, IsbnCheckReport& report) {
  Shell& shell = ctx.shell;
  // The total is the supplier list's line count, because only the supplier pass moves the bar; the
  // buyer pass only pumps events.
  ProgressScope progress(shell, CountLines(s.supplierFile));
  const std::string newName(TrimControls(s.newFile)), commonName(TrimControls(s.commonFile));
  std::unique_ptr<OutputFile> newOut, commonOut;
  if (!newName.empty()) newOut = std::make_unique<OutputFile>(newName);
  if (!commonName.empty()) commonOut = std::make_unique<OutputFile>(commonName);

  // Lists of two encodings are compared as text; lists of one, as bytes.
  const TextEncoding buyerEncoding = DecideListEncoding(ctx, s.buyerFile);
  const TextEncoding supplierEncoding = DecideListEncoding(ctx, s.supplierFile);
  // Two lists with the same encoding skip the text conversion and are compared as raw bytes.
  const bool asText = buyerEncoding != supplierEncoding;
  // What a line is compared by: the line itself, or its ISBN key (a line
  // without one matches nothing).
  auto compared = [&](const std::string& line, TextEncoding encoding, IsbnKeyTally& tally) -> std::string {
    std::string text = asText ? ComparableText(line, [&] { return encoding; }) : line;
    if (!s.anyForm) return text;
    IsbnMatchKeyResult key = IsbnMatchKey(text);
    tally.Note(key);
    return std::move(key.Key);
  };
  std::unordered_set<std::string> held;
  {
    LineReader buyer(s.buyerFile);
    EventPump pump(shell);
    std::string line;
    while (buyer.Next(&line)) {
      std::string c = compared(line, buyerEncoding, report.buyerKeys);
      // With anyForm, a buyer line without a key is never stored, so a supplier line with an empty
      // key cannot match. Without anyForm, an empty buyer line is stored and does match an empty
      // supplier line.
      if (!s.anyForm || !c.empty()) held.insert(std::move(c));
      pump.Tick();
    }
  }
  LineReader supplier(s.supplierFile);
  EventPump pump(shell);
  std::string line;
  while (supplier.Next(&line)) {
    ++report.supplierLines;
    // Each supplier line raises exactly one of commonLines and newLines, so the two always add up
    // to supplierLines.
    if (held.count(compared(line, supplierEncoding, report.supplierKeys))) {
      ++report.commonLines;
      if (commonOut) commonOut->WriteLine(line);
    } else {
      ++report.newLines;
      if (newOut) newOut->WriteLine(line);
    }
    progress.Set(report.supplierLines);
    pump.Tick();
  }
  // Nothing is committed until both passes have finished, so a throw inside either loop commits
  // neither output.
  if (newOut) newOut->Commit();
  if (commonOut) commonOut->Commit();
}

}  // namespace

JobOutcome RunIsbnCheck(Context& ctx, const IsbnCheckSettings& s, IsbnCheckReport* reportOut) {
  IsbnCheckReport report;
  JobOutcome checked = CheckInputs(ctx, s, report);
  if (checked == JobOutcome::Done) {
    BusyGuard busy(ctx.shell);
    RunCheck(ctx, s, report);
  }
  // Copied before the refusal return so that clearBuyerFile and clearSupplierFile still reach the
  // page.
  if (reportOut) *reportOut = report;
  if (checked == JobOutcome::Refused) return checked;
  std::string text = Gbk("利用双方ISBN文件自动匹配查重完成!");
  // The supplier tally is listed first, so IsbnKeyTallySentence attaches the bracketed notes to
  // it.
  if (s.anyForm)
    text += "\r\r" + IsbnKeyTallySentence({{Gbk("供应方ISBN文件"), Gbk("行"), report.supplierKeys},
                                           {Gbk("采购方ISBN文件"), Gbk("行"), report.buyerKeys}},
                                          Gbk("不与任何一行匹配"));
  ctx.shell.ShowResult(MessageStyle::Information, text);
  return JobOutcome::Done;
}

}  // namespace lumarin
