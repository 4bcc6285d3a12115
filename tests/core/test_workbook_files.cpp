// Workbooks on disk: round trips through real files, hand-made .xlsx parts,
// the workbooks other programs wrote, and bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <pugixml.hpp>
#include <random>
#include <string>

#include "core/text.h"
#include "sheet/cell_text.h"
#include "sheet/workbook_files.h"
#include "sheet/xlsx_package.h"
#include "sheet/xlsx_reader.h"
#include "sheet/xlsx_writer.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/test_seed.h"
#include "support/workbook_client.h"

using namespace lumarin;

namespace {

// A zip of the given parts, as a workbook writer lays them out.
std::string Zip(const std::map<std::string, std::string>& parts) {
  zip_error_t error;
  zip_error_init(&error);
  // An empty in-memory source is made and given an extra reference with zip_source_keep, because
  // zip_close frees the archive together with its source. After the close, this source still holds
  // the finished archive bytes, and they are read back out of it below.
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(src);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &error);
  for (const auto& [name, text] : parts) {
    // zip_source_buffer with freep 0 neither copies nor frees the text, so each part's bytes must
    // stay alive until zip_close writes them. The caller's map outlives this call, which keeps
    // that true. Parts are added in the map's sorted key order.
    zip_source_t* s = zip_source_buffer(z, text.data(), text.size(), 0);
    zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
  }
  // zip_close writes the entries and the central directory into src; src survives only because of
  // the keep above.
  zip_close(z);
  // The source must be opened again before it can be read. Its stat size is the length of the
  // whole archive, so one read returns every byte.
  zip_source_open(src);
  zip_stat_t st;
  zip_source_stat(src, &st);
  std::string out(st.size, '\0');
  zip_source_read(src, out.data(), st.size);
  zip_source_close(src);
  // This free drops the reference taken by zip_source_keep, which releases the buffer.
  zip_source_free(src);
  return out;
}

// The three targets take three forms: one relative to xl/, one absolute from the package root, and
// one relative again. A reader of these packages must resolve both forms to the same parts.
const char* kWorkbookRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="/xl/sharedStrings.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
</Relationships>)";

// This is the package-level relationship that leads a reader from the root to xl/workbook.xml.
const char* kRootRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>)";

// A one-sheet .xlsx with the given sheetData rows, shared strings and
// number formats.
std::string OneSheetXlsx(const std::string& rows, const std::string& sst = "", const std::string& styles = "",
                         const std::string& workbookPr = "") {
  // The sheet name is non-ASCII so that reading it also tests the GBK conversion. workbookPr is
  // inserted before <sheets>, as in the date1904 test. With empty arguments, the shared-string and
  // style parts still exist but hold empty tables.
  return Zip({
      {"_rels/.rels", kRootRels},
      {"xl/workbook.xml",
       R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
           workbookPr + R"(<sheets><sheet name="数据" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels", kWorkbookRels},
      {"xl/worksheets/sheet1.xml",
       R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + rows +
           "</sheetData></worksheet>"},
      {"xl/sharedStrings.xml",
       R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" + sst + "</sst>"},
      {"xl/styles.xml",
       R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" + styles + "</styleSheet>"},
  });
}

// The reader hands back GBK text, so the cell is converted to UTF-8 here. That lets expectations
// be written as UTF-8 literals. Only sheet 0 is read.
std::string CellOf(const std::string& bytes, int64_t row, int64_t col, const WorkbookLimits& limits = {}) {
  auto book = ReadWorkbookBytes(bytes, "t.xlsx", limits);
  return GbkToUtf8(book->ReadCell(0, row, col));
}

// The text is never in exponent form: 1e-7 prints as seven decimal places and 1.5e20 as 21 digits.
// 0.1 + 0.2 is stored as 0.30000000000000004 yet is expected to print as "0.3", so the text is
// rounded rather than exact. Negative zero loses its sign, and 13-digit ISBN-like integers stay
// whole.
TEST(CellText, NumbersInPlainDecimalForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {25, "25"},
      {12.5, "12.5"},
      {9787500637721.0, "9787500637721"},
      {-0.001, "-0.001"},
      {0.1 + 0.2, "0.3"},
      {1e-7, "0.0000001"},
      {1.5e20, "150000000000000000000"},
      {0, "0"},
      {-0.0, "0"},
      {7500637721.0, "7500637721"},
  };
  // On failure the input value is printed, so the failing case can be named.
  for (const auto& c : cases) EXPECT_EQ(PlainNumberText(c.value), c.text) << c.value;
}

TEST(CellText, DatesAsTheirFormatShowsThem) {
  const struct {
    double serial;
    const char* format;
    bool date1904;
    const char* text;
  } cases[] = {
      {46003, "yyyy/m/d", false, "2025/12/12"},
      {46003.3368, "yyyy/m/d h:mm", false, "2025/12/12 8:05"},
      {46003, "yyyy\"年\"m\"月\"d\"日\"", false, "2025年12月12日"},
      {46003, "yyyy-mm-dd", false, "2025-12-12"},
      {46003, "dd/mm/yy", false, "12/12/25"},
      {46003, "dddd, mmmm dd, yyyy", false, "Friday, December 12, 2025"},
      {0.7369097222, "h:mm:ss AM/PM", false, "5:41:09 PM"},
      {0.5, "上午/下午h\"时\"mm\"分\"", false, "下午12时00分"},
      {10.6320601852, "[h]:mm:ss", false, "255:10:10"},
      {60, "yyyy/m/d", false, "1900/2/29"},  // the 1900 system's leap day
      {61, "yyyy/m/d", false, "1900/3/1"},
      {1, "yyyy/m/d", true, "1904/1/2"},
      {-1, "yyyy/m/d", false, "-1"},  // no date to show
  };
  // The format code is passed as well, so a failing case shows which code it was.
  for (const auto& c : cases) EXPECT_EQ(DateText(c.serial, c.format, c.date1904), c.text) << c.format;
  // A trailing ";@" text section does not hide the date tokens, and elapsed-hour brackets count as
  // a date/time format.
  EXPECT_TRUE(IsDateFormat("yyyy-mm-dd;@"));
  EXPECT_TRUE(IsDateFormat("[h]:mm"));
  EXPECT_FALSE(IsDateFormat("General"));
  // The colour bracket [Red] and the quoted literal "day" are not date tokens, so neither format
  // counts as a date.
  EXPECT_FALSE(IsDateFormat("0.00_);[Red](0.00)"));
  EXPECT_FALSE(IsDateFormat("\"day\" 0"));
}

TEST(XlsxFiles, RoundTripKeepsSheetsTextsAndUsedRanges) {
  TempDir dir;
  MemoryWorkbook book;
  // 32767 characters is the longest text this test expects to survive a save. The failed-save test
  // shows that 32768 is refused.
  std::string longText(32767, 'x');
  const std::vector<std::string> texts = {
      Gbk("中文书名：红楼梦"), "9787500637721",    "0201633612", "",           "a\rb\nc\td",
      "_x000D_ stays literal", "\x01\x1f control", longText,     Gbk("作者 "),
  };
  // The texts go into column 3 from row 2 on, so the used range of sheet 0 does not start at A1.
  for (size_t i = 0; i < texts.size(); ++i) book.SetCell(0, static_cast<int64_t>(i) + 2, 3, texts[i]);
  int second = book.FindOrAddSheet(Gbk("转换后的表"));
  book.SetCell(second, 1, 1, "x");
  book.SetCell(second, 5, 4, "");  // an empty cell at the edge keeps the used range
  // The third sheet gets no cells at all; its used range must read back as empty.
  book.FindOrAddSheet("empty");
  book.SetActiveSheet(second);
  FileWorkbookStore store;
  // This saves to a real file, which is then opened through the same store.
  store.SaveWorkbook(book, dir.File("out.xlsx"));

  auto back = store.OpenWorkbook(dir.File("out.xlsx"));
  ASSERT_EQ(back->SheetCount(), 3);
  EXPECT_EQ(back->SheetName(1), Gbk("转换后的表"));
  EXPECT_EQ(back->SheetName(2), "empty");
  // The active sheet index survives the round trip.
  EXPECT_EQ(back->ActiveSheet(), 1);
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(back->ReadCell(0, static_cast<int64_t>(i) + 2, 3), std::string(TrimControls(texts[i]))) << i;
  // The range ends at row 5, column 4 only because of the empty cell set there.
  SheetRange used = back->ReadUsedRange(1);
  EXPECT_EQ(std::vector<int64_t>({used.firstRow, used.firstColumn, used.lastRow, used.lastColumn}),
            std::vector<int64_t>({1, 1, 5, 4}));
  EXPECT_TRUE(back->ReadUsedRange(2).empty());
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A workbook of text — every workbook a job makes — is written as a
// package of its own; it reads back, here and in openpyxl, exactly as the
// same workbook written by libxlsxwriter does.
TEST(XlsxFiles, ATextWorkbookReadsBackAsTheOtherWriterWritesIt) {
  // A fixed seed makes every run build the same four workbooks. Among the texts are XML-special
  // characters, a control character, a literal _x000D_, CR/LF/tab and a formula-like "=1+1", which
  // must stay plain text.
  std::mt19937 rng(20261213);
  static const char* kTexts[] = {"",
                                 " ",
                                 "9787500637721",
                                 "书名",
                                 "a&b<c>\"d'",
                                 "\x01"
                                 "x",
                                 "_x000D_",
                                 "a\rb\nc\td",
                                 "作者 ",
                                 "=1+1"};
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    MemoryWorkbook book;
    const char* names[] = {"表一", "a&b", "Sheet 3"};
    // Zero to two extra sheets are added, with names that include a non-ASCII name, an ampersand
    // and a space.
    for (int s = 1; s <= static_cast<int>(rng() % 3); ++s) book.FindOrAddSheet(Gbk(names[s]));
    // Each sheet gets up to 79 cells drawn from a 30 by 6 block. The same address may be drawn
    // more than once.
    for (int s = 0; s < book.SheetCount(); ++s)
      for (int n = static_cast<int>(rng() % 80); n > 0; --n)
        book.SetCell(s, 1 + rng() % 30, 1 + rng() % 6, Gbk(kTexts[rng() % std::size(kTexts)]));
    book.SetActiveSheet(static_cast<int>(rng() % book.SheetCount()));
    // WritableAsNewPackage must accept a text-only workbook; otherwise the two files below would
    // come from the same writer.
    ASSERT_TRUE(WritableAsNewPackage(book));
    FileWorkbookStore store;
    // The store writes the book as its own package, while WriteXlsx writes the same book through
    // libxlsxwriter. Both files are then read by the same reader.
    store.SaveWorkbook(book, dir.File("package.xlsx"));
    WriteXlsx(book, dir.File("library.xlsx"), {});
    auto a = store.OpenWorkbook(dir.File("package.xlsx")), b = store.OpenWorkbook(dir.File("library.xlsx"));
    ASSERT_EQ(a->SheetCount(), b->SheetCount());
    EXPECT_EQ(a->ActiveSheet(), b->ActiveSheet());
    for (int s = 0; s < a->SheetCount(); ++s) {
      EXPECT_EQ(a->SheetName(s), b->SheetName(s));
      const SheetRange ua = a->ReadUsedRange(s), ub = b->ReadUsedRange(s);
      // The used ranges must agree first; the cell loop below walks the range of file a.
      EXPECT_EQ(std::vector<int64_t>({ua.firstRow, ua.firstColumn, ua.lastRow, ua.lastColumn}),
                std::vector<int64_t>({ub.firstRow, ub.firstColumn, ub.lastRow, ub.lastColumn}));
      for (int64_t r = ua.firstRow; r <= ua.lastRow; ++r)
        for (int64_t c = ua.firstColumn; c <= ua.lastColumn; ++c)
          EXPECT_EQ(a->ReadCell(s, r, c), b->ReadCell(s, r, c)) << s << " " << r << " " << c;
      // The external client's dump is compared only when that client is installed, so the test
      // still runs without it.
      if (WorkbookClientPresent())
        EXPECT_EQ(DumpSheet(dir.File("package.xlsx"), GbkToUtf8(a->SheetName(s)), true),
                  DumpSheet(dir.File("library.xlsx"), GbkToUtf8(b->SheetName(s)), true));
    }
  }
}

// What a package of its own cannot say as the reader read it goes to
// libxlsxwriter: numbers, dates and booleans (an .xls's cells), and sheet
// names a workbook cannot take (an .xls may carry them).
TEST(XlsxFiles, WorkbooksWithValuesOrOddSheetNamesGoToTheOtherWriter) {
  // asPackage is the expected answer of WritableAsNewPackage. Whichever writer is chosen, the
  // saved file must reopen with the same sheet count and the same A1 text.
  struct {
    const char* name;
    std::function<void(MemoryWorkbook&)> make;
    bool asPackage;
  } cases[] = {
      {"text only", [](MemoryWorkbook& b) { b.SetCell(0, 1, 1, "x"); }, true},
      {"a number", [](MemoryWorkbook& b) { b.SetValueCell(0, 1, 1, "25", CellKind::Number, 25); }, false},
      {"a date", [](MemoryWorkbook& b) { b.SetValueCell(0, 1, 1, "2026/12/13", CellKind::Date, 46369); }, false},
      {"a boolean", [](MemoryWorkbook& b) { b.SetValueCell(0, 1, 1, "TRUE", CellKind::Bool, 1); }, false},
      {"a name with a colon", [](MemoryWorkbook& b) { b.AddSheet("a:b"); }, false},
      {"two names alike but for case", [](MemoryWorkbook& b) { b.AddSheet("sheet1"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryWorkbook book;
    c.make(book);
    // This checks which path the save will take; the save below must succeed either way.
    EXPECT_EQ(WritableAsNewPackage(book), c.asPackage);
    TempDir dir;
    FileWorkbookStore store;
    store.SaveWorkbook(book, dir.File("out.xlsx"));
    auto back = store.OpenWorkbook(dir.File("out.xlsx"));
    EXPECT_EQ(back->SheetCount(), book.SheetCount());
    EXPECT_EQ(back->ReadCell(0, 1, 1), book.ReadCell(0, 1, 1));
  }
}

// It travels in the cell's text as its four-byte GB18030 code, so that a
// UTF-8 record or a workbook written again gets the character itself.
TEST(XlsxFiles, ACharacterGbkLacksIsKeptInTheCellsText) {
  std::string rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Blätt €5 书</t></is></c></row>)";
  // The inline text goes through the reader's GBK text and then back through GbkToUtf8, and it
  // must come out byte for byte the same.
  EXPECT_EQ(CellOf(OneSheetXlsx(rows), 1, 1), "Blätt €5 书");
}

TEST(XlsxFiles, CellTypesBecomeTheTextsTheWorkbookShows) {
  // Index 0 is plain text. Index 1 joins two runs, "rich " and " run", with two spaces kept, and
  // leaves out the phonetic guide. Index 2 turns _x000D_ into a carriage return. Index 3 is an
  // empty <t/>.
  std::string sst =
      "<si><t>plain</t></si>"
      "<si><r><t>rich </t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> run</t></r><rPh><t>PHONETIC</t></rPh></si>"
      "<si><t>line_x000D_break</t></si>"
      "<si><t/></si>";
  // A cell's s picks an entry in cellXfs, and that entry gives the format. s=1 is built-in format
  // 14, a date; s=2 is the custom dashed date, whose backslashes make literal dashes; s=3 is
  // "0.00". C2 still reads "25", so a number format that is not a date leaves the plain number
  // text unchanged.
  std::string styles =
      R"(<numFmts><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/><numFmt numFmtId="165" formatCode="0.00"/></numFmts>)"
      R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs>)";
  // Row 5 has no r attribute, so it follows row 4, and its cells without addresses take columns 1
  // and 2. In row 4, the error cell reads as empty and the surrounding spaces of the formula
  // string are trimmed.
  std::string rows =
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>3</v></c></row>)"
      R"(<row r="2"><c r="A2"><v>9787500637721</v></c><c r="B2"><v>12.50</v></c><c r="C2" s="3"><v>25</v></c><c r="D2"><v>1.5E-3</v></c></row>)"
      R"(<row r="3"><c r="A3" s="1"><v>46003</v></c><c r="B3" s="2"><v>46003</v></c><c r="C3" t="d"><v>2025-12-12T08:05:09</v></c></row>)"
      R"(<row r="4"><c r="A4" t="b"><v>1</v></c><c r="B4" t="b"><v>0</v></c><c r="C4" t="e"><v>#N/A</v></c><c r="D4" t="str"><v>  formula text </v></c></row>)"
      R"(<row><c t="inlineStr"><is><t><![CDATA[cdata]]></t></is></c><c><v>7</v></c></row>)";
  // The file name handed to ReadWorkbookBytes is only "t.xlsx"; all content comes from the bytes.
  auto book = ReadWorkbookBytes(OneSheetXlsx(rows, sst, styles), "t.xlsx");
  EXPECT_EQ(GbkToUtf8(book->SheetName(0)), "数据");
  const struct {
    int64_t row, col;
    const char* text;
  } cells[] = {
      {1, 1, "plain"},
      {1, 2, "rich  run"},
      {1, 3, "line\rbreak"},
      {1, 4, ""},
      {2, 1, "9787500637721"},
      {2, 2, "12.5"},
      {2, 3, "25"},
      {2, 4, "0.0015"},
      {3, 1, "2025/12/12"},
      {3, 2, "2025-12-12"},
      {3, 3, "2025/12/12 8:05:09"},
      {4, 1, "TRUE"},
      {4, 2, "FALSE"},
      {4, 3, ""},
      {4, 4, "formula text"},
      {5, 1, "cdata"},
      {5, 2, "7"},
  };
  for (const auto& c : cells) EXPECT_EQ(GbkToUtf8(book->ReadCell(0, c.row, c.col)), c.text) << c.row << "," << c.col;
}

// A one-sheet .xlsx whose worksheet part is given whole.
std::string SheetPartXlsx(const std::string& worksheet) {
  return Zip({
      {"_rels/.rels", kRootRels},
      {"xl/workbook.xml",
       R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
       R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels", kWorkbookRels},
      {"xl/worksheets/sheet1.xml", worksheet},
  });
}

// UTF-8 text as UTF-16LE with a byte order mark (characters of the BMP).
std::string Utf16Le(const std::string& utf8) {
  // FF FE is the UTF-16LE byte order mark.
  std::string out = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = c;
    int more = 0;
    // Lead bytes from E0 up start three-byte sequences and C0 to DF start two-byte ones; anything
    // lower is copied as a single unit. For example, 书 is E4 B9 A6: 4, then 4<<6|0x39 = 0x139,
    // then 0x139<<6|0x26 = 0x4E66.
    if (c >= 0xE0)
      cp = c & 0x0F, more = 2;
    else if (c >= 0xC0)
      cp = c & 0x1F, more = 1;
    for (int k = 1; k <= more; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += 1 + more;
    // Each code point is written low byte first, so 0x4E66 becomes the bytes 66 4E.
    out += static_cast<char>(cp & 0xFF);
    out += static_cast<char>(cp >> 8);
  }
  return out;
}

// The worksheet is read as a stream: prefixes, comments, processing
// instructions, references, CDATA, formulas and the parts of a cell that
// are not its value all read as they did when the part was read whole,
// in UTF-8 and in UTF-16 alike.
TEST(XlsxFiles, AWorksheetReadsTheSameWhateverItsMarkup) {
  // The dimension claims A1:C3, but the used range is expected to be A1:C2. The second sheetData
  // is ignored, which is why (3,1) reads empty. In B1, the formula is skipped, only the first <v>
  // counts, and CDATA joins with the escaped text. The unaddressed cell after B1 lands in column
  // 3, and CR LF inside a <t> reads as a single LF.
  const std::string worksheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<x:dimension ref=\"A1:C3\"/><!-- rows follow -->"
      "<x:sheetData>\r\n"
      "<x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>书&amp;名</x:t><x:r><x:t> &#x4E66;</x:t></x:r>"
      "<x:rPh><x:t>SHU</x:t></x:rPh></x:is></x:c>"
      "<x:c r=\"B1\" t=\"str\"><x:f>A1&amp;\"x\"</x:f><x:v><![CDATA[a<b]]>_x000D_c</x:v><x:v>second</x:v></x:c>"
      "<?pi between cells?><x:c t=\"inlineStr\"><x:is><x:t>up\r\nto</x:t></x:is></x:c></x:row>"
      "<x:row><x:c s=\"0\"><x:v> 42 </x:v></x:c><x:c/><x:c r=\"C2\"><x:v>1E3</x:v></x:c></x:row>"
      "</x:sheetData><x:sheetData><x:row r=\"3\"><x:c><x:v>ignored</x:v></x:c></x:row></x:sheetData>"
      "</x:worksheet>";
  const struct {
    int64_t row, column;
    const char* text;
  } cells[] = {
      {1, 1, "书&名 书"}, {1, 2, "a<b\rc"}, {1, 3, "up\nto"}, {2, 1, "42"}, {2, 2, ""}, {2, 3, "1000"}, {3, 1, ""},
  };
  // The UTF-16 copy still declares UTF-8, and the same cells are expected from it. So the byte
  // order mark, not the declaration, decides how the part is read.
  for (const std::string& part : {worksheet, Utf16Le(worksheet)}) {
    SCOPED_TRACE(part == worksheet ? "UTF-8" : "UTF-16");
    auto book = ReadWorkbookBytes(SheetPartXlsx(part), "t.xlsx");
    for (const auto& c : cells)
      EXPECT_EQ(GbkToUtf8(book->ReadCell(0, c.row, c.column)), c.text) << c.row << "," << c.column;
    const SheetRange used = book->ReadUsedRange(0);
    EXPECT_EQ(std::vector<int64_t>({used.firstRow, used.firstColumn, used.lastRow, used.lastColumn}),
              std::vector<int64_t>({1, 1, 2, 3}));
  }
}

// --- the streamed worksheet against a plain reading of the whole document ---

// Text as XML character data, each piece written one of the ways a writer
// may: escaped by name, by number, or inside a CDATA section.
std::string XmlText(const std::string& text, std::mt19937& rng) {
  // The text is walked byte by byte, so in the CDATA case each byte of a multi-byte character can
  // end up in a section of its own. The reader must join sections before it decodes the text.
  std::string out;
  for (char c : text) {
    // way runs from 0 to 3. An '&' at way 3 falls to the hexadecimal reference, a '<' at way 3
    // goes into CDATA, and a '>' is escaped only at way 0.
    const int way = static_cast<int>(rng() % 4);
    if (c == '&')
      out += way == 0 ? "&amp;" : way == 1 ? "&#38;" : "&#x26;";
    else if (c == '<')
      out += way == 0 ? "&lt;" : way == 1 ? "&#60;" : "<![CDATA[<]]>";
    else if (c == '>')
      out += way == 0 ? "&gt;" : ">";
    else if (way == 3 && c != ']')
      out += std::string("<![CDATA[") + c + "]]>";
    else
      out += c;
  }
  return out;
}

// Markup that carries nothing, now and then.
std::string Noise(std::mt19937& rng) {
  // Five of the eight outcomes give no markup. The comment case holds "<c>" and a lone dash,
  // neither of which may be taken as markup.
  switch (rng() % 8) {
    case 0:
      return "<!-- - <c> -->";
    case 1:
      return "<?mso-application progid?>";
    case 2:
      return "\r\n  ";
    default:
      return "";
  }
}

// A worksheet of random cells: inline strings with rich-text runs and
// phonetic guides, formula strings, numbers; cell addresses given or left
// out; prefixes on some documents.
std::string RandomWorksheet(std::mt19937& rng) {
  // "_x000D_" and "]]" are included to test OOXML unescaping and CDATA closing sequences.
  const char* pieces[] = {"书", "名", "a", "B", " ", "&", "<", ">", "\"", "'", "_x000D_", "\r\n", "\t", "7", "]]"};
  auto text = [&] {
    std::string t;
    for (int i = static_cast<int>(rng() % 6); i > 0; --i) t += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    return t;
  };
  // Half of the documents put every element under the x: prefix, with the namespace bound to that
  // prefix instead of as the default.
  const std::string x = rng() % 2 ? "x:" : "";
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<" + x + "worksheet xmlns" +
                    (x.empty() ? "" : ":x") + "=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                    Noise(rng) + "<" + x + "sheetData>";
  int64_t row = 0;
  for (int r = 1 + static_cast<int>(rng() % 30); r > 0; --r) {
    // Row numbers grow by 1 to 3. The r attribute is written three times in four. When it is left
    // out, a reader counts the previous row plus one, while the addresses of that row's cells
    // still carry the generator's row. The plain reading sets which of these the streamed reader
    // must follow.
    row += 1 + static_cast<int64_t>(rng() % 3);
    out += "<" + x + "row" + (rng() % 4 ? " r=\"" + std::to_string(row) + "\"" : std::string()) + ">" + Noise(rng);
    int64_t column = 0;
    for (int c = static_cast<int>(rng() % 6); c > 0; --c) {
      // Columns grow by 1 or 2, and an address is written two times in three.
      column += 1 + static_cast<int64_t>(rng() % 2);
      const std::string ref = rng() % 3 ? " r=\"" + ColumnLetters(column) + std::to_string(row) + "\"" : "";
      switch (rng() % 4) {
        case 0: {
          out += "<" + x + "c" + ref + " t=\"inlineStr\"><" + x + "is>";
          for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
            if (rng() % 2)
              out += "<" + x + "t xml:space=\"preserve\">" + XmlText(text(), rng) + "</" + x + "t>";
            else
              out += "<" + x + "r><" + x + "rPr><" + x + "b/></" + x + "rPr><" + x + "t>" + XmlText(text(), rng) +
                     "</" + x + "t></" + x + "r>";
            if (rng() % 5 == 0) out += "<" + x + "rPh><" + x + "t>KANA</" + x + "t></" + x + "rPh>";
          }
          out += "</" + x + "is></" + x + "c>";
          break;
        }
        case 1:
          out += "<" + x + "c" + ref + " t=\"str\"><" + x + "f>A1&amp;B1</" + x + "f><" + x + "v>" +
                 XmlText(text(), rng) + "</" + x + "v></" + x + "c>";
          break;
        case 2:
          out += "<" + x + "c" + ref + "><" + x + "v>" + std::to_string(rng() % 100000) + "</" + x + "v></" + x + "c>";
          break;
        // An empty cell, with or without a style, still takes a column and can widen the used
        // range.
        default:
          out += "<" + x + "c" + ref + (rng() % 2 ? " s=\"0\"/>" : "/>");
      }
      out += Noise(rng);
    }
    out += "</" + x + "row>";
  }
  return out + "</" + x + "sheetData>" + Noise(rng) + "</" + x + "worksheet>";
}

// The plain reading: the whole document parsed, then walked element by
// element for the cell types the generator writes.
MemoryWorkbook PlainReading(const std::string& worksheet) {
  // parse_ws_pcdata keeps text nodes made only of whitespace, so a text of just " " or "\r\n" is
  // not lost.
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(worksheet.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
  // Elements are matched by local name only. The namespace URI is not checked, and either prefix
  // form matches.
  auto local = [](const pugi::xml_node& n) {
    const char* colon = std::strrchr(n.name(), ':');
    return std::string(colon ? colon + 1 : n.name());
  };
  auto child = [&](const pugi::xml_node& n, const char* name) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element && local(c) == name) return c;
    return pugi::xml_node();
  };
  // Only the node's own text and CDATA children are joined, so nested elements such as a phonetic
  // guide contribute nothing.
  auto direct = [](const pugi::xml_node& n) {
    std::string out;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
    return out;
  };
  MemoryWorkbook book;
  int64_t rowNo = 0;
  for (pugi::xml_node row : child(child(doc, "worksheet"), "sheetData").children()) {
    if (row.type() != pugi::node_element || local(row) != "row") continue;
    // A row without r takes the previous row number plus one, through the default of as_llong.
    rowNo = row.attribute("r").as_llong(rowNo + 1);
    int64_t column = 0;
    for (pugi::xml_node c : row.children()) {
      if (c.type() != pugi::node_element || local(c) != "c") continue;
      pugi::xml_attribute ref = c.attribute("r");
      int64_t cellRow = rowNo;
      if (ref) {
        const char* p = ref.value();
        // Letters are read in base 26 and the digits after them give the row. For example, "C7"
        // gives column 3 and row 7. A cell without an address takes the previous column in the
        // same row plus one; column starts again at 0 for each row.
        for (column = 0; *p >= 'A' && *p <= 'Z'; ++p) column = column * 26 + (*p - 'A' + 1);
        cellRow = std::atoll(p);
      } else {
        ++column;
      }
      const std::string type = c.attribute("t").value();
      std::string text;
      if (type == "inlineStr") {
        for (pugi::xml_node part : child(c, "is").children()) {
          if (local(part) == "t") text += direct(part);
          if (local(part) == "r") text += direct(child(part, "t"));
        }
        // Runs and CDATA pieces are joined first and only then unescaped. A _x000D_ spread over
        // several CDATA sections still decodes, and the text is then turned into the GBK form the
        // reader returns.
        text = Utf8ToGbk(UnescapeOoxml(text));
      } else if (type == "str") {
        text = Utf8ToGbk(UnescapeOoxml(direct(child(c, "v"))));
      } else if (child(c, "v")) {
        // A cell with no <v> keeps empty text but is still set, so it counts toward the used
        // range.
        text = PlainNumberText(std::stod(direct(child(c, "v"))));
      }
      book.SetCell(0, cellRow, column, text);
    }
  }
  return book;
}

TEST(XlsxFiles, AStreamedWorksheetReadsAsThePlainReadingOfTheWholeDocument) {
  // The seed comes from the test-seed macro, so a failing round can be traced to the seed it ran
  // with.
  LUMARIN_SEEDED_TEST_SEED(seed);
  std::mt19937 rng(seed);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string worksheet = RandomWorksheet(rng);
    const MemoryWorkbook want = PlainReading(worksheet);
    auto got = ReadWorkbookBytes(SheetPartXlsx(worksheet), "t.xlsx");
    const SheetRange range = want.ReadUsedRange(0), gotRange = got->ReadUsedRange(0);
    // ASSERT stops at the first mismatch and prints the whole worksheet, which can then be read
    // directly.
    ASSERT_EQ(std::vector<int64_t>({gotRange.firstRow, gotRange.firstColumn, gotRange.lastRow, gotRange.lastColumn}),
              std::vector<int64_t>({range.firstRow, range.firstColumn, range.lastRow, range.lastColumn}))
        << worksheet;
    for (int64_t r = range.firstRow; r <= range.lastRow; ++r)
      for (int64_t c = range.firstColumn; c <= range.lastColumn; ++c)
        ASSERT_EQ(got->ReadCell(0, r, c), want.ReadCell(0, r, c)) << r << "," << c << "\n" << worksheet;
  }
}

TEST(XlsxFiles, The1904DateSystemAndPrefixedElements) {
  // cellXfs sits under a prefix bound to a namespace other than the spreadsheet one, and its
  // format is still applied. So styles are matched by local name. Style 0 maps to built-in format
  // 14.
  std::string styles = R"(<x:cellXfs xmlns:x="urn:x"><x:xf numFmtId="14"/></x:cellXfs>)";
  std::string rows = R"(<row r="1"><c r="A1" s="0"><v>1</v></c></row>)";
  // With date1904 set, serial 1 must read the same as DateText of serial 1 with date1904 true.
  EXPECT_EQ(CellOf(OneSheetXlsx(rows, "", styles, R"(<workbookPr date1904="1"/>)"), 1, 1), "1904/1/2");
}

TEST(XlsxFiles, AUsedRangeStretchedByAFarCellIsRefusedAsAGrid) {
  TempDir dir;
  WriteFile(dir.File("far.xlsx"),
            OneSheetXlsx(R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="1048576"><c r="XFD1048576" s="0"/></row>)"));
  FileWorkbookStore store;
  EXPECT_EQ(store.OpenWorkbook(dir.File("far.xlsx"))->ReadCell(0, 1, 1), "1");  // the workbook itself opens
  try {
    // Turning the sheet into a grid is refused as TooLarge, and the message names the stretched
    // range.
    LoadSheetToGrid(store, dir.File("far.xlsx"));
    ADD_FAILURE() << "no error";
  } catch (const EWorkbookError& e) {
    EXPECT_EQ(e.reason(), WorkbookFailure::TooLarge);
    EXPECT_NE(GbkToUtf8(e.what()).find("A1:XFD1048576"), std::string::npos) << GbkToUtf8(e.what());
  }
}

TEST(XlsxFiles, OneCellIsReadAtItsOwnAddress) {
  // The used range comes from the one cell's address alone and does not reach back to A1.
  auto book = ReadWorkbookBytes(OneSheetXlsx(R"(<row r="7"><c r="C7" t="inlineStr"><is><t>x</t></is></c></row>)"), "t");
  SheetRange r = book->ReadUsedRange(0);
  EXPECT_EQ(std::vector<int64_t>({r.firstRow, r.firstColumn, r.lastRow, r.lastColumn}),
            std::vector<int64_t>({7, 3, 7, 3}));
}

// Bad input: each case is refused with its reason and the file's name.
TEST(WorkbookFiles, BadInputIsRefusedWithItsReason) {
  // Each limit is set so that one input goes just past it. 1001 shared strings and 1001 one-cell
  // rows exceed 1000, and 8 MiB of spaces compresses to little yet unpacks past the 1 MiB part
  // limit.
  WorkbookLimits small;
  small.maxPartBytes = 1 << 20;
  small.maxSharedStrings = 1000;
  small.maxCells = 1000;
  std::string manyStrings, bomb(8 << 20, ' '), manyCells;
  for (int i = 0; i < 1001; ++i) manyStrings += "<si><t>s</t></si>";
  for (int i = 1; i <= 1001; ++i) manyCells += "<row r=\"" + std::to_string(i) + "\"><c><v>1</v></c></row>";
  std::string good = OneSheetXlsx(R"(<row r="1"><c><v>1</v></c></row>)");
  const struct {
    const char* name;
    std::string bytes;
    WorkbookFailure reason;
  } cases[] = {
      {"empty file", "", WorkbookFailure::NotAWorkbook},
      {"MARC file named .xls",
       "00120nam  2200049   450 001000500000\x1e"
       "1234\x1e\x1d",
       WorkbookFailure::NotAWorkbook},
      {"HTML table named .xls", "\xEF\xBB\xBF<html><body><table><tr><td>1</td></tr></table></body></html>",
       WorkbookFailure::NotAWorkbook},
      {"plain text", "ISBN,title\r\n7500637721,x\r\n", WorkbookFailure::NotAWorkbook},
      {"zip that is not a workbook", Zip({{"readme.txt", "hello"}}), WorkbookFailure::NotAWorkbook},
      {"cut-off zip", good.substr(0, good.size() / 2), WorkbookFailure::Damaged},
      {"broken XML", OneSheetXlsx("<row r=\"1\"><c><v>1</c></row>"), WorkbookFailure::Damaged},
      {"shared string past the table", OneSheetXlsx(R"(<row r="1"><c t="s"><v>5</v></c></row>)"),
       WorkbookFailure::Damaged},
      {"cell address past the sheet", OneSheetXlsx(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)"),
       WorkbookFailure::Damaged},
      {"too many shared strings", OneSheetXlsx("", manyStrings), WorkbookFailure::TooLarge},
      {"zip bomb", Zip({{"_rels/.rels", kRootRels}, {"xl/workbook.xml", "<workbook>" + bomb + "</workbook>"}}),
       WorkbookFailure::TooLarge},
      {"too many cells", OneSheetXlsx(manyCells), WorkbookFailure::TooLarge},
      {"compound file cut short", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\xff'),
       WorkbookFailure::Damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Every input is given a .xls name, even the zips, so the format must be judged from the
      // bytes. The message must carry the given path.
      ReadWorkbookBytes(c.bytes, "/data/book.xls", small);
      ADD_FAILURE() << "read without complaint";
    } catch (const EWorkbookError& e) {
      EXPECT_EQ(e.reason(), c.reason) << GbkToUtf8(e.what());
      EXPECT_NE(GbkToUtf8(e.what()).find("/data/book.xls"), std::string::npos) << GbkToUtf8(e.what());
    }
  }
}

TEST(WorkbookFiles, MissingFileAndFolderNameTheirReason) {
  TempDir dir;
  FileWorkbookStore store;
  const struct {
    std::string path;
    WorkbookFailure reason;
  } cases[] = {{dir.File("none.xlsx"), WorkbookFailure::Missing}, {dir.path(), WorkbookFailure::NotAWorkbook}};
  for (const auto& c : cases) {
    try {
      store.OpenWorkbook(c.path);
      ADD_FAILURE() << c.path;
    } catch (const EWorkbookError& e) {
      EXPECT_EQ(e.reason(), c.reason) << c.path;
    }
  }
}

TEST(WorkbookFiles, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  FileWorkbookStore store;
  WriteFile(dir.File("keep.xlsx"), "old bytes");
  MemoryWorkbook book;
  // Row 1048577 is one past the last row a sheet has.
  book.SetCell(0, 1048577, 1, "past the last row");
  EXPECT_THROW(store.SaveWorkbook(book, dir.File("keep.xlsx")), EWorkbookError);
  MemoryWorkbook tooLong;
  // 32768 characters is one more than the longest text the round-trip test keeps.
  tooLong.SetCell(0, 1, 1, std::string(32768, 'x'));
  EXPECT_THROW(store.SaveWorkbook(tooLong, dir.File("keep.xlsx")), EWorkbookError);
  EXPECT_EQ(ReadFile(dir.File("keep.xlsx")), "old bytes");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  try {
    // Saving into a folder that does not exist reports WriteFailed, not Missing.
    store.SaveWorkbook(MemoryWorkbook(), dir.File("no/such/folder.xlsx"));
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const EWorkbookError& e) {
    EXPECT_EQ(e.reason(), WorkbookFailure::WriteFailed);
  }
}

TEST(WorkbookFiles, ASheetCutShortByAFullDiskIsRefusedQuietlyAndTheOldFileKept) {
  TempDir dir;
  FileWorkbookStore store;
  WriteFile(dir.File("keep.xlsx"), "old bytes");
  MemoryWorkbook book;
  // The shift-xor steps give each row a scrambled number of up to 20 digits. 4000 such rows make
  // about 80 KB of digits, and even compressed that is well over the 8192 bytes allowed below.
  uint64_t x = 88172645463325252u;  // digits that do not compress away
  for (int r = 1; r <= 4000; ++r) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    book.SetCell(0, r, 1, std::to_string(x));
  }
  ::testing::internal::CaptureStderr();
  try {
    // The save runs while this FileSizeLimit object is in scope and is expected to fail because of
    // it.
    FileSizeLimit limit(8192);
    store.SaveWorkbook(book, dir.File("keep.xlsx"));
    ADD_FAILURE() << "saved past the size limit";
  } catch (const EWorkbookError& e) {
    EXPECT_EQ(e.reason(), WorkbookFailure::WriteFailed);
    EXPECT_NE(GbkToUtf8(e.what()).find("文件大小超出限制"), std::string::npos) << GbkToUtf8(e.what());
  }
  // The failure must be reported only through the exception, with nothing written to stderr.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ReadFile(dir.File("keep.xlsx")), "old bytes");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WorkbookFiles, SaveGridToSheetOnARealWorkbookKeepsTheOtherSheets) {
  TempDir dir;
  FileWorkbookStore store;
  MemoryWorkbook book;
  book.SetCell(0, 1, 1, Gbk("原来的"));
  int out = book.FindOrAddSheet(Gbk("转换后的表"));
  // The target sheet starts with 20 stale rows; after the grid is saved it must end at row 2.
  for (int r = 1; r <= 20; ++r) book.SetCell(out, r, 1, "stale");
  store.SaveWorkbook(book, dir.File("b.xlsx"));
  SheetGrid grid(2, 1);
  grid.at(0, 0) = "ISBN";
  grid.at(1, 0) = "7-5006-3772-1";
  // Only the named sheet is replaced. Sheet 0's cell must still be there afterwards.
  SaveGridToSheet(store, grid, dir.File("b.xlsx"), Gbk("转换后的表"));
  auto back = store.OpenWorkbook(dir.File("b.xlsx"));
  EXPECT_EQ(back->ReadCell(0, 1, 1), Gbk("原来的"));
  EXPECT_EQ(back->ReadUsedRange(1).lastRow, 2);
  // No active sheet was set, so LoadSheetToGrid reads sheet 0, which has one row.
  EXPECT_EQ(LoadSheetToGrid(store, dir.File("b.xlsx")).rowCount(), 1);  // the active sheet is the first
}

// --- workbooks other programs wrote ---

std::string SheetsFile(const std::string& name) { return std::string(LUMARIN_SHARED_DIR) + "/data/sheets/" + name; }

TEST(WorkbooksFromOtherPrograms, OpenAndShowTheirKnownCells) {
  // The test skips rather than fails when the shared workbooks folder is not installed.
  if (!std::filesystem::exists(SheetsFile("PROVENANCE.md")))
    GTEST_SKIP() << "the shared workbooks folder is absent: " << SheetsFile("");
  const struct {
    const char* file;
    int sheet;
    int64_t row, col;
    const char* text;
  } cells[] = {
      {"calamine_any_sheets.xls", 0, 5, 1, "This workbook contains 4 sheets: Visible, Hidden, VeryHidden and Chart"},
      {"calamine_any_sheets.xlsx", 0, 3, 2, "6"},
      {"calamine_biff5-rich-text-string.xls", 0, 4, 2, "McNally"},
      {"calamine_date.xls", 0, 1, 1, "2021-01-01"},
      {"calamine_date.xlsx", 0, 3, 1, "255:10:10"},
      {"calamine_empty-string.xls", 0, 1, 2, "FALSE"},
      {"calamine_empty_shared_string.xlsx", 0, 1, 1, "abc"},
      {"calamine_has_x000D_.xlsx", 0, 1, 1, "ABC\r\nDEF"},
      {"calamine_inlineStr_cdata.xlsx", 0, 1, 1, "Hello CDATA"},
      {"calamine_issue_271.xls", 0, 3, 2, "name"},
      {"calamine_merge_cells.xlsx", 0, 2, 2, "Chunk Merged"},
      {"xlrd_Formate.xls", 0, 1, 2, "03/07/1907"},
      {"xlrd_Formate.xls", 0, 6, 2, "5:47:13 PM"},
      {"xlrd_namesdemo.xls", 3, 1, 1, "42"},
      {"xlrd_profiles.xls", 0, 2, 1, "P8.2"},
      {"xlrd_profiles.xls", 3, 2, 2, "265.21206"},
      {"xlrd_ragged.xls", 0, 4, 4, "j"},
      {"xlrd_xf_class.xls", 1, 4, 3, "MERGED"},
  };
  FileWorkbookStore store;
  for (const auto& c : cells) {
    SCOPED_TRACE(c.file);
    auto book = store.OpenWorkbook(SheetsFile(c.file));
    // The sheet index is checked first, so a workbook with fewer sheets fails here instead of in
    // ReadCell.
    ASSERT_LT(c.sheet, book->SheetCount());
    EXPECT_EQ(GbkToUtf8(book->ReadCell(c.sheet, c.row, c.col)), c.text);
  }
  // Every workbook there opens.
  for (const auto& entry : std::filesystem::directory_iterator(SheetsFile(""))) {
    std::string ext = entry.path().extension().string();
    // Only .xls and .xlsx files are opened; any other file in the folder is passed over.
    if (ext == ".xls" || ext == ".xlsx") EXPECT_NO_THROW(store.OpenWorkbook(entry.path().string())) << entry.path();
  }
}

TEST(WorkbooksFromOtherPrograms, AnXlsIsNeverChangedAndItsSheetsGoIntoTheXlsxBesideIt) {
  if (!std::filesystem::exists(SheetsFile("xlrd_profiles.xls")))
    GTEST_SKIP() << "the shared workbooks folder is absent: " << SheetsFile("");
  TempDir dir;
  std::string source = dir.File("profiles.xls");
  std::filesystem::copy_file(SheetsFile("xlrd_profiles.xls"), source);
  std::string before = ReadFile(source);
  FileWorkbookStore store;
  SheetGrid grid(1, 1);
  grid.at(0, 0) = "mark";
  // The source is an .xls, so the save goes to the .xlsx of the same name beside it. saved reports
  // that redirect and gives the new path.
  SavedWorkbook saved = SaveGridToSheet(store, grid, source, Gbk("转换后的表"));
  EXPECT_TRUE(saved.redirected);
  EXPECT_EQ(saved.path, dir.File("profiles.xlsx"));
  EXPECT_EQ(ReadFile(source), before);
  auto back = store.OpenWorkbook(saved.path);
  // The earlier sheets keep their indexes, with the value of sheet 3 as read from the .xls, and
  // the grid becomes the last sheet, index 5.
  ASSERT_EQ(back->SheetCount(), 6);
  EXPECT_EQ(back->ReadCell(3, 2, 2), "265.21206");
  EXPECT_EQ(back->ReadCell(5, 1, 1), "mark");
  EXPECT_THROW(SaveGridToSheet(store, grid, source, Gbk("转换后的表")), EWorkbookError);  // the .xlsx is there now
}

}  // namespace
