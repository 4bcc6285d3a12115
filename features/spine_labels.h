// "书标打印", the plain-data part: loading a MARC file into the label table
// (one row per record or per copy, renumbering or splitting 905 $b), the
// sorting rule of the table's column titles, and the label sheet's geometry
// in millimetres, which every renderer (preview, printer, PDF) draws from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/job.h"
#include "core/text_encoding.h"
#include "features/accession.h"

namespace lumarin {

// One row of the label table; every value is GBK text.
struct LabelRow {
  std::string bookname;  // RecordTitle (core/record_fields.h): 200 $a
  std::string author;    // 200 $f
  std::string isbn;      // RecordIsbn: 010 $a
  std::string b905, d905, e905, v905, y905;
};

// The table's columns, left to right, and their titles ("图书名称", "作者",
// "isbn", "905b", "905d", "905e", "905v", "905y").
enum class LabelColumn { Bookname, Author, Isbn, B905, D905, E905, V905, Y905 };
inline constexpr int kLabelColumns = 8;
const std::string& LabelColumnTitle(LabelColumn column);
const std::string& LabelValue(const LabelRow& row, LabelColumn column);

// The most rows one record may give (its copy count, 905 $f): a count beyond
// it is taken as damage and gives one row.
inline constexpr int64_t kMaxCopiesPerRecord = 9999;

struct LabelLoadSettings {
  std::string marcFile;     // "ISO文件："
  bool renumber = false;    // "905b（登录号）根据给定起始号和905f（复本数）重新自动生成。"
  std::string startNumber;  // "起始号：" — after a renumbering load, the last range
  bool perCopy = false;     // "根据复本数生成记录。"
  bool split = false;       // "并将905b（登录号）进行拆分。" (only with perCopy)
};

struct LabelLoadReport {
  int64_t count = 0;              // records of the counting pass
  std::string status;             // the status text under the grid (GBK)
  bool focusStartNumber = false;  // the start number was missing
};

// The per-record step: the rows a record gives. With `counter` (renumbering
// on), 905 $b is the next range from it (NextAccessionRange; only the first
// range of a load is "first") and the counter moves on. A record whose
// ISBN, title (010 $a, 200 $a), 905 $d, 905 $v and 905 $e are all empty gives none; with
// perCopy and a 905 $f above 0 (at most kMaxCopiesPerRecord) it gives one row
// per copy, 905 $b split into single numbers when `split`; otherwise one row.
// The texts are the program's, decoded from the record's `encoding`.
// Throws EConvertError for a record that cannot be decoded.
std::vector<LabelRow> LabelRowsOf(const std::string& record, const LabelLoadSettings& settings,
                                  AccessionCounter* counter, TextEncoding encoding = TextEncoding::Gbk);

// Whether a load shows its completion message. The page shows it once the
// table is filled; the command, whose job ends only when the PDF is written,
// holds it and shows LabelLoadResultText after the PDF is whole, so that a
// PDF that could not be written gets no completion message.
enum class LabelLoadMessage { Show, Hold };

// "浏览..." once a file is chosen: counts the records ("原始MARC文件为空！"
// for none, with the status cleared), checks the start number when
// renumbering ("请输入起始登录号！"), then fills *rows anew record by record
// and sets the status ("源文件共 N 条记录，共导入 M 条"), and shows the
// completion message unless held. Rows added before a record failed stay.
// settings.startNumber holds the last range after a renumbering load.
JobOutcome LoadLabels(Context& ctx, LabelLoadSettings& settings, std::vector<LabelRow>* rows,
                      LabelLoadReport* report = nullptr, LabelLoadMessage message = LabelLoadMessage::Show);

// The completion message of a load ("书标数据导入完成！" and the status), GBK.
std::string LabelLoadResultText(const LabelLoadReport& report);

// Before the labels of `marcFile` are written into `pdfFile`: the PDF must
// not be the MARC file, the database or the error log (by any name), and
// must be a place where a file can be made. Shows the first fault and
// returns Refused; Done when the PDF may be written.
JobOutcome CheckLabelPdf(Context& ctx, const std::string& marcFile, const std::string& pdfFile);

// ---- sorting ----------------------------------------------------------

struct LabelSort {
  int column = -1;  // -1: not sorted
  bool ascending = false;
};

// The sort after a click on a column title: descending on the clicked
// column when the table is sorted ascending now (on any column), otherwise
// ascending; the direction alternates with every click.
LabelSort NextLabelSort(LabelSort current, int clickedColumn);

// The title a column shows: "▲" or "▼" before the sorted column's title.
std::string LabelColumnCaption(int column, LabelSort sort);

// Sorts the rows by the column's bytes (stable: equal values keep their order).
void SortLabels(std::vector<LabelRow>& rows, LabelSort sort);

// ---- the label sheet ---------------------------------------------------

// Millimetres. A sheet of 162 x 279 with a bottom margin of 0.35 holds three
// columns of labels 54 wide at 0, 54 and 108, each 33.073 high, running left
// to right, then down.
struct LabelSheet {
  static constexpr double kWidth = 162.0, kHeight = 279.0, kBottomMargin = 0.35;
  static constexpr double kLabelWidth = 54.0, kLabelHeight = 33.073;
  static constexpr int kColumns = 3;
  // Rows of labels that fit above the bottom margin (8).
  static int RowsPerPage();
  static int LabelsPerPage() { return kColumns * RowsPerPage(); }
};

struct LabelBox {
  double left, top, width, height;  // millimetres on the page
};

// Where label n (from 0) goes, and the boxes of its three lines: 905 $d,
// 905 $e and 905 $v, in 16 pt type, each clipped to its box.
struct LabelPlacement {
  int page = 0, column = 0, row = 0;
  LabelBox label;
  LabelBox lines[3];
};
LabelPlacement PlaceLabel(int64_t n);

// The texts of a label's three lines, in the order of LabelPlacement::lines.
inline std::vector<std::string> LabelLines(const LabelRow& row) { return {row.d905, row.e905, row.v905}; }

}  // namespace lumarin
