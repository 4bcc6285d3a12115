/*
 * Converts the rows of a workbook's active sheet into MARC records, one record per line of the
 * output file. Each cell of a mapped column becomes a whole field or a subfield named by its spec,
 * such as "200a". Standard fields are then added for any tag no column supplied. CheckSheetToMarc
 * validates the settings, and RunSheetToMarc opens the workbook and calls ConvertSheetRows. That
 * function builds each record in GBK, converts it if needed and counts characters that cannot be
 * written, committing the file only when none were lost. The Propose functions guess specs from
 * the first row's titles.
 */
#include "features/sheet_to_marc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/isbn.h"
#include "core/line_file.h"
#include "core/marc_record.h"
#include "core/output_rule.h"
#include "core/paths.h"
#include "core/progress.h"
#include "core/shell.h"
#include "core/text.h"
#include "features/workbook_job.h"

namespace lumarin {

namespace {

// Leader bytes 6-24 of a new record: new, language material, monograph;
// the record length and base address (bytes 1-5, 13-17) come from the build.
const char kNewRecordLeader[] = "00000nam0 2200000   450 ";

// `value` in decimal, zero-padded to `width` (every record takes several).
std::string Digits(long long value, int width) {
  // A negative value keeps its sign ahead of the zeros, so -5 at width 4 gives "-005".
  if (value < 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, value);
    return buf;
  }
  // Values wider than `width` are not cut: 12345 at width 4 stays "12345".
  std::string out = ToDecimal(value);
  if (out.size() < static_cast<size_t>(width)) out.insert(0, static_cast<size_t>(width) - out.size(), '0');
  return out;
}

// The length of the GBK character starting at `at`; a character GBK lacks
// travels as its four-byte GB18030 code.
size_t GbkCharLength(const std::string& text, size_t at) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  // A lead byte from 0x81 to 0xFE that has a byte after it starts a two-byte character; a lead
  // byte at the very end counts as a single byte.
  size_t len = (lead >= 0x81 && lead <= 0xFE && at + 1 < text.size()) ? 2 : 1;
  // A digit as the second byte marks the four-byte GB18030 form, which is taken only when all four
  // bytes are present.
  if (len == 2 && text[at + 1] >= '0' && text[at + 1] <= '9' && at + 3 < text.size()) len = 4;
  return len;
}

// A fixed-position piece of a GBK text: the leading whole characters that
// fit in `width` bytes of the encoding the record is written in, then
// blanks up to `width` bytes of that encoding. Measured in the output
// encoding because the record is built in GBK and converted afterwards: a
// piece measured in GBK would grow and move every later position.
std::string WholeCharsPadded(const std::string& text, size_t width, TextEncoding output) {
  size_t end = 0, used = 0;
  std::string converted;
  while (end < text.size()) {
    const size_t len = GbkCharLength(text, end);
    size_t size = len;
    // Multi-byte characters are measured by their UTF-8 length when the output is not GBK; single
    // bytes always count as 1.
    if (output != TextEncoding::Gbk && len > 1) {
      converted.clear();
      TranscodeGbkToUtf8(std::string_view(text).substr(end, len), &converted, TranscodeMode::Replace);
      size = converted.size();
    }
    // Stops at the first character that does not fit, so no character is split. With width 4, "年"
    // gives "年" and one blank for UTF-8 output (three bytes), but "年" and two blanks for GBK (two
    // bytes).
    if (used + size > width) break;
    end += len;
    used += size;
  }
  return text.substr(0, end) + std::string(width - used, ' ');
}

// A price cell that reads as a decimal number above 0 becomes "CNY" and the
// number with two decimals (25 -> CNY25.00); anything else stays as it is.
std::string PriceText(const std::string& value) {
  // The character filter rejects inputs strtod would otherwise accept, such as hexadecimal, "inf",
  // "nan" or leading blanks.
  if (value.empty() || value.find_first_not_of("0123456789+-.eE") != std::string::npos) return value;
  char* end = nullptr;
  double number = std::strtod(value.c_str(), &end);
  // The whole cell must parse and be above zero: "1e2" becomes CNY100.00 and "12.5" becomes
  // CNY12.50, while "0", "-3" and "12元" stay as they are.
  if (end != value.c_str() + value.size() || !std::isfinite(number) || !(number > 0)) return value;
  char buf[64];
  std::snprintf(buf, sizeof buf, "CNY%.2f", number);
  return buf;
}

bool HasTag(const MarcFieldTable& table, const std::string& tag) {
  // Starts at 1 because row 0 holds the leader, which has no tag.
  for (size_t i = 1; i < table.rows.size(); ++i)
    if (table.rows[i].Code == tag) return true;
  return false;
}

void AddField(MarcFieldTable& table, std::string tag, std::string denote, std::string data) {
  table.rows.push_back({std::move(tag), std::move(denote), std::move(data), 0});
}

void AddMappedCell(MarcFieldTable& table, const std::string& spec, std::string value, TextEncoding output,
                   std::string* date1) {
  // A three-character spec adds a whole field holding the raw value, never merged with anything,
  // so two such columns with one tag give two fields.
  if (spec.size() == 3) {
    AddField(table, spec, "", value);
    return;
  }
  const std::string tag = spec.substr(0, 3);
  // The 210d cell also supplies the four date characters of field 100, taken from the value before
  // any other changes.
  if (spec == "210d") *date1 = WholeCharsPadded(value, 4, output);
  if (spec == "010a") value = FormatIsbn(value);
  if (spec == "010d") value = PriceText(value);
  // Only the fourth character of the spec names the subfield.
  const std::string subfield = std::string(kSubfieldMark) + spec.substr(3, 1) + value;
  bool found = false;
  // The subfield goes into every field that already has this tag; a new field is made only when
  // none exists.
  for (size_t i = 1; i < table.rows.size(); ++i) {
    if (table.rows[i].Code != tag) continue;
    table.rows[i].Data = InsertSubfield(table.rows[i].Data, subfield);
    found = true;
  }
  if (!found) AddField(table, tag, "", subfield);
}

void AddDefaults(MarcFieldTable& table, int64_t sequence, const std::string& organisation, const LocalDateTime& now,
                 const std::string& date1) {
  const std::string d8 = Digits(now.year, 4) + Digits(now.month, 2) + Digits(now.day, 2);
  const std::string mark(kSubfieldMark);
  // The "d" is followed by the four characters of date1, which are blanks when no 210d cell was
  // mapped.
  const std::string field100 = d8 + "d" + date1 + "    " + "ekm" + "y" + "0" + "chi" + "y" + "0110" + "    " + "ea";
  const struct {
    const char* tag;
    const char* denote;
    std::string data;
  } defaults[] = {
      {"001", "", "01" + Digits(now.year, 4) + Digits(sequence, 6)},
      {"005", "", FormatTransactionTime(now) + ".0"},
      {"100", "  ", mark + "a" + field100},
      {"101", "0 ", mark + "achi"},
      {"102", "  ", mark + "aCN"},
      {"105", "  ", mark + "aa   z   000yy"},
      {"106", "  ", mark + "ar"},
      {"801", " 0", mark + "aCN" + mark + "b" + organisation + mark + "c" + d8},
  };
  // A default is added only when no field has its tag yet; since mapped cells are added first, a
  // mapped tag replaces its default entirely.
  for (const auto& d : defaults)
    if (!HasTag(table, d.tag)) AddField(table, d.tag, d.denote, d.data);
}

// A mapping needs both a spec and a column above 0; anything else is left out of the records.
bool IsTakingPart(const SheetColumnMapping& m) { return !m.spec.empty() && m.column > 0; }

bool BeyondAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The characters of the row's cells that GBK lacks (they travel in the
// program's text as four-byte GB18030 codes).
ConversionProblems LackingInGbk(const MappedCells& cells) {
  // Each non-ASCII cell is converted from GBK to UTF-8 and back. The return trip counts the
  // characters GBK cannot hold, which arrived as four-byte GB18030 codes; ASCII-only cells are
  // skipped.
  ConversionProblems problems;
  std::string utf8, gbk;
  for (const auto& cell : cells) {
    if (!BeyondAscii(cell.second)) continue;
    utf8.clear();
    gbk.clear();
    TranscodeGbkToUtf8(cell.second, &utf8, TranscodeMode::Replace);
    TranscodeStats stats;
    TranscodeUtf8ToGbk(utf8, &gbk, TranscodeMode::Replace, &stats);
    problems.unrepresentable += stats.unrepresentable;
  }
  return problems;
}

}  // namespace

std::string ProposeFieldSpec(const std::string& firstRowText) {
  // Titles are trimmed and compared exactly, so "ISBN" and "isbn" match but "Isbn" does not. An
  // unknown title gives an empty spec, which takes no part.
  const std::string text(TrimBlanks(firstRowText));
  if (text == "ISBN" || text == "isbn") return "010a";
  if (text == Gbk("书名")) return "200a";
  if (text == Gbk("作者")) return "200f";
  if (text == Gbk("出版社")) return "210c";
  if (text == Gbk("出版日期")) return "210d";
  if (text == Gbk("定价") || text == Gbk("单价")) return "010d";
  return {};
}

std::vector<SheetColumnMapping> ProposeMappings(const Workbook& book, int sheet) {
  std::vector<SheetColumnMapping> out;
  const SheetRange range = book.ReadUsedRange(sheet);
  // One mapping per used column, with its title read from the first used row; an empty range gives
  // no mappings.
  if (range.empty()) return out;
  for (int64_t column = range.firstColumn; column <= range.lastColumn; ++column) {
    std::string title = book.ReadCell(sheet, range.firstRow, column);
    out.push_back({column, title, ProposeFieldSpec(title)});
  }
  return out;
}

bool ProposeSheetMappings(Context& ctx, WorkbookStore& store, const std::string& path,
                          std::vector<SheetColumnMapping>* mappings) {
  // The mappings are assigned only after the workbook has opened and been read.
  return ReadPageWorkbook(ctx, store, path, Gbk("Excel无法启动！"), [&](const WorkbookProgress& progress) {
    std::unique_ptr<Workbook> book = store.OpenWorkbook(path, progress);
    *mappings = ProposeMappings(*book, book->ActiveSheet());
  });
}

std::string BuildSheetRecord(const MappedCells& cells, int64_t sequence, const std::string& organisation,
                             const Clock& clock, const std::string& recordName, TextEncoding output) {
  // The time is read once and shared by every default field of this record.
  const LocalDateTime now = clock.Now();
  MarcFieldTable table;
  table.rows.push_back({"", "", kNewRecordLeader, 0});
  // Four blanks unless a 210d cell replaces them.
  std::string date1(4, ' ');
  for (const auto& [spec, value] : cells) AddMappedCell(table, spec, value, output, &date1);
  // Defaults come after the mapped cells so that HasTag sees the tags the sheet already supplied.
  AddDefaults(table, sequence, organisation, now, date1);
  return BuildMarcRecord(table, FieldDataForm::Display, clock, recordName);
}

void ConvertSheetRows(Context& ctx, const Workbook& book, int sheet, const SheetToMarcSettings& s,
                      const std::string& outputFile, SheetToMarcReport* report) {
  const SheetRange range = book.ReadUsedRange(sheet);
  std::vector<const SheetColumnMapping*> taking;
  for (const auto& m : s.mappings)
    if (IsTakingPart(m)) taking.push_back(&m);
  // With convertFirstRow set the first used row, normally the titles, becomes a record too;
  // otherwise conversion starts one row below it.
  const int64_t first = s.convertFirstRow ? range.firstRow : range.firstRow + 1;
  // An empty range makes last one less than first, so the loop does nothing and the progress total
  // is 0.
  const int64_t last = range.empty() ? first - 1 : range.lastRow;
  Shell& shell = ctx.shell;
  ProgressScope progress(shell, std::max<int64_t>(0, last - first + 1));
  OutputFile out(outputFile);
  EventPump pump(shell);
  MappedCells cells;
  const std::string row = Gbk("第"), rowEnd = Gbk("行");
  std::string converted;
  // The organisation's lacking characters are counted once and added to every row written in GBK,
  // because each record's 801 field contains it.
  const int64_t organisationLacks = LackingInGbk({{"801b", s.organisation}}).unrepresentable;
  for (int64_t r = first; r <= last; ++r) {
    cells.clear();
    bool blank = true;
    for (const SheetColumnMapping* m : taking) {
      cells.emplace_back(m->spec, book.ReadCell(sheet, r, m->column));
      // A row is blank when every mapped cell is empty, and that includes the case where no
      // mapping takes part.
      blank = blank && cells.back().second.empty();
    }
    if (blank) {
      ++report->skippedBlank;
    } else {
      // Counted before the build, so the sequence in 001 starts at 1 and blank rows use up no
      // numbers.
      ++report->written;
      // The record's name is the sheet's own row number, not its position among the records
      // written.
      const std::string name = row + ToDecimal(r) + rowEnd;
      const std::string record = BuildSheetRecord(cells, report->written, s.organisation, ctx.clock, name, s.encoding);
      // GBK output writes the record as it was built, with losses found by the round trip. Other
      // encodings convert the whole record and take their losses from that conversion.
      if (s.encoding == TextEncoding::Gbk) {
        ConversionProblems here = LackingInGbk(cells);
        here.unrepresentable += organisationLacks;
        NoteConversionProblems(here, r, &report->problems);
        out.WriteLine(record);
      } else {
        ConversionProblems here;
        converted.clear();
        ConvertRecordEncoding(record, TextEncoding::Gbk, s.encoding, &converted, &here);
        NoteConversionProblems(here, r, &report->problems);
        out.WriteLine(converted);
      }
    }
    progress.Set(r - first + 1);
    pump.Tick();
  }
  // A record with a character lost is not written at all.
  if (report->problems.total() == 0) out.Commit();
}

std::string SuggestedFieldsWarning(const std::vector<SheetColumnMapping>& mappings) {
  struct Suggested {
    const char* spec;
    const char* line;  // UTF-8
  };
  static const Suggested kSuggested[] = {{"010a", "ISBN     (010a)"}, {"210c", "出版社   (210c)"},
                                         {"200f", "作者     (200f)"}, {"010d", "单价     (010d)"},
                                         {"210d", "出版日期 (210d)"}, {"101a", "著作语种 (101a)"}};
  std::string text;
  // Only the spec is checked, so a field counts as mapped even when its column is 0.
  for (const Suggested& field : kSuggested) {
    const bool mapped = std::any_of(mappings.begin(), mappings.end(),
                                    [&](const SheetColumnMapping& m) { return m.spec == field.spec; });
    if (mapped) continue;
    // The first missing field follows the heading; each later one follows "、", a carriage return
    // and ten blanks.
    text += text.empty() ? Gbk("建议指定：") : Gbk("、\r") + std::string(10, ' ');
    text += Gbk(field.line);
  }
  // Empty when all six fields are mapped; otherwise the text ends with a blank.
  return text.empty() ? text : text + " ";
}

JobOutcome CheckSheetToMarc(Context& ctx, const SheetToMarcSettings& s, SheetToMarcReport* report) {
  Shell& shell = ctx.shell;
  // clearSource is set only for a missing source file.
  if (!FileExists(s.sourceFile)) {
    report->clearSource = true;
    return Refuse(shell, Gbk("请指定原始EXCEL文件。"), MessageStyle::Error);
  }
  if (TrimBlanks(s.outputFile).empty()) return Refuse(shell, Gbk("请指定要输出的文件名及路径！"), MessageStyle::Error);
  auto mapped = [&](const char* spec) {
    for (const auto& m : s.mappings)
      if (m.spec == spec) return true;
    return false;
  };
  // The check looks only at the spec, so 200a passes here even when its column is 0.
  if (!mapped("200a")) return Refuse(shell, Gbk("必需指定书名字段200a！"), MessageStyle::Error);
  const std::string output(TrimBlanks(s.outputFile));
  // The source is the input and the output file the output; when the output is the source itself,
  // the refusal uses the page's own text.
  if (ShowRefusal(shell, MessageStyle::Error, CheckJobFiles(ctx, {{s.sourceFile}, {output}, {}}),
                  {{OutputFault::IsInput,
                    NamingFile(Gbk("输出的MARC文件"), output, Gbk("不能是EXCEL文件本身，请另选一个文件。"))}}))
    return JobOutcome::Refused;
  const std::string warning = SuggestedFieldsWarning(s.mappings);
  // The warning is only shown, and the run goes on.
  if (!warning.empty()) shell.ShowMessage(MessageStyle::Warning, warning);
  return JobOutcome::Done;
}

JobOutcome RunSheetToMarc(Context& ctx, WorkbookStore& store, const SheetToMarcSettings& s,
                          SheetToMarcReport* reportOut) {
  SheetToMarcReport report;
  const JobOutcome checked = CheckSheetToMarc(ctx, s, &report);
  if (checked == JobOutcome::Refused) {
    if (reportOut) *reportOut = report;
    return checked;
  }
  {
    BusyGuard busy(ctx.shell);
    std::unique_ptr<Workbook> book;
    try {
      // Progress and the event pump cover only the opening; a failure is thrown again with the
      // page's message in front.
      ProgressScope progress(ctx.shell, 0);
      EventPump pump(ctx.shell);
      book = store.OpenWorkbook(s.sourceFile, ScopeProgress(progress, pump));
    } catch (const EWorkbookError& e) {
      throw EWorkbookError(e.reason(), WorkbookFailureText(Gbk("Excel无法启动！或获取数据错误"), e));
    }
    ConvertSheetRows(ctx, *book, book->ActiveSheet(), s, std::string(TrimBlanks(s.outputFile)), &report);
  }
  // The counts reach the caller even when lost characters mean the run is refused.
  if (reportOut) *reportOut = report;
  // Any lost character refuses the whole run, and ConvertSheetRows has not committed the file.
  if (report.problems.total() > 0) {
    const std::string target(EncodingName(s.encoding));
    std::string text = Gbk("无法写成") + target + Gbk("：") +
                       ConversionProblemText(report.problems, s.encoding, ProblemPlaces::Rows) +
                       Gbk("。\r\r没有写出MARC文件。");
    if (s.encoding == TextEncoding::Gbk) text += Gbk("可选择输出编码UTF-8后再转换。");
    ctx.shell.ShowMessage(MessageStyle::Warning, text);
    return JobOutcome::Refused;
  }
  std::string text = Gbk("EXCEL转MARC完成！\r\r共") + ToDecimal(report.written) + Gbk("条记录");
  if (report.skippedBlank > 0) text += Gbk("\r（跳过了") + ToDecimal(report.skippedBlank) + Gbk("个空行）");
  ctx.shell.ShowResult(MessageStyle::Information, text);
  return JobOutcome::Done;
}

}  // namespace lumarin
