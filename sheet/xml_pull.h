// A small pull parser for XML read as a stream of chunks: the worksheets of
// an .xlsx, which can inflate to hundreds of megabytes, are read element by
// element with only the current chunk, the open elements' names and the
// current text in memory.
//
// What it gives is what the reader needs of a document: elements with their
// attributes, and the character data inside them (CDATA sections included).
// Comments, processing instructions and a document type declaration are
// passed over. Text and attribute values come with the five predefined
// entities and character references replaced (an unknown entity stays as
// written), line ends normalised to LF, and in attribute values tabs and
// line ends turned into blanks. The input is UTF-8 (a leading byte order
// mark is passed over); other encodings are the caller's to convert first.
//
// Well-formedness is checked as far as the reader relies on it: every end
// tag closes the element that is open, the document has one root element
// and ends with it closed, names and attribute values are complete. Any
// fault throws XmlSyntaxError with what was wrong and the byte offset.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumarin {

class XmlSyntaxError : public std::runtime_error {
 public:
  XmlSyntaxError(const std::string& what, int64_t offset) : std::runtime_error(what), offset_(offset) {}
  int64_t offset() const { return offset_; }

 private:
  int64_t offset_;
};

// Fills `buffer` with up to `capacity` bytes and returns how many; 0 at the
// end of the input. Throws to report a failed read (the exception passes
// through the parser unchanged).
using XmlChunkSource = std::function<size_t(char* buffer, size_t capacity)>;

class XmlPullParser {
 public:
  enum class Event {
    StartElement,  // name(), Attribute(); a self-closing element is followed by its EndElement
    EndElement,    // name()
    Text,          // text(): character data inside the element at depth(); one
                   // run of it may come as several Text events (join them)
    End,           // the document is complete
  };

  // The most elements open at once; deeper nesting is refused as damage
  // rather than kept.
  static constexpr int kMaxDepth = 256;

  explicit XmlPullParser(XmlChunkSource source);

  // The next event. After End, End again.
  Event Next();

  // The element's qualified name as written ("x:row"), and without its
  // namespace prefix ("row").
  const std::string& name() const { return name_; }
  std::string_view localName() const;
  // The value of the attribute with this qualified name, or nullptr.
  // Valid until the next call of Next().
  const std::string* Attribute(std::string_view qualifiedName) const;
  // The value of the first attribute whose local name is `local` and that
  // has a prefix ("r:id"), or nullptr.
  const std::string* PrefixedAttribute(std::string_view local) const;
  // Every attribute of the start tag in the order written (qualified name,
  // value as Attribute gives it).
  const std::vector<std::pair<std::string, std::string>>& attributes() const { return attributes_; }
  // For StartElement: the element was written as an empty-element tag
  // ("<c/>"); its EndElement follows with nothing consumed between.
  bool emptyElement() const { return pendingEnd_; }
  const std::string& text() const { return text_; }
  // For StartElement and EndElement, the element's depth (1 for the root);
  // for Text, the depth of the element the text is in.
  int depth() const { return depth_; }
  // Bytes of input consumed so far.
  int64_t offset() const { return consumed_ + static_cast<int64_t>(pos_); }

 private:
  bool Fill();
  int Peek();
  int Get();
  char Need(const char* what);
  void Expect(char c, const char* what);
  [[noreturn]] void Fail(const std::string& what) const;
  void SkipSpace();
  void SkipUntil(std::string_view end, const char* what);
  void SkipDoctype();
  std::string ReadName();
  void ReadReference(std::string& out);
  void ReadAttributes();
  Event ReadText();
  bool ReadMarkup(Event* event);
  Event ReadStartTag();
  Event ReadEndTag();

  XmlChunkSource source_;
  std::string buffer_;
  size_t pos_ = 0, end_ = 0;
  int64_t consumed_ = 0;
  bool sourceDone_ = false, started_ = false, rootSeen_ = false, pendingEnd_ = false;

  std::vector<std::string> open_;
  std::string name_, text_;
  std::vector<std::pair<std::string, std::string>> attributes_;
  int depth_ = 0;
};

}  // namespace lumarin
