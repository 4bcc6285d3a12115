// A small workbook that inflates to tens of millions of cells is refused
// before its cells are built; a sheet whose few cells lie far apart still
// opens; a part cannot hold more than its entry states.
#include <gtest/gtest.h>

#include <string>

#include "core/line_file.h"
#include "core/text.h"
#include "sheet/workbook_files.h"
#include "sheet/zip_writer.h"
#include "support/temp_dir.h"

using namespace lumarin;

namespace {

const char* kRootRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
const char* kWorkbook =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
const char* kWorkbookRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";

// Writes a one-sheet .xlsx whose worksheet `writeSheet` produces in pieces,
// deflated as it goes, so that the test never holds the inflated sheet.
template <typename F>
void WriteOneSheetBook(const std::string& path, F writeSheet) {
  OutputFile out(path);
  ZipWriter zip(out);
  for (const auto& [name, text] : {std::pair<const char*, const char*>{"_rels/.rels", kRootRels},
                                   {"xl/workbook.xml", kWorkbook},
                                   {"xl/_rels/workbook.xml.rels", kWorkbookRels}}) {
    DeflatedPart part(name);
    part.Write(text);
    zip.Add(part);
  }
  DeflatedPart sheet("xl/worksheets/sheet1.xml");
  writeSheet(sheet);
  zip.Add(sheet);
  zip.Finish();
  out.Commit();
}

EWorkbookError OpenFails(const std::string& path, const WorkbookLimits& limits = {}) {
  try {
    FileWorkbookStore(limits).OpenWorkbook(path);
  } catch (const EWorkbookError& e) {
    return e;
  }
  ADD_FAILURE() << "opened";
  return EWorkbookError(WorkbookFailure::Missing, "");
}

// 30 million empty cells in a file of a few hundred kilobytes, under the
// usual limits. The first cell points past the shared strings: had any cell
// been built before the count, that damage would have been the answer.
TEST(WorkbookSizeLimits, MillionsOfCellsAreRefusedBeforeAnyIsBuilt) {
  TempDir dir;
  const std::string path = dir.File("huge.xlsx");
  const int64_t rows = 1832, columns = 16384;
  std::string row;
  for (int64_t c = 0; c < columns; ++c) row += "<c/>";
  WriteOneSheetBook(path, [&](DeflatedPart& sheet) {
    sheet.Write(
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:XFD1832"/><sheetData><row r="1"><c t="s"><v>7</v></c>)");
    sheet.Write(std::string_view(row).substr(4));
    sheet.Write("</row>");
    for (int64_t r = 2; r <= rows; ++r) {
      sheet.Write("<row r=\"" + std::to_string(r) + "\">");
      sheet.Write(row);
      sheet.Write("</row>");
    }
    sheet.Write("</sheetData></worksheet>");
  });
  EXPECT_LT(ReadFile(path).size(), 1u << 20);
  const EWorkbookError e = OpenFails(path);
  EXPECT_EQ(e.reason(), WorkbookFailure::TooLarge) << GbkToUtf8(e.what());
  EXPECT_NE(GbkToUtf8(e.what()).find("单元格超过20000000个"), std::string::npos) << GbkToUtf8(e.what());
}

// A sheet large enough to be counted first, whose used range a far
// formatted cell stretches over the whole sheet: its two cells are all it
// holds, and it opens.
TEST(WorkbookSizeLimits, AFewCellsFarApartOpen) {
  TempDir dir;
  const std::string path = dir.File("far.xlsx");
  WriteOneSheetBook(path, [&](DeflatedPart& sheet) {
    sheet.Write(
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:XFD1048576"/><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>)");
    sheet.Write(std::string(8000, 'x'));
    sheet.Write(R"(</t></is></c></row><row r="1048576"><c r="XFD1048576" s="1"/></row></sheetData></worksheet>)");
  });
  WorkbookLimits limits;
  limits.maxCells = 1000;
  auto book = FileWorkbookStore(limits).OpenWorkbook(path);
  EXPECT_EQ(book->ReadCell(0, 1, 1), std::string(8000, 'x'));
  EXPECT_EQ(book->ReadUsedRange(0).lastRow, 1048576);
}

// The size an entry states bounds what its part can hold: a part that
// inflates to more is damage.
TEST(WorkbookSizeLimits, APartLongerThanItsEntryStatesIsDamaged) {
  TempDir dir;
  const std::string path = dir.File("longer.xlsx");
  const std::string worksheet =
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c><v>1</v></c></row></sheetData></worksheet>)";
  WriteOneSheetBook(path, [&](DeflatedPart& sheet) { sheet.Write(worksheet); });
  // The worksheet's stated size, in its local header and in the central
  // directory, made 20 bytes smaller.
  std::string bytes = ReadFile(path);
  const std::string name = "xl/worksheets/sheet1.xml";
  auto shrink = [&](size_t at) {
    uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(bytes[at + i]);
    size -= 20;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(size >> (8 * i));
  };
  const size_t local = bytes.find(name) - 30, central = bytes.rfind(name) - 46;
  shrink(local + 22);
  shrink(central + 24);
  WriteFile(path, bytes);
  const EWorkbookError e = OpenFails(path);
  EXPECT_EQ(e.reason(), WorkbookFailure::Damaged) << GbkToUtf8(e.what());
  EXPECT_NE(GbkToUtf8(e.what()).find("解压后比声明的长"), std::string::npos) << GbkToUtf8(e.what());
}

}  // namespace
