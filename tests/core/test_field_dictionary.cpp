// The built-in CNMARC field dictionary: its rows, the two lookups, the help
// text the panel shows, and the help document built from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/errors.h"
#include "core/marc_reader.h"
#include "core/marc_record.h"
#include "core/text.h"
#include "support/marc_builder.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "viewer/field_dictionary.h"
#include "viewer/grid_rows.h"
#include "viewer/help_document.h"

using namespace lumarin;

namespace {

// The dictionary's names and the help text are held in GBK. Converting them to UTF-8 lets them be
// compared with the literals in this file.
std::string U(const std::string& gbk) { return GbkToUtf8(gbk); }

// Concatenates the codes in the order given, so a single string comparison checks both the set of
// codes and their order.
std::string Codes(const std::vector<std::pair<std::string, std::string>>& subfields) {
  std::string codes;
  for (const auto& s : subfields) codes += s.first;
  return codes;
}

}  // namespace

TEST(FieldDictionary, HoldsOneRowForEveryTagOfTheListAndNoOther) {
  const char* kTags =
      "001 005 010 011 014 020 021 022 040 071 091 092 094 100 101 102 105 106 110 115 116 117 120 121 122 123 124 "
      "125 126 127 128 130 131 135 191 192 200 205 206 207 208 210 211 215 225 230 300 301 302 303 304 305 306 307 "
      "308 310 311 312 313 314 315 320 321 322 323 324 325 326 327 328 330 332 333 336 337 345 410 411 421 422 423 "
      "430 431 432 433 434 435 436 437 440 441 442 443 444 445 446 447 448 451 452 453 454 461 462 463 464 488 500 "
      "501 503 510 512 513 514 515 516 517 520 530 531 532 540 541 545 600 601 602 604 605 606 607 610 615 620 660 "
      "661 675 676 680 686 690 692 694 700 701 702 710 711 712 720 721 722 801 802 905 910 911 912 -98 -99";
  std::string tags;
  for (const MarcParentRow& row : BuiltInFieldDictionary().cdsMarcParent) {
    // The tags are joined in row order, so the comparison checks the set of tags, their order and
    // the absence of any duplicate.
    tags += (tags.empty() ? "" : " ") + row.ParentCord;
    EXPECT_FALSE(row.ParentName.empty()) << row.ParentCord;
  }
  EXPECT_EQ(tags, kTags);
}

TEST(FieldDictionary, TellingRowsAreAsGiven) {
  struct Row {
    const char *tag, *name, *codes, *repeat, *flags, *denote1, *denote2;
  } rows[] = {
      {"001", "记录标识号", "", "F", "TTT", "", ""},
      {"005", "记录处理时间标识", "", "F", "FFF", "", ""},
      {"010", "ISBN号", "abdz", "F", "TTF", "", ""},
      {"101", "作品语种", "abcdefghij", "F", "TTT", "012", ""},
      {"200", "题名与责任者", "aAbcdDeEfFghivz", "T", "TFF", "01", ""},
      {"690", "中图法分类号", "av", "F", "TTT", "", ""},
      {"801", "记录来源字段", "abcg", "T", "TFF", "", "0123"},
      {"905", "馆藏信息", "abcdefvy", "T", "FFF", "", ""},
      {"-98", "原始编目员", "", "F", "FFF", "", ""},
      {"-99", "编目员", "", "F", "FFF", "", ""},
      {"606", "论题名称主题", "axyz23", "T", "TTT", " 012", ""},
  };
  for (const Row& want : rows) {
    auto it = std::find_if(BuiltInFieldDictionary().cdsMarcParent.begin(), BuiltInFieldDictionary().cdsMarcParent.end(),
                           [&](const MarcParentRow& r) { return r.ParentCord == want.tag; });
    ASSERT_NE(it, BuiltInFieldDictionary().cdsMarcParent.end()) << want.tag;
    EXPECT_EQ(U(it->ParentName), want.name);
    EXPECT_EQ(it->ChildCord, want.codes) << want.tag;
    EXPECT_EQ(it->AllowRepeat, want.repeat) << want.tag;
    // The three flags are single "T"/"F" strings; concatenated, they compare as one three-letter
    // string.
    EXPECT_EQ(it->Stock + it->Catalogue + it->Periodical, want.flags) << want.tag;
    EXPECT_EQ(it->Denote1, want.denote1) << want.tag;
    EXPECT_EQ(it->Denote2, want.denote2) << want.tag;
  }
}

TEST(FieldDictionary, SubfieldTableIsKeyedByItsFieldsAndOrderedByCode) {
  const FieldDictionary& dict = BuiltInFieldDictionary();
  std::set<std::string> tags;
  for (const MarcParentRow& row : dict.cdsMarcParent) tags.insert(row.ParentCord);
  for (size_t i = 0; i < dict.cdsMarcChild.size(); ++i) {
    const MarcChildRow& row = dict.cdsMarcChild[i];
    EXPECT_TRUE(tags.count(row.ParentCord)) << row.ParentCord;
    ASSERT_EQ(row.ChildCord.size(), 1u);
    // Rows for the same field must rise strictly by SubfieldOrder. This also rules out a code
    // listed twice for one field.
    if (i > 0 && dict.cdsMarcChild[i - 1].ParentCord == row.ParentCord)
      EXPECT_LT(SubfieldOrder(dict.cdsMarcChild[i - 1].ChildCord[0]), SubfieldOrder(row.ChildCord[0]))
          << row.ParentCord;
  }
  // Each field's codes are exactly its subfield rows.
  for (const MarcParentRow& row : dict.cdsMarcParent) {
    std::string codes = row.ChildCord;
    // The field row's codes are sorted into subfield order before comparing, because ListSubfields
    // returns them in that order.
    std::sort(codes.begin(), codes.end(), [](char a, char b) { return SubfieldOrder(a) < SubfieldOrder(b); });
    EXPECT_EQ(Codes(ListSubfields(row.ParentCord)), codes) << row.ParentCord;
  }
}

TEST(FieldDictionary, LookupFieldNameMatchesTheWholeTag) {
  struct {
    std::string tag;
    std::optional<std::string> name;
  } cases[] = {
      {"200", "题名与责任者"}, {"-99", "编目员"},    {"905", "馆藏信息"},    {"-01", std::nullopt},
      {"", std::nullopt},      {"20", std::nullopt}, {"2000", std::nullopt}, {"999", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string> found = LookupFieldName(c.tag);
    ASSERT_EQ(found.has_value(), c.name.has_value()) << c.tag;
    if (found) EXPECT_EQ(U(*found), *c.name);
  }
}

TEST(FieldDictionary, ListSubfieldsPutsDigitsFirstAndEachLowerCaseLetterBeforeItsCapital) {
  EXPECT_EQ(Codes(ListSubfields("200")), "aAbcdDeEfFghivz");
  EXPECT_EQ(Codes(ListSubfields("606")), "23axyz");
  EXPECT_EQ(Codes(ListSubfields("010")), "abdz");
  EXPECT_TRUE(ListSubfields("001").empty());
  EXPECT_TRUE(ListSubfields("-01").empty());
  auto s010 = ListSubfields("010");
  EXPECT_EQ(U(s010[0].second), "ISBN");
  EXPECT_EQ(U(s010[1].second), "限定");
  EXPECT_EQ(U(s010[2].second), "获得方式和/或定价");
  EXPECT_EQ(U(s010[3].second), "错误的ISBN");
  auto s905 = ListSubfields("905");
  std::string names;
  for (const auto& s : s905) names += U(s.second) + ";";
  EXPECT_EQ(names, "收藏单位代码;登录号;排架区分号;分类号;书次/种次号;复本数;入藏卷期;年代范围;");
  EXPECT_EQ(U(ListSubfields("200")[1].second), "正题名汉语拼音");

  std::string mixed = "zZ9a0Ab1";
  std::sort(mixed.begin(), mixed.end(), [](char a, char b) { return SubfieldOrder(a) < SubfieldOrder(b); });
  // Digits come first, then letters alphabetically, with each lower case before its capital:
  // "zZ9a0Ab1" sorts to "019aAbzZ".
  EXPECT_EQ(mixed, "019aAbzZ");
}

TEST(FieldDictionary, HelpTextNamesTheFieldAndListsItsSubfields) {
  // The first argument is the grid row and the second the tag. Row 1 always gives the leader text.
  FieldHelp leader = FieldHelpFor(1, "");
  EXPECT_EQ(U(leader.title), "字段说明");
  EXPECT_EQ(U(leader.body), "MARC记录头标");
  EXPECT_EQ(U(FieldHelpFor(1, "200").body), "MARC记录头标");  // row 1 is the leader's, whatever it holds

  FieldHelp f010 = FieldHelpFor(3, "010");
  EXPECT_EQ(U(f010.title), "010字段说明及其子字段");
  // The body is the field name, then one "code：name" line per subfield, joined by "\r\n".
  EXPECT_EQ(U(f010.body), "ISBN号\r\na：ISBN\r\nb：限定\r\nd：获得方式和/或定价\r\nz：错误的ISBN");
  EXPECT_EQ(U(FieldHelpFor(2, "001").body), "记录标识号");

  FieldHelp unknown = FieldHelpFor(5, "-01");
  EXPECT_EQ(U(unknown.title), "-01字段说明及其子字段");
  // A tag missing from the dictionary gets an empty body, while the title still names the tag.
  EXPECT_EQ(unknown.body, "");
  EXPECT_EQ(U(FieldHelpFor(5, "").title), "字段说明及其子字段");

  // 701 has subfields without a name: the code and the colon alone.
  std::string body701 = U(FieldHelpFor(4, "701").body);
  EXPECT_NE(body701.find("\r\n5：\r\n"), std::string::npos) << body701;
  EXPECT_NE(body701.find("\r\n9：\r\n"), std::string::npos) << body701;
}

TEST(FieldDictionary, ParserRefusesMalformedLinesNamingThem) {
  struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"$a|正题名|F\n", "第1行"},                            // a subfield before any field
      {"200|题名|T|TFF|01|\n200|again|T|TFF||\n", "第2行"},  // a tag given twice
      {"# note\n200|题名|X|TFF||\n", "第2行"},               // a flag that is not T or F
      {"200|题名|T|TF||\n", "第1行"},                        // two flags
      {"200|题名|T|TFF|01\n", "第1行"},                      // a column missing
      {"200|题名|T|TFF||\n$ab|x|F\n", "第2行"},              // a code of two bytes
  };
  // Every malformed text must throw EConvertError whose message names the offending line as "第N行".
  for (const auto& c : cases) {
    try {
      ParseFieldDictionary(c.text);
      ADD_FAILURE() << c.text;
    } catch (const EConvertError& e) {
      EXPECT_NE(U(e.what()).find(c.line), std::string::npos) << U(e.what());
    }
  }
  // Comment lines and blank lines are skipped and CRLF line ends are accepted. The leading blank
  // of Denote1 is kept.
  FieldDictionary ok = ParseFieldDictionary("# c\r\n\r\n200|题名|T|TFF| 01|\r\n$f|著者|F\r\n$a|正题名|T");
  ASSERT_EQ(ok.cdsMarcParent.size(), 1u);
  EXPECT_EQ(ok.cdsMarcParent[0].Denote1, " 01");
  // ChildCord keeps the codes as written, while the subfield table is sorted by code.
  EXPECT_EQ(ok.cdsMarcParent[0].ChildCord, "fa");  // as written
  ASSERT_EQ(ok.cdsMarcChild.size(), 2u);
  EXPECT_EQ(ok.cdsMarcChild[0].ChildCord, "a");  // the table is in code order
  EXPECT_EQ(ok.cdsMarcChild[0].Stock + ok.cdsMarcChild[0].Catalogue + ok.cdsMarcChild[0].Periodical, "TFF");
  EXPECT_EQ(U(ok.cdsMarcChild[1].ChildName), "著者");
}

TEST(HelpDocument, DescribesEveryFieldOfTheDictionaryWhereTheMarkStands) {
  // The mark is replaced by the generated reference: after the intro, before the closing
  // paragraph, with the mark itself gone.
  std::string doc = CnmarcHelpHtml("<html><body><h1>intro</h1><!--field-reference--><p>end</p></body></html>");
  EXPECT_EQ(doc.find("<!--field-reference-->"), std::string::npos);
  EXPECT_LT(doc.find("<h1>intro</h1>"), doc.find("<h2"));
  EXPECT_LT(doc.rfind("</table>"), doc.find("<p>end</p>"));
  for (const MarcParentRow& row : BuiltInFieldDictionary().cdsMarcParent)
    EXPECT_NE(doc.find("<h3 id=\"f" + row.ParentCord + "\">" + row.ParentCord + " " + U(row.ParentName) + "</h3>"),
              std::string::npos)
        << row.ParentCord;
  // Capital codes appear as themselves in the table, so "$A" is distinct from "$a".
  EXPECT_NE(doc.find("<td>$A</td><td>正题名汉语拼音</td>"), std::string::npos);
  EXPECT_NE(doc.find("指示符1：空格、0、1、2"), std::string::npos);  // 606

  std::string noMark = CnmarcHelpHtml("<html><body><p>x</p></body></html>");
  // Without the mark, the reference is appended before the closing tags.
  EXPECT_LT(noMark.find("<p>x</p>"), noMark.find("<h3 id=\"f001\">"));
  EXPECT_EQ(noMark.substr(noMark.size() - 14), "</body></html>");
}

TEST(FieldDictionary, MarcTwentyOneRecordsAreNamedFromTheirOwnDictionary) {
  const std::string marc21 = MakeRecord({{"001", "m1"},
                                         {"010", "  " + Sf('a', "   91008485 ")},
                                         {"020", "  " + Sf('a', "0914378287 (v. 1)")},
                                         {"245", "10" + Sf('a', "Programming Perl /") + Sf('c', "Larry Wall.")},
                                         {"650", " 0" + Sf('a', "Perl (Computer program language)")}},
                                        "nam a22   4500");
  const std::string cnmarc = MakeRecord({{"010", "  " + Sf('a', "7-5006-3772-1")}, {"200", "1 " + Sf('a', "T")}});
  struct {
    const std::string* record;
    const char* tag;
    const char* name;
  } cases[] = {
      {&marc21, "010", "美国国会图书馆控制号(LCCN)"},
      {&marc21, "020", "国际标准书号(ISBN)"},
      {&marc21, "245", "题名说明"},
      {&marc21, "650", "主题附加款目—论题术语"},
      {&cnmarc, "010", "ISBN号"},
      {&cnmarc, "200", "题名与责任者"},
  };
  for (const auto& c : cases) {
    std::vector<GridRow> rows;
    // The grid rows take their remarks from the dictionary matching the record's own format. The
    // same tag "010" is therefore named differently in the MARC 21 record and the CNMARC record.
    LoadGridRows(*c.record, &rows);
    auto row = std::find_if(rows.begin(), rows.end(), [&](const GridRow& r) { return r.tag == c.tag; });
    ASSERT_NE(row, rows.end()) << c.tag;
    EXPECT_EQ(U(row->remark), c.name) << c.tag;
  }
  EXPECT_EQ(U(FieldHelpFor(3, "020", RecordFormat::Marc21).body),
            "国际标准书号(ISBN)\r\n6：联接\r\n8：字段链接与序号\r\na：ISBN\r\nc：获得方式\r\nq：限定信息\r\nz：注销/"
            "无效的ISBN");
  // With no format given, FieldHelpFor uses the CNMARC dictionary.
  EXPECT_EQ(U(FieldHelpFor(3, "010").body).substr(0, 7), "ISBN号");  // CNMARC unless said otherwise
  EXPECT_FALSE(LookupFieldName("-98", RecordFormat::Marc21));        // the CNMARC local tags are not MARC 21's
}

TEST(FieldDictionary, MarcTwentyOneDictionaryNamesEveryTagOfTheRealMarcTwentyOneRecords) {
  LUMARIN_REQUIRE_REAL_DATA();
  TempDir dir;
  TestContext tc(dir.path());
  std::set<std::string> tags, unnamed;
  int64_t records = 0;
  for (const std::string& name : FolderNames(RealDataFile(""))) {
    // Note and table files in the folder are not MARC and are skipped.
    if (name.ends_with(".md") || name.ends_with(".tsv") || name.ends_with(".txt")) continue;
    ScanMarcFile(tc.ctx, RealDataFile(name), [&](int64_t, const std::string& record, bool&) {
      // Only records detected as MARC 21 are checked against the MARC 21 dictionary.
      if (DetectRecordFormat(record) != RecordFormat::Marc21) return;
      ++records;
      PlacedDirectory directory(record);
      PlacedEntry entry;
      while (directory.Next(&entry)) {
        const std::string tag(entry.tag);
        // Entries whose tag is not three digits are skipped and never reported as unnamed.
        if (tag.size() != 3 || !AllDigits(tag)) continue;  // a damaged entry
        tags.insert(tag);
        if (!LookupFieldName(tag, RecordFormat::Marc21)) unnamed.insert(name + ": " + tag);
      }
    });
  }
  // Lower bounds show the scan really covered a sizeable body of records and tags.
  EXPECT_GT(records, 400);
  EXPECT_GT(tags.size(), 140u);
  EXPECT_TRUE(unnamed.empty()) << *unnamed.begin();
  for (const MarcParentRow& row : BuiltInFieldDictionary(RecordFormat::Marc21).cdsMarcParent)
    EXPECT_FALSE(row.ParentName.empty()) << row.ParentCord;
}
