/*
 * Turns MARC records into rows of the spine-label table and places labels on the millimetre sheet.
 * LoadLabels counts the file's records, then scans it and hands each record to LabelRowsOf, which
 * decodes the fields, takes 905 $b from a running accession counter when renumbering, and repeats
 * the row per copy. The counter is copied for each record and kept only once that record's rows
 * are added, so a record that throws leaves it where it was. Sorting alternates direction with
 * each title click and orders rows by the bytes of one column. PlaceLabel turns a label index into
 * its page, row, column and three line boxes.
 */
#include "features/spine_labels.h"

#include <algorithm>
#include <cmath>

#include "core/common.h"
#include "core/output_rule.h"
#include "core/record_encoding.h"
#include "core/record_fields.h"

namespace lumarin {
namespace {

// The copy count when it reads as a whole number above 0; 0 otherwise.
int64_t CopiesOf(const std::string& f) {
  long long copies = 0;
  // Any text that is not a whole number from 1 to kMaxCopiesPerRecord gives 0, and the record then
  // gives one row: "3" gives 3, while "0", "-2", "abc" and "10000" all give 0.
  if (!ParseDecimal(f, &copies) || copies < 1 || copies > kMaxCopiesPerRecord) return 0;
  return copies;
}

constexpr double kLineLeft = 10.319, kLineHeight = 6.35;
constexpr double kLineTops[3] = {8.731, 15.61, 23.019};
constexpr double kLineWidths[3] = {35.19, 34.66, 35.19};

}  // namespace

const std::string& LabelColumnTitle(LabelColumn column) {
  // The order must match LabelColumn, because the enum's value is the index.
  static const std::vector<std::string> titles = {Gbk("图书名称"), Gbk("作者"), "isbn", "905b",
                                                  "905d",          "905e",      "905v", "905y"};
  return titles[static_cast<int>(column)];
}

const std::string& LabelValue(const LabelRow& row, LabelColumn column) {
  switch (column) {
    case LabelColumn::Bookname:
      return row.bookname;
    case LabelColumn::Author:
      return row.author;
    case LabelColumn::Isbn:
      return row.isbn;
    case LabelColumn::B905:
      return row.b905;
    case LabelColumn::D905:
      return row.d905;
    case LabelColumn::E905:
      return row.e905;
    case LabelColumn::V905:
      return row.v905;
    // Y905 leaves the switch and is returned below, so the function returns a value on every path.
    case LabelColumn::Y905:
      break;
  }
  return row.y905;
}

std::vector<LabelRow> LabelRowsOf(const std::string& record, const LabelLoadSettings& s, AccessionCounter* counter,
                                  TextEncoding encoding) {
  TMarcRecord rec(record);
  // The labels show the program's text, decoded from the record's own encoding.
  auto value = [&](std::string_view spec) { return ToProgramText(rec.GetValue(spec), encoding); };
  LabelRow row{ToProgramText(RecordTitle(rec), encoding),
               value("200f"),
               ToProgramText(RecordIsbn(rec), encoding),
               value("905b"),
               value("905d"),
               value("905e"),
               value("905v"),
               value("905y")};
  // 905 $f is read before the counter moves because it is passed to NextAccessionRange, and it
  // also gives the copy count below.
  const std::string f = value("905f");
  if (counter) {
    counter->running = NextAccessionRange(counter->running, f, !counter->issued);
    counter->issued = true;
    row.b905 = counter->running;
  }
  // The emptiness test comes after the counter has moved, so a record that gives no rows still
  // advances the running number.
  if (row.isbn.empty() && row.bookname.empty() && row.d905.empty() && row.v905.empty() && row.e905.empty()) return {};
  const int64_t copies = s.perCopy ? CopiesOf(f) : 0;
  if (copies == 0) return {row};
  std::vector<LabelRow> rows(static_cast<size_t>(copies), row);
  if (s.split)
    for (int64_t i = 0; i < copies; ++i) rows[i].b905 = NthAccessionNumber(row.b905, i + 1);
  return rows;
}

std::string LabelLoadResultText(const LabelLoadReport& report) { return Gbk("书标数据导入完成！\r\r") + report.status; }

JobOutcome LoadLabels(Context& ctx, LabelLoadSettings& s, std::vector<LabelRow>* rows, LabelLoadReport* report,
                      LabelLoadMessage message) {
  lumarin::ReadDamageNotice damageNotice(ctx);
  Shell& shell = ctx.shell;
  LabelLoadReport ignored;
  if (!report) report = &ignored;
  std::vector<LabelRow> loaded;
  AccessionCounter counter{s.startNumber, false};
  {
    BusyGuard busy(shell);
    report->count = CountMarcRecords(ctx, s.marcFile);
    shell.SetProgressTotal(report->count);
    shell.SetProgressPosition(0);
    if (report->count == 0) {
      report->status.clear();
    } else if (!(s.renumber && s.startNumber.empty())) {
      shell.ShowProgress();
      report->status = Gbk("源文件共") + ToDecimal(report->count) + Gbk("条记录");
      const FileEncoding encoding = DecideFileEncoding(ctx, s.marcFile);
      ScanMarcFile(ctx, s.marcFile, [&](int64_t k, const std::string& record, bool&) {
        AccessionCounter next = counter;
        std::vector<LabelRow> got = LabelRowsOf(record, s, s.renumber ? &next : nullptr, encoding.Of(record));
        loaded.insert(loaded.end(), std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
        counter = std::move(next);
        shell.SetProgressPosition(k);
      });
    }
  }
  if (report->count == 0) {
    return Refuse(shell, Gbk("原始MARC文件为空！"));
  }
  if (s.renumber && s.startNumber.empty()) {
    report->focusStartNumber = true;
    return Refuse(shell, Gbk("请输入起始登录号！"));
  }
  // The last range is written back so that the next load continues from it.
  if (s.renumber) s.startNumber = counter.running;
  *rows = std::move(loaded);
  report->status = Gbk("源文件共 ") + ToDecimal(report->count) + Gbk(" 条记录，共导入 ") +
                   ToDecimal(static_cast<long long>(rows->size())) + Gbk(" 条");
  if (message == LabelLoadMessage::Show) shell.ShowResult(MessageStyle::Information, LabelLoadResultText(*report));
  return JobOutcome::Done;
}

JobOutcome CheckLabelPdf(Context& ctx, const std::string& marcFile, const std::string& pdfFile) {
  const OutputCheck check = CheckJobFiles(ctx, {{marcFile}, {pdfFile}, {}});
  if (ShowRefusal(ctx.shell, MessageStyle::Information, check,
                  {{OutputFault::IsInput, Gbk("PDF文件不能是书标的MARC文件，请另选一个文件。")}}))
    return JobOutcome::Refused;
  return JobOutcome::Done;
}

LabelSort NextLabelSort(LabelSort current, int clickedColumn) {
  // Only a table that is now sorted ascending, on any column, turns descending: {2, ascending}
  // with a click on 5 gives {5, descending}, and {-1} with a click on 0 gives {0, ascending}.
  const bool sortedAscending = current.column >= 0 && current.ascending;
  return LabelSort{clickedColumn, !sortedAscending};
}

std::string LabelColumnCaption(int column, LabelSort sort) {
  const std::string& title = LabelColumnTitle(static_cast<LabelColumn>(column));
  if (column != sort.column) return title;
  return Gbk(sort.ascending ? "▲" : "▼") + title;
}

void SortLabels(std::vector<LabelRow>& rows, LabelSort sort) {
  // A column of -1 (not sorted) or one past the last column leaves the rows as they are.
  if (sort.column < 0 || sort.column >= kLabelColumns) return;
  const auto column = static_cast<LabelColumn>(sort.column);
  std::stable_sort(rows.begin(), rows.end(), [&](const LabelRow& a, const LabelRow& b) {
    return sort.ascending ? LabelValue(a, column) < LabelValue(b, column)
                          : LabelValue(b, column) < LabelValue(a, column);
  });
}

// (279 - 0.35) / 33.073 is about 8.425, which floors to 8; the 1e-9 keeps a quotient that should
// be whole from flooring one lower through rounding.
int LabelSheet::RowsPerPage() { return static_cast<int>(std::floor((kHeight - kBottomMargin) / kLabelHeight + 1e-9)); }

LabelPlacement PlaceLabel(int64_t n) {
  const int perPage = LabelSheet::LabelsPerPage();
  LabelPlacement p;
  // With 24 labels a page, label 25 is on page 1 at place 1, so row 0 and column 1, with its box
  // at left 54 and top 0.
  p.page = static_cast<int>(n / perPage);
  const int onPage = static_cast<int>(n % perPage);
  p.row = onPage / LabelSheet::kColumns;
  p.column = onPage % LabelSheet::kColumns;
  p.label = {p.column * LabelSheet::kLabelWidth, p.row * LabelSheet::kLabelHeight, LabelSheet::kLabelWidth,
             LabelSheet::kLabelHeight};
  for (int i = 0; i < 3; ++i)
    p.lines[i] = {p.label.left + kLineLeft, p.label.top + kLineTops[i], kLineWidths[i], kLineHeight};
  return p;
}

}  // namespace lumarin
