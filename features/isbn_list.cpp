/*
 * Writes one ISBN line per record of a MARC file, after checking the inputs in page order. A
 * counting pass sets the progress total and the reported count. A second scan then writes each
 * record's ISBN, with its hyphens removed when outputOption is 1.
 */
#include "features/isbn_list.h"

#include "core/common.h"
#include "core/output_rule.h"
#include "core/progress.h"
#include "core/record_fields.h"

namespace lumarin {

JobOutcome RunIsbnList(Context& ctx, const IsbnListSettings& s, IsbnListReport* report) {
  // Declared first so that it lives for the whole run, across both passes over the record file.
  lumarin::ReadDamageNotice damageNotice(ctx);
  Shell& shell = ctx.shell;
  IsbnListReport ignored;
  if (!report) report = &ignored;
  if (!FileExists(s.marcFile)) {
    report->clearMarcFile = true;
    return Refuse(shell, Gbk("请指定MARC文件。"));
  }
  if (TrimControls(s.isbnFile).empty()) {
    return Refuse(shell, Gbk("请指定ISBN文件"));
  }
  const lumarin::OutputCheck files = lumarin::CheckJobFiles(ctx, {{s.marcFile}, {s.isbnFile}, {}});
  if (lumarin::ShowRefusal(shell, MessageStyle::Information, files,
                           {{lumarin::OutputFault::IsInput, Gbk("ISBN文件不能与MARC文件相同，请另选一个文件。")}}))
    return JobOutcome::Refused;

  int64_t total = 0;
  {
    BusyGuard busy(shell);
    total = CountMarcRecords(ctx, s.marcFile);
    ProgressScope progress(shell, total);
    OutputFile out(s.isbnFile);
    // Any outputOption other than 1 keeps the hyphens as they are in the record.
    const bool stripHyphens = s.outputOption == 1;
    std::string line;
    ScanMarcFile(ctx, s.marcFile, [&](int64_t recordNo, const std::string& record, bool&) {
      TMarcRecord rec(record);
      line = RecordIsbn(rec);
      if (stripHyphens) line = ReplaceAll(line, "-", "");
      out.WriteLine(line);
      progress.Set(recordNo);
    });
    out.Commit();
  }
  // The reported number comes from the counting pass, not from the number of lines written.
  report->count = total;
  shell.ShowResult(MessageStyle::Information, Gbk("ISBN输出完成！\r\r共") + ToDecimal(total) + Gbk("条"), Gbk("完成"));
  return JobOutcome::Done;
}

}  // namespace lumarin
