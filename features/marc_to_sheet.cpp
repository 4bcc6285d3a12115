/*
 * Turns a MARC file into a one-sheet workbook. RunMarcToSheet checks the source and output names,
 * then counts the records under a busy state and applies the count-dependent checks in
 * CheckCounted. Next, BuildMarcBlock scans the file into a SheetGrid, using RecordCells, which
 * calls CellsOf, for each record. Finally, the grid is saved as a new workbook. One progress scope
 * covers both the reading and the writing.
 */
#include "features/marc_to_sheet.h"

#include <utility>

#include "core/damage_report.h"
#include "core/errors.h"
#include "core/marc_reader.h"
#include "core/marc_record.h"
#include "core/output_rule.h"
#include "core/paths.h"
#include "core/progress.h"
#include "core/record_encoding.h"
#include "core/shell.h"
#include "core/text.h"
#include "features/dup_rules.h"
#include "features/workbook_job.h"

namespace lumarin {

namespace {

// Column k takes spec k. The tag is its first three characters, and a fourth character names a
// subfield.
std::vector<std::string> CellsOf(const std::string& record, const std::vector<std::string>& specs, FieldDataForm form) {
  const MarcFieldTable table = ParseMarcRecord(record, form);
  std::vector<std::string> cells(specs.size());
  for (size_t k = 0; k < specs.size(); ++k) {
    const std::string tag = specs[k].substr(0, 3);
    const bool withCode = specs[k].size() == 4;
    // The table is ordered by tag, then directory order.
    for (size_t i = 1; i < table.rows.size(); ++i) {
      // A whole-field spec keeps overwriting its cell, so the last field with that tag wins; a
      // subfield spec stops at the first one.
      if (table.rows[i].Code != tag) continue;
      if (withCode) {
        // GetSubfield needs raw field data, so display-form rows are turned back with
        // FromDisplayForm first.
        cells[k] = GetSubfield(specs[k].substr(3, 1),
                               form == FieldDataForm::Raw ? table.rows[i].Data : FromDisplayForm(table.rows[i].Data));
        break;
      }
      cells[k] = table.rows[i].Data;
    }
  }
  return cells;
}

}  // namespace

std::vector<std::string> RecordCells(const std::string& record, const std::vector<std::string>& specs,
                                     TextEncoding encoding) {
  // A GBK record is parsed straight into display form.
  if (encoding == TextEncoding::Gbk) return CellsOf(record, specs, FieldDataForm::Display);
  // The raw data decoded, then shown as the GBK cells show it.
  std::vector<std::string> cells = CellsOf(record, specs, FieldDataForm::Raw);
  for (size_t k = 0; k < cells.size(); ++k) {
    cells[k] = ToProgramText(cells[k], encoding);
    if (specs[k].size() == 3) cells[k] = ToDisplayForm(cells[k]);
  }
  return cells;
}

// Empty specs are dropped, so column k follows the k-th non-empty mapping. Row 0 holds the names,
// and record number n lands in row n of the recordCount+1 rows.
SheetGrid BuildMarcBlock(Context& ctx, const MarcToSheetSettings& s, int64_t recordCount, ProgressScope* progress) {
  std::vector<std::string> specs, names;
  for (const auto& m : s.mappings) {
    if (m.spec.empty()) continue;
    specs.push_back(m.spec);
    names.push_back(m.name);
  }
  SheetGrid block(recordCount + 1, static_cast<int64_t>(specs.size()));
  for (size_t k = 0; k < names.size(); ++k) block.at(0, static_cast<int64_t>(k)) = names[k];
  const FileEncoding encoding = DecideFileEncoding(ctx, s.sourceFile);
  ScanMarcFile(ctx, s.sourceFile, [&](int64_t n, const std::string& record, bool& goOn) {
    // Stopping here keeps a record past the counted total from indexing beyond the block.
    if (n > recordCount) {  // the file grew since it was counted
      goOn = false;
      return;
    }
    std::vector<std::string> cells = RecordCells(record, specs, encoding.Of(record));
    for (size_t k = 0; k < cells.size(); ++k) block.at(n, static_cast<int64_t>(k)) = std::move(cells[k]);
    if (progress) progress->Set(n);
  });
  return block;
}

namespace {

bool HasMapping(const MarcToSheetSettings& s) {
  for (const auto& m : s.mappings)
    if (!m.spec.empty()) return true;
  return false;
}

// The checks after the count; the busy state is on.
JobOutcome CheckCounted(Context& ctx, const MarcToSheetSettings& s, int64_t n, MarcToSheetReport& report) {
  if (n == 0) return Refuse(ctx.shell, Gbk("原始MARC文件为空！"));
  if (n > s.recordLimit)
    return Refuse(ctx.shell, Gbk("MARC文件记录大多，受EXCEL表格行数限制，本功能的处理极限是") +
                                 ToDecimal(s.recordLimit) + Gbk("条记录，请用分割软件将MARC分解为若干文件后再试！"));
  // Checked after the count, so an empty or oversized file is reported before a missing mapping.
  if (!HasMapping(s)) {
    report.focusMapping = true;
    return Refuse(ctx.shell, Gbk("请设置要输出的MARC字段，和对应在EXCEL表格中的表头名称！"));
  }
  // A mapping file edited by hand may hold what the grid would not take.
  for (const auto& m : s.mappings)
    if (!m.spec.empty() && !IsFieldSpecElement(m.spec)) {
      report.focusMapping = true;
      return Refuse(ctx.shell, Gbk("“") + m.spec + Gbk("”不是MARC字段（如200或200a），请修改后再试！"));
    }
  return JobOutcome::Done;
}

}  // namespace

JobOutcome RunMarcToSheet(Context& ctx, WorkbookStore& store, const MarcToSheetSettings& s,
                          MarcToSheetReport* reportOut) {
  ReadDamageNotice damageNotice(ctx);
  MarcToSheetReport report;
  auto finish = [&](JobOutcome outcome) {
    if (reportOut) *reportOut = report;
    return outcome;
  };
  if (!FileExists(s.sourceFile)) {
    report.clearSource = true;
    return finish(Refuse(ctx.shell, Gbk("请指定原始MARC文件。")));
  }
  const std::string output(TrimBlanks(s.outputFile));
  if (output.empty()) return finish(Refuse(ctx.shell, Gbk("请指定要输出的文件名及路径！")));
  // The file actually written may differ from the name given, so the overlap check uses the save
  // target.
  const std::string target = WorkbookSaveTarget(output).path;
  if (ShowRefusal(ctx.shell, MessageStyle::Information, CheckJobFiles(ctx, {{s.sourceFile}, {target}, {}}),
                  {{OutputFault::IsInput,
                    NamingFile(Gbk("输出的EXCEL文件"), target, Gbk("不能是原始MARC文件，请另选一个文件。"))}}))
    return finish(JobOutcome::Refused);
  {
    BusyGuard busy(ctx.shell);
    const int64_t n = CountMarcRecords(ctx, s.sourceFile);
    if (CheckCounted(ctx, s, n, report) == JobOutcome::Refused) return finish(JobOutcome::Refused);
    // One scope serves both phases: it is set to record numbers while reading, then driven by the
    // save through ScopeProgress.
    ProgressScope progress(ctx.shell, n);  // the records read, then the rows written
    SheetGrid block = BuildMarcBlock(ctx, s, n, &progress);
    EventPump pump(ctx.shell);
    GridSaveOptions options;
    options.replaceRedirectedTarget = s.replaceRedirected;
    options.progress = ScopeProgress(progress, pump);
    try {
      const SavedWorkbook saved = SaveGridToNewWorkbook(store, std::move(block), output, options);
      report.writtenTo = saved.path;
    } catch (const EWorkbookError& e) {
      throw EWorkbookError(e.reason(), WorkbookFailureText(Gbk("Excel无法启动！"), e));
    }
    // Set only after a successful save, so a thrown run never reports a count.
    report.records = n;
  }
  std::string text = Gbk("MARC转EXCEL完成！");
  // The saved name is shown only when it differs from the output name given.
  if (report.writtenTo != output) text += Gbk("已保存为“") + Utf8ToGbk(report.writtenTo) + Gbk("”。");
  ctx.shell.ShowResult(MessageStyle::Information, text + Gbk("\r\n\r\n共") + ToDecimal(report.records) + Gbk("条"));
  return finish(JobOutcome::Done);
}

}  // namespace lumarin
