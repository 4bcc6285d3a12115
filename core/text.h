// Byte-string helpers and the one place where text changes encoding.
//
// All record data, list lines and messages inside Lumarin are GBK bytes held
// in std::string; every length and position is in bytes. Text becomes UTF-8
// only on its way to the window or the terminal, through GbkToUtf8, and
// comes back through Utf8ToGbk. Nothing else converts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumarin {

// Decodes GBK (code page 936) into UTF-8. A byte sequence that is not GBK
// becomes U+FFFD, one per offending byte; the rest is kept. A four-byte
// GB18030 code reads as its character: that is how a character GBK lacks
// travels in the program's text (TranscodeMode::FourByte). Never throws.
std::string GbkToUtf8(std::string_view gbk);

// Encodes UTF-8 as GBK. A character GBK cannot hold, or a malformed UTF-8
// sequence, becomes '?'. Never throws.
std::string Utf8ToGbk(std::string_view utf8);

// Appends the UTF-8 bytes of one Unicode code point (for readers that meet
// text as code points or UTF-16 units); a surrogate or a value past
// U+10FFFF becomes U+FFFD.
void AppendUtf8(uint32_t codePoint, std::string& out);

// A file name (the system's bytes, normally UTF-8) as GBK text for a
// message. A character GBK cannot hold becomes '?'; every byte that is not
// part of a well-formed UTF-8 character is written as the four characters
// \xnn (lower-case hexadecimal), so that a damaged name still reads distinctly.
std::string PathText(std::string_view path);

// The length of the well-formed UTF-8 character at the start of `text`
// (1 to 4), or 0 when the bytes there are not one.
size_t Utf8CharLength(std::string_view text);

// A message or caption written in the source as UTF-8, as the GBK bytes the
// program works with. Use it for the program's own texts: Gbk("请指定MARC文件。").
inline std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8); }

// Replaces every occurrence of `from` by `to`, left to right, without
// overlapping and without re-scanning replaced text. REQUIRES: from non-empty.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Appends `text` with "&", "<" and ">" written as XML (and HTML) entities;
// with `quotes`, '"' too, as an attribute's value needs.
void AppendXmlEscaped(std::string& out, std::string_view text, bool quotes);

// Removes every byte at or below 0x20 (blanks and control bytes) from both ends.
std::string_view TrimControls(std::string_view text);
// Removes blanks (0x20) only, from both ends.
std::string_view TrimBlanks(std::string_view text);

// Reads a whole text as a decimal integer the way the record rules need it:
// optional leading blanks, an optional sign, then one or more ASCII digits and
// nothing else. Returns false (and leaves *value alone) otherwise.
bool ParseDecimal(std::string_view text, long long* value);

// True for the bytes '0' to '9' only (never a GBK byte, whatever the locale).
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// True when every byte is an ASCII digit (an empty text is all digits).
bool AllDigits(std::string_view text);

// The byte offset where the last character of a GBK text starts (a lead byte
// 0x81-0xFE takes the byte after it with it). Returns 0 for an empty text.
size_t LastGbkCharStart(std::string_view gbk);

// The decimal form of an integer, for messages and list lines.
std::string ToDecimal(long long value);

}  // namespace lumarin
