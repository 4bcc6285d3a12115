// An .xlsx changed in place, on packages made here part by part: what the
// job writes lands among the cells the sheet had, every other cell, row and
// part stays as it was stored, formulas are never left pointing at what was
// written over, and a failed or refused save leaves the file as it was.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "sheet/workbook_files.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/workbook_rows.h"

using namespace lumarin;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The default-namespace attribute, not a bare URI. WriteTo inserts ":" plus the prefix at index 5,
// just after "xmlns", so prefix "x" turns it into xmlns:x="…" for workbooks whose elements are
// prefixed.
const char* kMain = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
// Bound to the r: prefix on the workbook element so each sheet's r:id attribute resolves to its
// relationship.
const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A package as spreadsheet programs lay it out: a workbook of the sheets
// given, its relationships and content types, and any other parts.
struct Package {
  // Order sets the numbering: entry i becomes sheetId i+1, relationship rId(i+1) and part
  // xl/worksheets/sheet(i+1).xml. The content is pasted between the sheetData tags as it is, so ""
  // gives an empty <sheetData></sheetData>.
  std::vector<std::pair<std::string, std::string>> sheets;  // name, the worksheet's <sheetData> content
  // Copied into the package before the generated parts, so a generated part of the same name
  // replaces it. Only xl/sharedStrings.xml also gets a relationship; it has no override and falls
  // under the xml default content type.
  std::map<std::string, std::string> parts;                 // further parts by name, stored as they are
  std::string prefix;                                       // the workbook's elements' prefix ("x") or none
  std::string workbookTail;                                 // elements after <sheets>
  // When set, the package gets calcChain.xml listing E2 and E3, plus its relationship and
  // content-type override, so a test can check that a save drops all three.
  bool calcChain = false;
  bool properties = false;  // docProps/app.xml listing the sheets

  // Every part is built as a string in one map and then written into a fresh zip at path. The
  // Package itself is not changed, so one Package can be written to several paths.
  void WriteTo(const std::string& path) const {
    const std::string p = prefix.empty() ? "" : prefix + ":";
    // For example, prefix "x" gives p = "x:" and ns = xmlns:x="…/main", so the elements read
    // <x:workbook>, <x:sheets> and so on.
    const std::string ns = prefix.empty() ? kMain : std::string(kMain).insert(5, ":" + prefix);
    std::string types = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)";
    std::string rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    std::string book = "<" + p + "workbook " + ns + " xmlns:r=\"" + kRelNs + "\"><" + p + "sheets>";
    // A local copy, so WriteTo stays const and the caller's parts are never altered.
    std::map<std::string, std::string> all = parts;
    for (size_t i = 0; i < sheets.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      book += "<" + p + "sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
      rels +=
          R"(<Relationship Id="rId)" + n +
          R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet)" +
          n + R"(.xml"/>)";
      types += R"(<Override PartName="/xl/worksheets/sheet)" + n +
               R"(.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)";
      // The dimension is always A1 whatever the rows hold, so any correct dimension in a saved
      // file was computed by the save.
      all["xl/worksheets/sheet" + n + ".xml"] = "<" + p + "worksheet " + ns + "><" + p + "dimension ref=\"A1\"/><" + p +
                                                "sheetData>" + sheets[i].second + "</" + p + "sheetData></" + p +
                                                "worksheet>";
    }
    book += "</" + p + "sheets>" + workbookTail + "</" + p + "workbook>";
    // Fixed ids kept apart from the rId1…rIdN that the sheets take.
    if (parts.count("xl/sharedStrings.xml"))
      rels +=
          R"(<Relationship Id="rId91" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
    if (calcChain) {
      rels +=
          R"(<Relationship Id="rId90" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/>)";
      types +=
          R"(<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/>)";
      // The first entry carries the sheet index i="1"; the second leaves it out and follows the
      // entry before it.
      all["xl/calcChain.xml"] = std::string("<calcChain ") + kMain + R"(><c r="E2" i="1"/><c r="E3"/></calcChain>)";
    }
    // The root relationships name xl/workbook.xml as the office document; docProps is added to
    // them only when properties is set.
    std::string root =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)";
    if (properties) {
      root +=
          R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)";
      types +=
          R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)";
      // The titles follow sheet order, and both the HeadingPairs count and the TitlesOfParts size
      // equal the sheet count. That lets the new-sheet test expect both to become 2 after a save.
      std::string titles;
      for (const auto& s : sheets) titles += "<vt:lpstr>" + s.first + "</vt:lpstr>";
      all["docProps/app.xml"] =
          R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"><HeadingPairs><vt:vector size="2" baseType="variant"><vt:variant><vt:lpstr>工作表</vt:lpstr></vt:variant><vt:variant><vt:i4>)" +
          std::to_string(sheets.size()) +
          R"(</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=")" +
          std::to_string(sheets.size()) + R"(" baseType="lpstr">)" + titles +
          "</vt:vector></TitlesOfParts></Properties>";
    }
    // Closed last, after every sheet, calc-chain and properties entry has been appended. These
    // assignments also override any caller part with the same name.
    all["[Content_Types].xml"] = types + "</Types>";
    all["_rels/.rels"] = root + "</Relationships>";
    all["xl/workbook.xml"] = book;
    all["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";

    int err = 0;
    // ZIP_TRUNCATE replaces a file already at path, so rewriting a path starts from an empty
    // archive.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, text] : all) {
      // With freep 0 the source does not own the buffer, and libzip reads it only at zip_close.
      // The strings in all outlive that call, since the map lives until WriteTo returns.
      zip_source_t* s = zip_source_buffer(z, text.data(), text.size(), 0);
      const zip_int64_t index = zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
      // Pictures are stored as they are, the way writers keep what does not compress.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // The archive is written here; a nonzero result fails the test.
    ASSERT_EQ(zip_close(z), 0);
  }
};

std::string PartOf(const std::string& path, const std::string& part) { return ZipEntries(path, false)[part]; }

// Rows and columns run from 1 to the used range's last row and column, not from its first, so
// leading empty cells come back as "". A sheet used through E6 gives 6 rows of 5. Each cell is
// converted from GBK to UTF-8 to compare with the literals.
Rows SheetRows(const Workbook& book, int sheet) {
  const SheetRange used = book.ReadUsedRange(sheet);
  Rows rows;
  for (int64_t r = 1; r <= used.lastRow; ++r) {
    rows.emplace_back();
    for (int64_t c = 1; c <= used.lastColumn; ++c) rows.back().push_back(GbkToUtf8(book.ReadCell(sheet, r, c)));
  }
  return rows;
}

// An order list: a header, numbers, a shared formula E2:E4 whose first cell
// is E2, and a total.
const char* kOrders =
    R"(<row r="1" spans="1:5" ht="24" customHeight="1"><c r="A1" s="1" t="inlineStr"><is><t>ISBN</t></is></c><c r="C1" t="inlineStr"><is><t>单价</t></is></c><c r="D1" t="inlineStr"><is><t>数量</t></is></c><c r="E1" t="inlineStr"><is><t>金额</t></is></c></row>)"
    R"(<row r="2" spans="1:5"><c r="A2" t="inlineStr"><is><t>7500637721</t></is></c><c r="C2"><v>2</v></c><c r="D2"><v>1</v></c><c r="E2"><f t="shared" ref="E2:E4" si="0">C2*D2</f><v>2</v></c></row>)"
    R"(<row r="3" spans="1:5"><c r="C3"><v>3</v></c><c r="D3"><v>2</v></c><c r="E3"><f t="shared" si="0"/><v>6</v></c></row>)"
    R"(<row r="4" spans="1:5"><c r="C4"><v>4</v></c><c r="D4"><v>3</v></c><c r="E4"><f t="shared" si="0"/><v>12</v></c></row>)"
    R"(<row r="6"><c r="E6"><f>SUM(E2:E4)</f><v>20</v></c></row>)";

// The source dimension is A1 and the shared formula is anchored in E2, so this test exercises both
// a recomputed dimension and a formula whose defining cell is overwritten.
TEST(WorkbookPatch, FormulasFollowingAWrittenCellKeepTheirValuesAndTheCalculationChainGoes) {
  TempDir dir;
  const std::string path = dir.File("orders.xlsx");
  Package p;
  p.sheets = {{"订单", kOrders}};
  p.calcChain = true;
  p.workbookTail = R"(<calcPr calcId="191029"/>)";
  p.WriteTo(path);
  FileWorkbookStore store;
  // The store reads the package here; the block below is written over the cells in place, and
  // nothing is cleared first.
  auto book = store.OpenWorkbook(path);
  // Two rows from A1 written over, without clearing the sheet first: the
  // shared formula's first cell E2 among them.
  book->WriteBlock(
      0, GridFromRows({{"ISBN", "书名", "单价", "数量", "金额"}, {"7-5006-3772-1", "红楼梦", "2", "1", "2"}}));
  // The save writes back to the path it was read from.
  store.SaveWorkbook(*book, path);

  auto back = store.OpenWorkbook(path);
  // Rows 3 and 4 keep the cached values 6 and 12 although E2, which defined their shared formula,
  // now holds a plain 2. Row 5 is absent in the source and reads as empty, and E6 keeps its cached
  // 20.
  EXPECT_EQ(SheetRows(*back, 0), (Rows{{"ISBN", "书名", "单价", "数量", "金额"},
                                       {"7-5006-3772-1", "红楼梦", "2", "1", "2"},
                                       {"", "", "3", "2", "6"},
                                       {"", "", "4", "3", "12"},
                                       {"", "", "", "", ""},
                                       {"", "", "", "", "20"}}));
  const std::string sheet = PartOf(path, "xl/worksheets/sheet1.xml");
  // E2 no longer defines the formula, so no cell may still refer to shared index 0. Together with
  // the check above, E3 and E4 must keep their values without that reference.
  EXPECT_EQ(sheet.find("si=\"0\""), std::string::npos) << sheet;  // no follower of a formula that is gone
  EXPECT_NE(sheet.find("<f>SUM(E2:E4)</f>"), std::string::npos) << sheet;
  // Row 1 keeps its height attributes, and its spans attribute is dropped.
  EXPECT_NE(sheet.find(R"(<row r="1" ht="24" customHeight="1">)"), std::string::npos) << sheet;
  // A1 is overwritten with the same text and keeps its style index.
  EXPECT_NE(sheet.find(R"(<c r="A1" s="1" t="inlineStr">)"), std::string::npos) << sheet;  // the style stays
  // Recomputed from the placeholder A1 to cover everything from A1 to the total in E6.
  EXPECT_NE(sheet.find(R"(<dimension ref="A1:E6"/>)"), std::string::npos) << sheet;
  const auto entries = ZipEntries(path, false);
  // The calc chain goes from the package, from the workbook relationships and from the content
  // types alike, leaving no dangling reference.
  EXPECT_EQ(entries.count("xl/calcChain.xml"), 0u);
  EXPECT_EQ(entries.at("xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
  EXPECT_EQ(entries.at("[Content_Types].xml").find("calcChain"), std::string::npos);
  // The existing calcPr gains fullCalcOnLoad, so a reader recalculates the formulas on opening
  // instead of trusting a chain that no longer exists.
  EXPECT_NE(entries.at("xl/workbook.xml").find(R"(<calcPr calcId="191029" fullCalcOnLoad="1"/>)"), std::string::npos)
      << entries.at("xl/workbook.xml");
}

// Cells beside a block written without clearing stay, those the format
// placed by their order now with their addresses.
TEST(WorkbookPatch, CellsBesideAWrittenBlockStayWhereTheyWere) {
  TempDir dir;
  const std::string path = dir.File("b.xlsx");
  Package p;
  // No cell has an r attribute, so by order they are A1 "a", B1 1 with style 2, and C1 with the
  // formula B1+1.
  p.sheets = {
      {"S", R"(<row><c t="inlineStr"><is><t>a</t></is></c><c s="2"><v>1</v></c><c><f>B1+1</f><v>2</v></c></row>)"}};
  p.WriteTo(path);
  FileWorkbookStore store;
  auto book = store.OpenWorkbook(path);
  // Only column A is written: "x" over A1 and "y" into a new row 2.
  book->WriteBlock(0, GridFromRows({{"x"}, {"y"}}));
  store.SaveWorkbook(*book, path);
  auto back = store.OpenWorkbook(path);
  // C1 reads as 2, its cached value; row 2 has nothing beside the new A2.
  EXPECT_EQ(SheetRows(*back, 0), (Rows{{"x", "1", "2"}, {"y", "", ""}}));
  const std::string sheet = PartOf(path, "xl/worksheets/sheet1.xml");
  // The untouched neighbours now carry explicit addresses B1 and C1, with their style and formula
  // unchanged.
  EXPECT_NE(sheet.find(R"(<c r="B1" s="2"><v>1</v></c><c r="C1"><f>B1+1</f><v>2</v></c>)"), std::string::npos) << sheet;
}

// A block the caller keeps and one it gives up land alike in the file, with
// the same cells beside them; the kept one is still whole afterwards.
TEST(WorkbookPatch, AKeptBlockAndAGivenUpOneAreWrittenAlike) {
  TempDir dir;
  Package p;
  p.sheets = {{"S", R"(<row><c t="inlineStr"><is><t>a</t></is></c><c s="2"><v>1</v></c></row>)"}};
  std::string sheets[2];
  // Pass 0 writes the block by copy, and pass 1 moves it in; each pass uses its own file.
  for (int given = 0; given < 2; ++given) {
    const std::string path = dir.File(given ? "given.xlsx" : "kept.xlsx");
    p.WriteTo(path);
    FileWorkbookStore store;
    auto book = store.OpenWorkbook(path);
    // The grid holds GBK text, as the check against Gbk(...) below shows.
    SheetGrid block = GridFromRows({{"x"}, {"一个比短文本长得多的书名"}});
    if (given) {
      book->WriteBlock(0, std::move(block));
    } else {
      book->WriteBlock(0, block);
      // After a copying write, the caller's block still holds the full long title.
      EXPECT_EQ(block.at(1, 0), Gbk("一个比短文本长得多的书名"));
    }
    store.SaveWorkbook(*book, path);
    auto back = store.OpenWorkbook(path);
    EXPECT_EQ(SheetRows(*back, 0), (Rows{{"x", "1"}, {"一个比短文本长得多的书名", ""}})) << given;
    sheets[given] = PartOf(path, "xl/worksheets/sheet1.xml");
  }
  // Both ways must produce byte-identical worksheet parts.
  EXPECT_EQ(sheets[0], sheets[1]);
}

// Worksheets written in the ways the format allows, cleared and written by a
// job as SaveGridToSheet does it.
TEST(WorkbookPatch, ASheetWrittenWholeTakesTheBlockWhateverItsMarkup) {
  // For each case, the fragments in kept must appear in the written worksheet and those in gone
  // must not.
  const struct {
    const char* name;
    std::string sheetData;  // "" makes <sheetData/>
    Rows expected;          // the sheet read back
    std::vector<std::string> kept, gone;
  } cases[] = {
      {"an empty sheet", "", {{"ISBN", "标记"}, {"1", "对方已有"}}, {}, {}},
      {"rows and cells placed by their order",
       R"(<row><c t="inlineStr"><is><t>旧</t></is></c><c s="2"><v>5</v></c><c/><c s="4"/></row><row ht="30" customHeight="1"/><row><c><v>9</v></c></row>)",
       {{"ISBN", "标记", "", ""}, {"1", "对方已有", "", ""}},
       {R"(<c r="B1" s="2" t="inlineStr">)", R"(<c r="D1" s="4"/>)", R"(<row r="2" ht="30" customHeight="1">)"},
       {"旧", "<v>9</v>", "<v>5</v>"}},
      {"a longer earlier run with formats",
       R"(<row r="1"><c r="A1" s="3" t="s"><v>0</v></c><c r="C1" s="3"><v>1</v></c></row><row r="3"><c r="A3"><v>1</v></c><c r="B3" s="5"><f>A3*2</f><v>2</v></c></row><row r="9" s="7" customFormat="1"><c r="A9"><v>3</v></c></row>)",
       {{"ISBN", "标记", ""}, {"1", "对方已有", ""}, {"", "", ""}},
       {R"(<c r="A1" s="3" t="inlineStr">)", R"(<c r="C1" s="3"/>)", R"(<c r="B3" s="5"/>)",
        R"(<row r="9" s="7" customFormat="1">)"},
       {"<f>", "<v>"}},
  };
  // Each case gets its own folder and package. The first sheet, with 42 in A1, must come through
  // untouched, while the second is cleared and rewritten.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("b.xlsx");
    Package p;
    p.sheets = {{"原表", "<row r=\"1\"><c r=\"A1\"><v>42</v></c></row>"}, {"加了标记之后的表", c.sheetData}};
    // One shared string, 旧. In the third case the cell A1 with t="s" and value 0 refers to it, and
    // gone checks that neither form of 旧 survives.
    p.parts["xl/sharedStrings.xml"] = std::string("<sst ") + kMain + "><si><t>旧</t></si></sst>";
    p.WriteTo(path);
    // WriteTo always emits an open/close pair, so the self-closing form is made by patching the
    // stored part. The 23 is the length of "<sheetData></sheetData>".
    if (c.sheetData.empty()) {  // <sheetData/>, as a writer leaves an empty sheet
      auto entries = ZipEntries(path, false);
      std::string& sheet = entries["xl/worksheets/sheet2.xml"];
      sheet.replace(sheet.find("<sheetData></sheetData>"), 23, "<sheetData/>");
      // Flags 0 open the existing archive; the replaced entry is written when it closes.
      zip_t* z = zip_open(path.c_str(), 0, nullptr);
      zip_file_replace(z, zip_name_locate(z, "xl/worksheets/sheet2.xml", 0),
                       zip_source_buffer(z, sheet.data(), sheet.size(), 0), 0);
      ASSERT_EQ(zip_close(z), 0);
    }
    FileWorkbookStore store;
    // Cleared cells keep their styles and lose their values and formulas. For example, in the
    // second case B1 keeps s="2" while now holding 标记, and D1 stays an empty cell with s="4".
    SaveGridToSheet(store, GridFromRows({{"ISBN", "标记"}, {"1", "对方已有"}}), path, Gbk("加了标记之后的表"));
    auto back = store.OpenWorkbook(path);
    // The other sheet's cell is unchanged.
    EXPECT_EQ(back->ReadCell(0, 1, 1), "42");
    // The read-back width follows the old styled cells, so the second case reads four columns
    // although only two were written.
    EXPECT_EQ(SheetRows(*back, 1), c.expected);
    // The written sheet, without the shared strings it no longer uses.
    std::string sheet = PartOf(path, "xl/worksheets/sheet2.xml");
    for (const auto& k : c.kept) EXPECT_NE(sheet.find(k), std::string::npos) << k << "\n" << sheet;
    for (const auto& g : c.gone) EXPECT_EQ(sheet.find(g), std::string::npos) << g << "\n" << sheet;
  }
}

// A new sheet goes into every list of sheets; the parts the job does not
// change are the same bytes as stored before, stored pictures included.
TEST(WorkbookPatch, ANewSheetIsListedEverywhereAndTheOtherPartsAreCopiedAsStored) {
  // The same checks run on unprefixed and "x:"-prefixed workbook markup.
  for (const std::string prefix : {"", "x"}) {
    SCOPED_TRACE("prefix " + prefix);
    TempDir dir;
    const std::string path = dir.File("b.xlsx");
    Package p;
    p.prefix = prefix;
    p.properties = true;
    p.sheets = {{"订单", "<row r=\"1\"><c r=\"A1\"><v>42</v></c></row>"}};
    // WriteTo stores .png entries uncompressed, so the save must copy an uncompressed entry
    // without it turning up among the changed parts.
    p.parts["xl/media/image1.png"] = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x07');
    // A part that no relationship in the workbook mentions, which still has to survive the save.
    p.parts["customXml/item1.xml"] = "<any>thing</any>";
    p.WriteTo(path);
    const auto before = ZipEntries(path, true);
    FileWorkbookStore store;
    SaveGridToSheet(store, GridFromRows({{"ISBN"}, {"7-5006-3772-1"}}), path, Gbk("转换后的表"));

    const auto after = ZipEntries(path, true);
    // Only names in after are considered, so a part that vanished would not be listed; the size
    // check below covers that.
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : after)
      if (!before.count(name) || before.at(name) != bytes) changed.push_back(name);
    EXPECT_EQ(changed,
              (std::vector<std::string>{"[Content_Types].xml", "docProps/app.xml", "xl/_rels/workbook.xml.rels",
                                        "xl/workbook.xml", "xl/worksheets/sheet2.xml"}));
    // The new worksheet is the only added part.
    EXPECT_EQ(after.size(), before.size() + 1);
    auto back = store.OpenWorkbook(path);
    ASSERT_EQ(back->SheetCount(), 2);
    EXPECT_EQ(GbkToUtf8(back->SheetName(1)), "转换后的表");
    EXPECT_EQ(SheetRows(*back, 1), (Rows{{"ISBN"}, {"7-5006-3772-1"}}));
    const auto parts = ZipEntries(path, false);
    EXPECT_NE(parts.at("[Content_Types].xml").find(R"(<Override PartName="/xl/worksheets/sheet2.xml")"),
              std::string::npos);
    // The sheet count in HeadingPairs went from 1 to 2.
    EXPECT_NE(parts.at("docProps/app.xml").find(R"(<vt:i4>2</vt:i4>)"), std::string::npos);
    EXPECT_NE(
        parts.at("docProps/app.xml")
            .find(R"(<vt:vector size="2" baseType="lpstr"><vt:lpstr>订单</vt:lpstr><vt:lpstr>转换后的表</vt:lpstr>)"),
        std::string::npos)
        << parts.at("docProps/app.xml");
    // The new sheet element uses the workbook's own prefix.
    const std::string sheetElement = (prefix.empty() ? "<" : "<" + prefix + ":") + "sheet name=\"转换后的表\"";
    EXPECT_NE(parts.at("xl/workbook.xml").find(sheetElement), std::string::npos) << parts.at("xl/workbook.xml");
    // Nothing written over: no recalculation asked for.
    EXPECT_EQ(parts.at("xl/workbook.xml").find("fullCalcOnLoad"), std::string::npos);
  }
}

// A save that cannot be completed leaves the file as it was, with no
// temporary file beside it.
TEST(WorkbookPatch, AFailedOrRefusedSaveLeavesTheFile) {
  std::string many;
  // 3000 rows with one value each, addressed by row only, make the second case's source sheet
  // large.
  for (int r = 1; r <= 3000; ++r)
    many += "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r * 7919) + "</v></c></row>";
  const struct {
    const char* name;
    std::string sheetData;
    // 0 means no limit is set.
    long sizeLimit;  // 0: none
    WorkbookFailure reason;
    const char* says;
  } cases[] = {
      {"rows out of order", R"(<row r="3"><c r="A3"><v>1</v></c></row><row r="2"><c r="A2"><v>1</v></c></row>)", 0,
       WorkbookFailure::Damaged, "行没有按顺序排列"},
      {"a file-size limit", many, 16384, WorkbookFailure::WriteFailed, "文件大小超出限制"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("b.xlsx");
    Package p;
    p.sheets = {{"加了标记之后的表", c.sheetData}};
    p.WriteTo(path);
    const std::string before = ReadFile(path);
    FileWorkbookStore store;
    // 5000 rows with only the first column filled, enough to push the written sheet over the limit
    // in the second case.
    SheetGrid grid(5000, 3);
    for (int64_t r = 0; r < grid.rowCount(); ++r) grid.at(r, 0) = std::to_string(r * 104729);
    try {
      std::unique_ptr<FileSizeLimit> limit;
      // The limit is created inside the try block, so it exists only while the save runs.
      if (c.sizeLimit) limit = std::make_unique<FileSizeLimit>(c.sizeLimit);
      // Either case must throw; a save that returns is itself a test failure.
      SaveGridToSheet(store, grid, path, Gbk("加了标记之后的表"));
      ADD_FAILURE() << "saved";
    } catch (const EWorkbookError& e) {
      // The message is GBK and is converted before the text check. Rows 3 then 2 must be refused
      // as damaged; the size limit must fail as a write.
      EXPECT_EQ(e.reason(), c.reason) << GbkToUtf8(e.what());
      EXPECT_NE(GbkToUtf8(e.what()).find(c.says), std::string::npos) << GbkToUtf8(e.what());
    }
    // Byte-for-byte the file as written before the save.
    EXPECT_EQ(ReadFile(path), before);
    // Only the workbook is left in the folder, so no temporary file remains beside it.
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"b.xlsx"});
  }
}

// The parts are copied from the package as it was read, even when the file
// has been replaced since.
TEST(WorkbookPatch, TheWorkbookIsWrittenFromWhatWasRead) {
  TempDir dir;
  const std::string path = dir.File("b.xlsx");
  Package first;
  first.sheets = {{"原表", R"(<row r="1"><c r="A1"><v>1</v></c></row>)"}};
  first.WriteTo(path);
  FileWorkbookStore store;
  // The package is read here, before the file on disk is replaced below.
  auto book = store.OpenWorkbook(path);
  Package other;
  other.sheets = {{"别的", R"(<row r="1"><c r="A1"><v>2</v></c></row>)"}};
  other.WriteTo(dir.File("other.xlsx"));
  // After the rename, path holds another workbook with a different sheet and value.
  std::filesystem::rename(dir.File("other.xlsx"), path);
  // 新表 is not among the sheets that were read, so a new sheet is added and its index takes the
  // block.
  book->WriteBlock(book->FindOrAddSheet(Gbk("新表")), GridFromRows({{"x"}}));
  store.SaveWorkbook(*book, path);
  auto back = store.OpenWorkbook(path);
  ASSERT_EQ(back->SheetCount(), 2);
  // The saved file holds 原表 with 1 plus 新表, not the replaced workbook's 别的: the parts came from
  // what was read at open.
  EXPECT_EQ(GbkToUtf8(back->SheetName(0)), "原表");
  EXPECT_EQ(back->ReadCell(0, 1, 1), "1");
}

}  // namespace
