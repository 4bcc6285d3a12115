// The character sets of record files: what a record is (CNMARC/UNIMARC or
// MARC 21), which character set it says it is in, what its bytes look like,
// and the fast conversion between GBK and UTF-8.
//
// GBK here is the program's own GBK, code page 936 exactly as GbkToUtf8 and
// Utf8ToGbk (core/text.h) read and write it: the conversion tables are taken
// from the system's converter once, on first use, so that both ways agree
// byte for byte. The conversions below are table lookups; they run at
// hundreds of megabytes a second, which whole-file conversions need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumarin {

// ---- names -----------------------------------------------------------------

enum class TextEncoding : uint8_t { Gbk, Utf8, Marc8 };

// Unimarc stands for CNMARC and the other UNIMARC formats (200 $a title,
// 010 $a ISBN); Marc21 for MARC 21 (245 $a, 020 $a).
enum class RecordFormat : uint8_t { Unimarc, Marc21 };

// How record files are read: decided per file (Auto), or as the user says.
enum class EncodingChoice : uint8_t { Auto, Gbk, Utf8 };

// "GBK", "UTF-8", "MARC-8".
std::string_view EncodingName(TextEncoding encoding);
// "CNMARC/UNIMARC", "MARC 21".
std::string_view RecordFormatName(RecordFormat format);
// "auto", "gbk", "utf-8" (or "utf8"), in any case. False for anything else.
bool ParseEncodingChoice(std::string_view text, EncodingChoice* choice);
// "auto", "gbk", "utf-8": the option's own spelling.
std::string_view EncodingChoiceName(EncodingChoice choice);

// ---- the record's format -----------------------------------------------------

// The one decision of a record's format, for any bytes (never throws):
//  - leader/20-23 "450 " (the UNIMARC entry map): Unimarc;
//  - otherwise a directory that holds a 200 and no 245: Unimarc (UNIMARC
//    records written with a MARC 21 entry map, as some exporters do);
//  - otherwise leader/20-23 "4500": Marc21;
//  - anything else (a short or damaged leader): Unimarc, the program's
//    reading of every record file before MARC 21 was known.
// Leader/09 says a MARC 21 record's character set (DeclaredEncoding), not
// its format: UNIMARC readers write 'a' there too.
RecordFormat DetectRecordFormat(std::string_view record);

// What the record says of its own character set, or nothing when it says
// nothing readable:
//  - Unimarc: field 100 $a, positions 26-27: "50" (ISO 10646, UTF-8) is
//    Utf8; two other bytes that are not both blank name a set that is not
//    UTF-8 and give Gbk;
//  - Marc21: leader/09 'a' is Utf8, a blank is Marc8.
std::optional<TextEncoding> DeclaredEncoding(std::string_view record, RecordFormat format);

// ---- UTF-8 -------------------------------------------------------------------

// True when every byte belongs to a well-formed UTF-8 character (no overlong
// form, no surrogate, nothing past U+10FFFF). An ASCII text is valid.
bool IsValidUtf8(std::string_view bytes);
// The length of the longest valid prefix (bytes.size() when all is valid).
size_t ValidUtf8Prefix(std::string_view bytes);

// What the bytes of a text look like.
enum class TextContent : uint8_t {
  Ascii,       // no byte at or above 0x80: the same text in every encoding here
  Utf8,        // valid UTF-8 holding at least one character beyond ASCII
  MostlyUtf8,  // more bytes in valid multi-byte UTF-8 characters than bytes outside any
  NotUtf8,     // the rest: GBK, MARC-8, a legacy code page
};
// Stops early where the answer is known (a GBK text at its first lead byte
// that starts no UTF-8 character, unless UTF-8 characters came before it).
// *multibyteChars (may be null) receives the number of well-formed
// characters beyond ASCII met.
TextContent ClassifyText(std::string_view bytes, int64_t* multibyteChars = nullptr);

// True when every byte beyond ASCII belongs to a GBK character (the
// program's code page 936, as the conversion below reads it).
bool IsValidGbk(std::string_view bytes);

// ---- conversion ----------------------------------------------------------------

enum class TranscodeMode : uint8_t {
  Strict,   // stop at the first byte or character that cannot be converted
  Replace,  // convert it into a replacement, count it and go on
  // UTF-8 to GBK only: a character GBK lacks is written as its four-byte
  // GB18030 code (counted as unrepresentable all the same), which the way
  // back reads as the character. Text the program carries in its GBK
  // strings this way (a UTF-8 record's text on its way into a workbook)
  // loses nothing; a malformed byte still becomes the replacement.
  FourByte,
};

struct TranscodeStats {
  int64_t unrepresentable = 0;           // valid characters the target set lacks
  int64_t invalid = 0;                   // source bytes that are no character, one each
  size_t firstProblemOffset = SIZE_MAX;  // source offset of the first of either
  int64_t problems() const { return unrepresentable + invalid; }
};

// Both append the converted text to *out and add to *stats (may be null).
// Bytes below 0x80 are copied as they are, so the record's separators stay.
//
// GbkToUtf8: a byte that starts no GBK character (or a lead byte whose
// second byte does not complete one) is invalid; Replace writes U+FFFD for
// it and goes on at the next byte (as GbkToUtf8 in core/text.h does). A
// four-byte GB18030 code (lead, digit, lead, digit) reads as its character.
// GBK holds nothing UTF-8 lacks, so nothing is unrepresentable.
//
// Utf8ToGbk: a byte outside a well-formed UTF-8 character is invalid; a
// character outside GBK is unrepresentable; Replace writes `replacement`
// for each (it must be GBK text) and goes on.
//
// Strict returns false at the first problem, *out holding the text before it
// and the stats naming it; otherwise the result is true.
bool TranscodeGbkToUtf8(std::string_view gbk, std::string* out, TranscodeMode mode, TranscodeStats* stats = nullptr);
bool TranscodeUtf8ToGbk(std::string_view utf8, std::string* out, TranscodeMode mode, TranscodeStats* stats = nullptr,
                        std::string_view replacement = "?");

// Replace-mode conversion between GBK and UTF-8 ('?' for what GBK lacks);
// the same encoding on both sides copies the text. MARC-8 is not converted
// here: see core/marc8.h.
std::string ConvertText(std::string_view text, TextEncoding from, TextEncoding to);

}  // namespace lumarin
