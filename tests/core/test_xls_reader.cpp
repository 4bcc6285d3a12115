// The .xls reader on workbooks built here byte by byte: a compound file
// holding a BIFF8 or BIFF5 workbook stream, with the records that matter and
// the damage that must be refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "sheet/workbook_files.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

std::string U16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
std::string F64(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}
std::string Rec(uint16_t type, const std::string& body) { return U16(type) + U16(body.size()) + body; }

// A BIFF8 string: 16-bit count, flags, then UTF-16 characters.
std::string Wide(const std::string& utf8, bool shortCount = false) {
  std::u16string units;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = utf8[i];
    uint32_t cp = c < 0x80 ? c : c < 0xE0 ? (c & 0x1F) : (c & 0x0F);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (utf8[i + k] & 0x3F);
    units.push_back(static_cast<char16_t>(cp));
    i += n;
  }
  std::string s = shortCount ? std::string(1, static_cast<char>(units.size())) : U16(units.size());
  s += '\x01';
  for (char16_t u : units) s += U16(u);
  return s;
}

// A compound file of 512-byte sectors: FAT in sector 0, the directory in
// sector 1, the stream from sector 2 (padded to pass the mini-stream
// cut-off). `statedSize` overrides the stream size the directory claims.
std::string Compound(std::string stream, const char* name = "Workbook", int64_t statedSize = -1) {
  if (stream.size() < 4096) stream.resize(4096, '\0');
  stream.resize((stream.size() + 511) / 512 * 512, '\0');
  const uint32_t sectors = stream.size() / 512;
  std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16, '\0') + U16(0x3E) + U16(3) + U16(0xFFFE) +
                       U16(9) + U16(6) + std::string(10, '\0') + U32(1) + U32(1) + U32(0) + U32(4096) +
                       U32(0xFFFFFFFE) + U32(0) + U32(0xFFFFFFFE) + U32(0) + U32(0);
  while (header.size() < 512) header += U32(0xFFFFFFFF);
  std::string fat = U32(0xFFFFFFFD) + U32(0xFFFFFFFE);
  for (uint32_t i = 0; i < sectors; ++i) fat += U32(i + 1 < sectors ? i + 3 : 0xFFFFFFFE);
  while (fat.size() < 512) fat += U32(0xFFFFFFFF);
  auto entry = [](const std::string& n, char type, uint32_t start, uint32_t size) {
    std::string e;
    for (char c : n) e += U16(static_cast<unsigned char>(c));
    e += U16(0);
    e.resize(64, '\0');
    e += U16((n.size() + 1) * 2) + std::string(1, type) + std::string(1, '\x01') + U32(0xFFFFFFFF) + U32(0xFFFFFFFF) +
         U32(type == 5 ? 1 : 0xFFFFFFFF);
    e.resize(116, '\0');
    return e + U32(start) + U32(size) + U32(0);
  };
  std::string dir = entry("Root Entry", 5, 0xFFFFFFFE, 0) +
                    entry(name, 2, 2, statedSize >= 0 ? static_cast<uint32_t>(statedSize) : stream.size());
  dir.resize(512, '\0');
  return header + fat + dir + stream;
}

struct Biff {
  bool biff8 = true;
  std::string globals, sheet;
  // The workbook stream: globals, one BOUNDSHEET pointing at the sheet.
  std::string Stream(const std::string& sheetName) const {
    std::string bof = Rec(0x0809, U16(biff8 ? 0x0600 : 0x0500) + U16(5) + std::string(biff8 ? 12 : 4, '\0'));
    std::string name = biff8 ? Wide(sheetName, true) : std::string(1, static_cast<char>(sheetName.size())) + sheetName;
    std::string head = bof + globals;
    size_t boundSheetSize = 4 + 6 + name.size();
    uint32_t sheetAt = head.size() + boundSheetSize + 4;  // + EOF
    std::string sheetBof = Rec(0x0809, U16(biff8 ? 0x0600 : 0x0500) + U16(0x10) + std::string(biff8 ? 12 : 4, '\0'));
    return head + Rec(0x0085, U32(sheetAt) + std::string("\0\0", 2) + name) + Rec(0x000A, "") + sheetBof + sheet +
           Rec(0x000A, "");
  }
};

std::string Cell(uint16_t row, uint16_t col, uint16_t xf) { return U16(row) + U16(col) + U16(xf); }

TEST(XlsReader, Biff8RecordsBecomeTheirTexts) {
  Biff b;
  // Formats: XF 0 general, XF 1 the built-in short date, XF 2 a custom date.
  b.globals = Rec(0x0042, U16(1200)) + Rec(0x041E, U16(164) + Wide("yyyy\"年\"m\"月\"d\"日\"")) +
              Rec(0x00E0, U16(0) + U16(0) + std::string(16, '\0')) +
              Rec(0x00E0, U16(0) + U16(14) + std::string(16, '\0')) +
              Rec(0x00E0, U16(0) + U16(164) + std::string(16, '\0'));
  // Shared strings, the second split by a CONTINUE inside its characters
  // (the CONTINUE starts with a fresh flags byte: one-byte characters).
  std::string sst = U32(99999999) + U32(99999999) + Wide("红楼梦") + U16(6) + '\x01' + U16('I') + U16('S');
  b.globals += Rec(0x00FC, sst) + Rec(0x003C, std::string(1, '\0') + "BN!!");
  b.sheet = Rec(0x0200, U32(0) + U32(0xFFFFFFF0) + U16(0) + U16(0xFFFF) + U16(0)) +  // claims a huge sheet
            Rec(0x00FD, Cell(0, 0, 0) + U32(0)) + Rec(0x00FD, Cell(0, 1, 0) + U32(1)) +
            Rec(0x0203, Cell(1, 0, 0) + F64(9787500637721.0)) + Rec(0x027E, Cell(1, 1, 0) + U32((1250 << 2) | 3)) +
            Rec(0x00BD, U16(2) + U16(0) + U16(1) + U32(46003 << 2 | 2) + U16(2) + U32(46003 << 2 | 2) + U16(1)) +
            Rec(0x0006, Cell(3, 0, 0) + std::string("\0\0\0\0\0\0\xFF\xFF", 8) + std::string(8, '\0')) +
            Rec(0x0207, Wide("公式结果")) + Rec(0x0205, Cell(3, 1, 0) + std::string("\x01\x00", 2)) +
            Rec(0x0205, Cell(3, 2, 0) + "\x07\x01") + Rec(0x0204, Cell(4, 4, 0) + Wide("标签")) +
            Rec(0x0201, Cell(6, 0, 0));
  auto book = ReadWorkbookBytes(Compound(b.Stream("书目")), "t.xls");
  ASSERT_EQ(book->SheetCount(), 1);
  EXPECT_EQ(GbkToUtf8(book->SheetName(0)), "书目");
  const struct {
    int64_t row, col;
    const char* text;
  } cells[] = {
      {1, 1, "红楼梦"},         {1, 2, "ISBN!!"},   {2, 1, "9787500637721"}, {2, 2, "12.5"}, {3, 1, "2025/12/12"},
      {3, 2, "2025年12月12日"}, {4, 1, "公式结果"}, {4, 2, "TRUE"},          {4, 3, ""},     {5, 5, "标签"},
  };
  for (const auto& c : cells) EXPECT_EQ(GbkToUtf8(book->ReadCell(0, c.row, c.col)), c.text) << c.row << "," << c.col;
  SheetRange used = book->ReadUsedRange(0);  // what the cells span, not what DIMENSION claims
  EXPECT_EQ(std::vector<int64_t>({used.firstRow, used.firstColumn, used.lastRow, used.lastColumn}),
            std::vector<int64_t>({1, 1, 7, 5}));
}

// Besides their texts, cells keep what they are, so that an .xlsx written
// from the workbook holds numbers, dates and booleans as such.
TEST(XlsReader, CellsKeepTheirKindsAndAnXlsxWrittenFromThemToo) {
  Biff b;
  // XF 0 general, XF 1 two decimals, XF 2 the built-in short date, XF 3 a custom date.
  b.globals =
      Rec(0x0042, U16(1200)) + Rec(0x041E, U16(164) + Wide("yyyy\"年\"m\"月\"d\"日\"")) +
      Rec(0x00E0, U16(0) + U16(0) + std::string(16, '\0')) + Rec(0x00E0, U16(0) + U16(2) + std::string(16, '\0')) +
      Rec(0x00E0, U16(0) + U16(14) + std::string(16, '\0')) + Rec(0x00E0, U16(0) + U16(164) + std::string(16, '\0'));
  b.sheet = Rec(0x0203, Cell(0, 0, 1) + F64(59.7)) + Rec(0x027E, Cell(0, 1, 2) + U32(46003 << 2 | 2)) +
            Rec(0x0203, Cell(0, 2, 3) + F64(46003)) + Rec(0x0205, Cell(0, 3, 0) + std::string("\x01\x00", 2)) +
            Rec(0x0006, Cell(0, 4, 0) + F64(143.4) + std::string(8, '\0')) + Rec(0x0204, Cell(0, 5, 0) + Wide("书名"));
  auto book = ReadWorkbookBytes(Compound(b.Stream("S")), "t.xls");
  struct Seen {
    std::string text;
    CellKind kind;
    double number;
    std::string format;
    bool operator==(const Seen& o) const {
      return text == o.text && kind == o.kind && number == o.number && format == o.format;
    }
  };
  auto cellsOf = [](const MemoryWorkbook& w) {
    std::vector<Seen> seen;
    w.ForEachCellValue(0, [&](int64_t, int64_t, const CellValue& v) {
      seen.push_back({GbkToUtf8(v.text), v.kind, v.number, v.format});
    });
    return seen;
  };
  const std::vector<Seen> expected = {
      {"59.7", CellKind::Number, 59.7, "0.00"},
      {"2025/12/12", CellKind::Date, 46003, "yyyy/m/d"},
      {"2025年12月12日", CellKind::Date, 46003, "yyyy\"年\"m\"月\"d\"日\""},
      {"TRUE", CellKind::Bool, 1, ""},
      {"143.4", CellKind::Number, 143.4, ""},
      {"书名", CellKind::Text, 0, ""},
  };
  EXPECT_TRUE(cellsOf(*book) == expected);
  // Written whole as .xlsx and read again: the same texts, numbers and
  // dates (an .xlsx reader keeps no format of a plain number).
  TempDir dir;
  FileWorkbookStore store;
  store.SaveWorkbook(*book, dir.File("t.xlsx"));
  auto back = store.OpenWorkbook(dir.File("t.xlsx"));
  std::vector<Seen> again = cellsOf(dynamic_cast<const MemoryWorkbook&>(*back));
  ASSERT_EQ(again.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(again[i].text, expected[i].text) << i;
    EXPECT_EQ(again[i].kind, expected[i].kind) << i;
    EXPECT_EQ(again[i].number, expected[i].number) << i;
  }
}

// A sheet holding more cells than the workbook may take (blanks, two bytes
// a cell) is counted before any is built: the damaged first cell is never
// reached.
TEST(XlsReader, MoreCellsThanAllowedAreRefusedBeforeAnyIsBuilt) {
  Biff b;
  std::string blanks = U16(1) + U16(0);
  for (int c = 0; c < 200; ++c) blanks += U16(0);
  b.sheet = Rec(0x00FD, Cell(0, 0, 0) + U32(7)) + Rec(0x00BE, blanks + U16(199));
  WorkbookLimits limits;
  limits.maxCells = 100;
  try {
    ReadWorkbookBytes(Compound(b.Stream("S")), "/x/many.xls", limits);
    ADD_FAILURE() << "read";
  } catch (const EWorkbookError& e) {
    EXPECT_EQ(e.reason(), WorkbookFailure::TooLarge) << GbkToUtf8(e.what());
  }
}

TEST(XlsReader, Biff5TextInTheGbkCodePageIsTakenAsItIs) {
  Biff b;
  b.biff8 = false;
  b.globals = Rec(0x0042, U16(936));
  std::string title = Gbk("中文书名");
  b.sheet = Rec(0x0204, Cell(0, 0, 0) + U16(title.size()) + title);
  auto book = ReadWorkbookBytes(Compound(b.Stream("Sheet1"), "Book"), "t.xls");
  EXPECT_EQ(book->ReadCell(0, 1, 1), title);
}

TEST(XlsReader, DamageIsRefusedWithItsReason) {
  Biff good;
  good.sheet = Rec(0x0203, Cell(0, 0, 0) + F64(1));
  Biff badIndex;
  badIndex.sheet = Rec(0x00FD, Cell(0, 0, 0) + U32(7));
  Biff shortRecord;
  shortRecord.sheet = Rec(0x0203, Cell(0, 0, 0) + "\x01");
  Biff password;
  password.globals = Rec(0x002F, U16(1));
  std::string lostSheet = good.Stream("S");
  lostSheet[lostSheet.find("S") - 8] = '\x7f';  // the BOUNDSHEET offset points past the stream
  const struct {
    const char* name;
    std::string bytes;
    WorkbookFailure reason;
  } cases[] = {
      {"a document without a workbook", Compound(good.Stream("S"), "WordDocument"), WorkbookFailure::NotAWorkbook},
      {"stream claims more than the file", Compound(good.Stream("S"), "Workbook", 1 << 30), WorkbookFailure::Damaged},
      {"shared string past the table", Compound(badIndex.Stream("S")), WorkbookFailure::Damaged},
      {"record shorter than its fields", Compound(shortRecord.Stream("S")), WorkbookFailure::Damaged},
      {"sheet offset past the stream", Compound(lostSheet), WorkbookFailure::Damaged},
      {"password", Compound(password.Stream("S")), WorkbookFailure::Locked},
      {"BIFF2 file", Compound(Rec(0x0009, U16(2) + U16(0x10))), WorkbookFailure::NotAWorkbook},
  };
  EXPECT_EQ(ReadWorkbookBytes(Compound(good.Stream("S")), "ok.xls")->ReadCell(0, 1, 1), "1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadWorkbookBytes(c.bytes, "/x/book.xls");
      ADD_FAILURE() << "read without complaint";
    } catch (const EWorkbookError& e) {
      EXPECT_EQ(e.reason(), c.reason) << GbkToUtf8(e.what());
      EXPECT_NE(GbkToUtf8(e.what()).find("/x/book.xls"), std::string::npos);
    }
  }
}

}  // namespace
