#include "sheet/xml_pull.h"

#include <cstring>

#include "core/text.h"

namespace lumarin {

namespace {

constexpr size_t kChunkBytes = 1 << 16;

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool EndsName(int c) {
  return c < 0 || IsSpace(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '"' || c == '\'';
}

// The character a reference's body stands for ("lt", "#65", "#x41"), or
// false when it is none of those.
bool DecodeReference(const std::string& body, std::string& out) {
  static const std::pair<const char*, char> kNamed[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [name, c] : kNamed)
    if (body == name) {
      out += c;
      return true;
    }
  if (body.size() < 2 || body[0] != '#') return false;
  const bool hex = body[1] == 'x';
  size_t i = hex ? 2 : 1;
  if (i >= body.size()) return false;
  uint32_t cp = 0;
  for (; i < body.size(); ++i) {
    const char c = body[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    if (cp > 0x10FFFF) cp = 0x110000;  // stays out of range, never wraps
  }
  AppendUtf8(cp == 0 ? 0xFFFD : cp, out);  // XML has no NUL character
  return true;
}

}  // namespace

XmlPullParser::XmlPullParser(XmlChunkSource source) : source_(std::move(source)), buffer_(kChunkBytes, '\0') {}

bool XmlPullParser::Fill() {
  if (sourceDone_) return false;
  consumed_ += static_cast<int64_t>(end_);
  pos_ = end_ = 0;
  end_ = source_(buffer_.data(), buffer_.size());
  if (end_ == 0) sourceDone_ = true;
  return end_ > 0;
}

int XmlPullParser::Peek() {
  if (pos_ == end_ && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

int XmlPullParser::Get() {
  const int c = Peek();
  if (c >= 0) ++pos_;
  return c;
}

char XmlPullParser::Need(const char* what) {
  const int c = Get();
  if (c < 0) Fail(std::string("unexpected end of document in ") + what);
  return static_cast<char>(c);
}

void XmlPullParser::Expect(char c, const char* what) {
  if (Need(what) != c) Fail(std::string("'") + c + "' expected in " + what);
}

void XmlPullParser::Fail(const std::string& what) const { throw XmlSyntaxError(what, offset()); }

void XmlPullParser::SkipSpace() {
  while (IsSpace(Peek())) ++pos_;
}

void XmlPullParser::SkipUntil(std::string_view end, const char* what) {
  std::string tail;
  for (;;) {
    tail += Need(what);
    if (tail.size() > end.size()) tail.erase(0, 1);
    if (tail == end) return;
  }
}

// <!DOCTYPE ...>, with an internal subset in brackets and quoted texts.
void XmlPullParser::SkipDoctype() {
  int brackets = 0;
  char quote = 0;
  for (;;) {
    const char c = Need("document type declaration");
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    } else if (c == '>' && brackets <= 0) {
      return;
    }
  }
}

std::string XmlPullParser::ReadName() {
  std::string name;
  // A run of name characters is taken from the chunk at once; a name cut
  // by the chunk's end goes on in the next.
  while (pos_ < end_ || Fill()) {
    const size_t start = pos_;
    while (pos_ < end_ && !EndsName(static_cast<unsigned char>(buffer_[pos_]))) ++pos_;
    name.append(buffer_, start, pos_ - start);
    if (pos_ < end_) break;
  }
  if (name.empty()) Fail("name expected");
  return name;
}

// After '&': the reference's character, or the text as written when it is
// no reference this parser knows.
void XmlPullParser::ReadReference(std::string& out) {
  std::string body;
  for (;;) {
    const int c = Peek();
    if (c == ';') {
      ++pos_;
      if (!DecodeReference(body, out)) out += "&" + body + ";";
      return;
    }
    if (c < 0 || c == '<' || c == '&' || IsSpace(c) || c == '"' || c == '\'' || body.size() > 12) {
      out += "&" + body;
      return;
    }
    body += static_cast<char>(Get());
  }
}

void XmlPullParser::ReadAttributes() {
  attributes_.clear();
  for (;;) {
    SkipSpace();
    const int c = Peek();
    if (c == '/' || c == '>' || c < 0) return;
    std::string name = ReadName();
    SkipSpace();
    Expect('=', "attribute");
    SkipSpace();
    const char quote = Need("attribute");
    if (quote != '"' && quote != '\'') Fail("attribute value must be quoted");
    std::string value;
    for (;;) {
      // The plain characters up to the next one that needs a look, at once.
      const size_t start = pos_;
      while (pos_ < end_) {
        const char v = buffer_[pos_];
        if (v == quote || v == '&' || v == '\r' || v == '\t' || v == '\n') break;
        ++pos_;
      }
      value.append(buffer_, start, pos_ - start);
      const char v = Need("attribute value");
      if (v == quote) break;
      if (v == '&') {
        ReadReference(value);
      } else if (v == '\r') {
        if (Peek() == '\n') ++pos_;
        value += ' ';
      } else {
        value += (v == '\t' || v == '\n') ? ' ' : v;
      }
    }
    attributes_.emplace_back(std::move(name), std::move(value));
  }
}

XmlPullParser::Event XmlPullParser::ReadText() {
  text_.clear();
  // A long text comes in pieces of about a chunk, so that text nobody
  // keeps (blanks between elements, however many) costs no memory.
  while (text_.size() < kChunkBytes) {
    if (pos_ == end_ && !Fill()) break;
    const size_t start = pos_;
    while (pos_ < end_) {
      const char c = buffer_[pos_];
      if (c == '<' || c == '&' || c == '\r') break;
      ++pos_;
    }
    text_.append(buffer_, start, pos_ - start);
    if (pos_ == end_) continue;
    const char c = buffer_[pos_];
    if (c == '<') break;
    ++pos_;
    if (c == '&') {
      ReadReference(text_);
    } else {  // CR LF and a lone CR end a line as LF does
      if (Peek() == '\n') ++pos_;
      text_ += '\n';
    }
  }
  depth_ = static_cast<int>(open_.size());
  return Event::Text;
}

XmlPullParser::Event XmlPullParser::ReadStartTag() {
  name_ = ReadName();
  ReadAttributes();
  const char c = Need("start tag");
  bool empty = false;
  if (c == '/') {
    Expect('>', "start tag");
    empty = true;
  } else if (c != '>') {
    Fail("'>' expected in start tag");
  }
  if (open_.size() >= static_cast<size_t>(kMaxDepth)) Fail("elements nested too deep");
  depth_ = static_cast<int>(open_.size()) + 1;
  if (depth_ == 1) rootSeen_ = true;
  if (empty)
    pendingEnd_ = true;
  else
    open_.push_back(name_);
  return Event::StartElement;
}

XmlPullParser::Event XmlPullParser::ReadEndTag() {
  std::string name = ReadName();
  SkipSpace();
  Expect('>', "end tag");
  if (open_.empty() || open_.back() != name)
    Fail("end tag </" + name + "> does not match " +
         (open_.empty() ? std::string("any open element") : "<" + open_.back() + ">"));
  depth_ = static_cast<int>(open_.size());
  open_.pop_back();
  name_ = std::move(name);
  attributes_.clear();
  return Event::EndElement;
}

// After '<': an element's tag or a CDATA section, and true; false for
// markup that gives no event (comment, processing instruction, document
// type).
bool XmlPullParser::ReadMarkup(Event* event) {
  const int c = Peek();
  if (c == '/') {
    ++pos_;
    *event = ReadEndTag();
    return true;
  }
  if (c == '?') {
    SkipUntil("?>", "processing instruction");
    return false;
  }
  if (c != '!') {
    *event = ReadStartTag();
    return true;
  }
  ++pos_;
  const char kind = Need("markup");
  if (kind == '-') {
    Expect('-', "comment");
    SkipUntil("-->", "comment");
    return false;
  }
  if (kind == '[') {
    for (const char* p = "CDATA["; *p; ++p) Expect(*p, "CDATA section");
    text_.clear();
    for (;;) {
      const char c = Need("CDATA section");
      if (c == '\r') {  // line ends as in text
        if (Peek() == '\n') ++pos_;
        text_ += '\n';
        continue;
      }
      text_ += c;
      if (text_.size() >= 3 && text_.compare(text_.size() - 3, 3, "]]>") == 0) break;
    }
    text_.resize(text_.size() - 3);
    depth_ = static_cast<int>(open_.size());
    *event = Event::Text;
    return true;
  }
  if (kind == 'D') {
    SkipDoctype();
    return false;
  }
  Fail("unknown markup after '<!'");
}

XmlPullParser::Event XmlPullParser::Next() {
  if (pendingEnd_) {
    pendingEnd_ = false;
    attributes_.clear();
    return Event::EndElement;  // name_ and depth_ are the empty element's
  }
  if (!started_) {
    started_ = true;
    if (Peek() == 0xEF) {  // a UTF-8 byte order mark
      ++pos_;
      if (Get() != 0xBB || Get() != 0xBF) Fail("broken byte order mark");
    }
  }
  for (;;) {
    const int c = Peek();
    if (c < 0) {
      if (!open_.empty()) Fail("unexpected end of document inside <" + open_.back() + ">");
      if (!rootSeen_) Fail("no document element found");
      return Event::End;
    }
    if (c == '<') {
      ++pos_;
      Event event;
      if (ReadMarkup(&event)) return event;
      continue;
    }
    if (!open_.empty()) return ReadText();
    ++pos_;  // outside the root element only blanks belong; they carry nothing
  }
}

std::string_view XmlPullParser::localName() const {
  const size_t colon = name_.rfind(':');
  return colon == std::string::npos ? std::string_view(name_) : std::string_view(name_).substr(colon + 1);
}

const std::string* XmlPullParser::Attribute(std::string_view qualifiedName) const {
  for (const auto& [name, value] : attributes_)
    if (name == qualifiedName) return &value;
  return nullptr;
}

const std::string* XmlPullParser::PrefixedAttribute(std::string_view local) const {
  for (const auto& [name, value] : attributes_) {
    const size_t colon = name.rfind(':');
    if (colon != std::string::npos && std::string_view(name).substr(colon + 1) == local) return &value;
  }
  return nullptr;
}

}  // namespace lumarin
