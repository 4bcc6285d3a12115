// The pull parser the worksheets are streamed through: the events of a
// document whatever the chunks it arrives in, what it makes of references,
// line ends and markup that carries nothing, and the damage it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "sheet/xml_pull.h"
#include "support/test_seed.h"

using namespace lumarin;

namespace {

// The document's events as lines ("<row r=1>", "text:abc", "</row>@3"),
// fed in chunks of the given sizes (cycled).
std::vector<std::string> Events(const std::string& xml, std::vector<size_t> chunks = {1 << 16}) {
  // at is the next byte of xml to hand out, and k steps through the chunk sizes. With chunks {3,
  // 5}, reads return 3, 5, 3, 5 … bytes, each also capped by capacity and by what is left. At the
  // end of the input the read returns 0.
  size_t at = 0, k = 0;
  XmlPullParser p([&](char* buffer, size_t capacity) {
    const size_t n = std::min({capacity, chunks[k++ % chunks.size()], xml.size() - at});
    std::memcpy(buffer, xml.data() + at, n);
    at += n;
    return n;
  });
  std::vector<std::string> out;
  for (;;) {
    switch (p.Next()) {
      case XmlPullParser::Event::StartElement: {
        std::string line = "<" + p.name();
        // Only these three attributes are listed, always in this order, so a line does not depend
        // on the order in the source, and other attributes are left out.
        for (const char* a : {"r", "t", "x:id"})
          if (const std::string* v = p.Attribute(a)) line += std::string(" ") + a + "=" + *v;
        // An element's depth counts itself, so the root shows @1, and its end tag shows the same
        // depth.
        out.push_back(line + ">@" + std::to_string(p.depth()));
        break;
      }
      case XmlPullParser::Event::EndElement:
        out.push_back("</" + p.name() + ">@" + std::to_string(p.depth()));
        break;
      case XmlPullParser::Event::Text:
        // Text may come in pieces (around a CDATA section or a comment);
        // the reader joins them, and so does this listing.
        if (!out.empty() && out.back().rfind("text:", 0) == 0)
          out.back() += p.text();
        else
          out.push_back("text:" + p.text());
        break;
      case XmlPullParser::Event::End:
        return out;
    }
  }
}

// The document exercises a BOM, a declaration, a DOCTYPE whose entity value holds '>', and a
// comment holding tags and dashes. It also has single quotes, hex and decimal character
// references, tab and CRLF inside a value, and an unknown or unterminated reference. A CDATA
// section carries raw markup and bare CRs, and the document also has a processing instruction, a
// space before an end tag's '>', and content after the root.
const char kDocument[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!DOCTYPE ws [<!ENTITY e \"x>\">]>"
    "<!-- a comment with <tags> -- and dashes --->"
    "<x:ws xmlns:x=\"urn:x\"><row r='7' t=\"a&amp;b&#x4E66;&#20070;\tc\r\nd\">"
    "<c/>a&lt;b&gt;&quot;&apos;&unknown;&amp<![CDATA[<raw>\r\n&\r]]]]>tail\r\nline\rend<?pi x?>"
    "</row ><x:c x:id=\"7\" /></x:ws>\n<!-- after -->";

// The same events must come whether the document arrives at once, one byte at a time, or in 20
// random patterns of seven sizes from 1 to 9.
TEST(XmlPull, EventsDoNotDependOnHowTheInputIsCut) {
  const std::vector<std::string> want = {
      "<x:ws>@1",
      "<row r=7 t=a&b书书 c d>@2",
      "<c>@3",
      "</c>@3",
      "text:a<b>\"'&unknown;&amp<raw>\n&\n]]tail\nline\nend",
      "</row>@2",
      "<x:c x:id=7>@2",
      "</x:c>@2",
      "</x:ws>@1",
  };
  EXPECT_EQ(Events(kDocument), want);
  EXPECT_EQ(Events(kDocument, {1}), want);
  LUMARIN_SEEDED_TEST_SEED(seed);
  std::mt19937 rng(seed);
  for (int round = 0; round < 20; ++round) {
    std::vector<size_t> chunks;
    for (int i = 0; i < 7; ++i) chunks.push_back(1 + rng() % 9);
    EXPECT_EQ(Events(kDocument, chunks), want) << "round " << round;
  }
}

TEST(XmlPull, ALongTextComesInPiecesThatJoinToIt) {
  std::string raw, want;
  // Each repetition is 9 bytes and each read gives 4093 bytes, which leaves 7 over a multiple of
  // 9. Because 7 and 9 share no factor, successive chunk boundaries fall at every offset inside
  // the pattern.
  for (int i = 0; i < 40000; ++i) {
    raw += "ab&amp;\r\n";  // references and line ends across every chunk boundary
    want += "ab&\n";
  }
  int pieces = 0;
  std::string joined;
  size_t at = 0;
  const std::string xml = "<t>" + raw + "</t>";
  XmlPullParser p([&](char* buffer, size_t capacity) {
    const size_t n = std::min({capacity, size_t{4093}, xml.size() - at});
    std::memcpy(buffer, xml.data() + at, n);
    at += n;
    return n;
  });
  for (XmlPullParser::Event e = p.Next(); e != XmlPullParser::Event::End; e = p.Next())
    if (e == XmlPullParser::Event::Text) {
      ++pieces;
      // No piece may exceed 128 KiB. The joined text is 160000 bytes, so more than one piece must
      // arrive.
      EXPECT_LE(p.text().size(), size_t{1} << 17);
      joined += p.text();
    }
  EXPECT_EQ(joined, want);
  EXPECT_GT(pieces, 1);
}

TEST(XmlPull, DamageIsRefusedWithWhereItWas) {
  std::string deep;
  // The loop writes kMaxDepth + 1 open tags, one level past the limit.
  for (int i = 0; i <= XmlPullParser::kMaxDepth; ++i) deep += "<a>";
  const struct {
    const char* name;
    std::string xml;
    const char* what;  // part of the message
  } cases[] = {
      {"end tag of another element", "<a><b>1</a></b>", "does not match <b>"},
      {"end tag with nothing open", "<a/></b>", "does not match any open element"},
      {"cut short inside an element", "<a><b>text", "unexpected end of document inside <b>"},
      {"cut short inside a tag", "<a><b r=\"1", "unexpected end of document"},
      {"attribute without quotes", "<a r=1/>", "must be quoted"},
      {"attribute without a value", "<a r/>", "'=' expected"},
      {"no element at all", "<!-- only a comment -->", "no document element"},
      {"empty name", "<a>< b/></a>", "name expected"},
      {"unfinished comment", "<a><!-- x</a>", "unexpected end of document in comment"},
      {"unknown markup", "<a><!ELEMENT a></a>", "unknown markup"},
      {"nesting past the limit", deep, "nested too deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Events(c.xml);
      ADD_FAILURE() << "no error";
    } catch (const XmlSyntaxError& e) {
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
      // Each error must carry a position past the start and within the document.
      EXPECT_GT(e.offset(), 0);
      EXPECT_LE(e.offset(), static_cast<int64_t>(c.xml.size()));
    }
  }
}

// The first Next must yield the start of a from the first read alone. The error thrown by the
// second read must reach the caller as it is, not as a syntax error or an end of document.
TEST(XmlPull, AFailedReadPassesThroughUnchanged) {
  int calls = 0;
  XmlPullParser p([&](char* buffer, size_t) -> size_t {
    if (++calls > 1) throw std::runtime_error("disk gone");
    std::memcpy(buffer, "<a>", 3);
    return 3;
  });
  EXPECT_EQ(p.Next(), XmlPullParser::Event::StartElement);
  EXPECT_THROW(p.Next(), std::runtime_error);
}

}  // namespace
