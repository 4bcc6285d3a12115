#include "core/text_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "core/marc_record.h"

namespace lumarin {

namespace {

// ---- the GBK tables ----------------------------------------------------------

// GBK to UTF-8: one entry per byte pair (lead 0x81-0xFE, any second byte),
// plus the single bytes 0x80-0xFF. An entry holds the character's UTF-8
// bytes in its low three bytes and their count in the top byte; 0 means no
// character.
// UTF-8 to GBK: one entry per code point of the basic plane: the GBK bytes
// (a single byte in the low byte, a pair as lead << 8 | trail), 0 for none.
struct GbkTables {
  uint32_t single[128] = {};
  uint32_t pairs[126 * 256] = {};
  uint16_t fromUnicode[0x10000] = {};
};

uint32_t PackUtf8(const char* bytes, size_t n) {
  if (n == 0 || n > 3) return 0;
  uint32_t v = static_cast<uint32_t>(n) << 24;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return v;
}

// Converts one short input with a fresh state; the output length, or 0 when
// the converter refuses it or does not take all of it.
size_t ConvertOnce(iconv_t cd, const char* in, size_t inLen, char* out, size_t outCap) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in);
  char* dst = out;
  size_t srcLeft = inLen, dstLeft = outCap;
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0) return 0;
  return outCap - dstLeft;
}

std::unique_ptr<GbkTables> BuildGbkTables() {
  auto t = std::make_unique<GbkTables>();
  // The same code page as core/text.cpp's converters.
  iconv_t fromGbk = iconv_open("UTF-8", "CP936");
  iconv_t toGbk = iconv_open("CP936", "UTF-8");
  if (fromGbk == reinterpret_cast<iconv_t>(-1) || toGbk == reinterpret_cast<iconv_t>(-1)) {
    if (fromGbk != reinterpret_cast<iconv_t>(-1)) iconv_close(fromGbk);
    if (toGbk != reinterpret_cast<iconv_t>(-1)) iconv_close(toGbk);
    return t;  // no converter: every byte beyond ASCII is then invalid
  }
  char out[8];
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in = static_cast<char>(b);
    t->single[b - 0x80] = PackUtf8(out, ConvertOnce(fromGbk, &in, 1, out, sizeof out));
  }
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      t->pairs[(lead - 0x81) * 256 + trail] = PackUtf8(out, ConvertOnce(fromGbk, in, 2, out, sizeof out));
    }
  }
  // The way back is asked of the converter for every character, so that a
  // character with two GBK codes takes the one Utf8ToGbk writes.
  for (uint32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    char in[4];
    size_t n = 0;
    if (cp < 0x800) {
      in[n++] = static_cast<char>(0xC0 | (cp >> 6));
    } else {
      in[n++] = static_cast<char>(0xE0 | (cp >> 12));
      in[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    in[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    size_t len = ConvertOnce(toGbk, in, n, out, sizeof out);
    if (len == 1 && static_cast<unsigned char>(out[0]) >= 0x80) {
      t->fromUnicode[cp] = static_cast<unsigned char>(out[0]);
    } else if (len == 2) {
      t->fromUnicode[cp] =
          static_cast<uint16_t>(static_cast<unsigned char>(out[0]) << 8 | static_cast<unsigned char>(out[1]));
    }
  }
  iconv_close(fromGbk);
  iconv_close(toGbk);
  return t;
}

const GbkTables& Tables() {
  static const std::unique_ptr<GbkTables> tables = BuildGbkTables();
  return *tables;
}

inline unsigned char Byte(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// The four-byte GB18030 codes: rare in the program's text, so asked of the
// system's converter one at a time.
class Gb18030Converter {
 public:
  Gb18030Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Gb18030Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Gb18030Converter(const Gb18030Converter&) = delete;
  Gb18030Converter& operator=(const Gb18030Converter&) = delete;
  // The output for one whole input, or 0 bytes.
  size_t Convert(const char* in, size_t n, char* out, size_t cap) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return 0;
    return ConvertOnce(cd_, in, n, out, cap);
  }

 private:
  iconv_t cd_;
};

// The UTF-8 bytes of the four-byte GB18030 code at `i`, packed as in the
// tables (four bytes: count in a separate out-parameter), or false.
bool FourByteAt(std::string_view s, size_t i, char* utf8, size_t* len) {
  if (i + 3 >= s.size()) return false;
  const unsigned char b1 = Byte(s, i), b2 = Byte(s, i + 1), b3 = Byte(s, i + 2), b4 = Byte(s, i + 3);
  if (b1 < 0x81 || b1 > 0xFE || b2 < 0x30 || b2 > 0x39 || b3 < 0x81 || b3 > 0xFE || b4 < 0x30 || b4 > 0x39)
    return false;
  thread_local Gb18030Converter fromGb18030("UTF-8", "GB18030");
  *len = fromGb18030.Convert(s.data() + i, 4, utf8, 8);
  return *len > 0;
}

// The four-byte GB18030 code of one UTF-8 character, or false when the
// character has none (GB18030 writes it in two bytes, or not at all).
bool FourByteOf(std::string_view utf8Char, char* code) {
  thread_local Gb18030Converter toGb18030("GB18030", "UTF-8");
  char out[8];
  if (toGb18030.Convert(utf8Char.data(), utf8Char.size(), out, sizeof out) != 4) return false;
  std::memcpy(code, out, 4);
  return true;
}

// The length of the ASCII run from `i`, eight bytes at a time.
inline size_t AsciiRun(std::string_view s, size_t i) {
  size_t start = i;
  const size_t n = s.size();
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < n && Byte(s, i) < 0x80) ++i;
  return i - start;
}

// The code point of the well-formed UTF-8 character at `i` and its length;
// length 0 when the bytes there are none.
inline size_t DecodeUtf8(std::string_view s, size_t i, uint32_t* cp) {
  const size_t n = s.size();
  unsigned char c = Byte(s, i);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  auto cont = [&](size_t k) { return i + k < n && (Byte(s, i + k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) {
    if (!cont(1)) return 0;
    *cp = (c & 0x1Fu) << 6 | (Byte(s, i + 1) & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    unsigned char c1 = Byte(s, i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
    *cp = (c & 0x0Fu) << 12 | (c1 & 0x3Fu) << 6 | (Byte(s, i + 2) & 0x3Fu);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    unsigned char c1 = Byte(s, i + 1);
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 >= 0x90) return 0;
    *cp = (c & 0x07u) << 18 | (c1 & 0x3Fu) << 12 | (Byte(s, i + 2) & 0x3Fu) << 6 | (Byte(s, i + 3) & 0x3Fu);
    return 4;
  }
  return 0;
}

void NoteProblem(TranscodeStats* stats, bool invalid, size_t offset) {
  if (!stats) return;
  if (invalid) {
    ++stats->invalid;
  } else {
    ++stats->unrepresentable;
  }
  if (stats->firstProblemOffset == SIZE_MAX) stats->firstProblemOffset = offset;
}

// The bytes of the field 100 of a record (its first), or nothing.
std::optional<std::string_view> Field100(std::string_view record) {
  PlacedDirectory directory(record);
  PlacedEntry entry;
  while (directory.Next(&entry)) {
    if (entry.tag == "100" && !entry.defect) return entry.fieldText;
  }
  return std::nullopt;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// ---- names -------------------------------------------------------------------

std::string_view EncodingName(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Gbk:
      return "GBK";
    case TextEncoding::Utf8:
      return "UTF-8";
    case TextEncoding::Marc8:
      return "MARC-8";
  }
  return "GBK";
}

std::string_view RecordFormatName(RecordFormat format) {
  return format == RecordFormat::Marc21 ? "MARC 21" : "CNMARC/UNIMARC";
}

bool ParseEncodingChoice(std::string_view text, EncodingChoice* choice) {
  if (EqualsIgnoringCase(text, "auto")) {
    *choice = EncodingChoice::Auto;
  } else if (EqualsIgnoringCase(text, "gbk")) {
    *choice = EncodingChoice::Gbk;
  } else if (EqualsIgnoringCase(text, "utf-8") || EqualsIgnoringCase(text, "utf8")) {
    *choice = EncodingChoice::Utf8;
  } else {
    return false;
  }
  return true;
}

std::string_view EncodingChoiceName(EncodingChoice choice) {
  switch (choice) {
    case EncodingChoice::Auto:
      return "auto";
    case EncodingChoice::Gbk:
      return "gbk";
    case EncodingChoice::Utf8:
      return "utf-8";
  }
  return "auto";
}

// ---- format and declaration ----------------------------------------------------

RecordFormat DetectRecordFormat(std::string_view record) {
  if (record.size() >= kLeaderLength && record.substr(20, 4) == "450 ") return RecordFormat::Unimarc;
  bool has200 = false, has245 = false;
  PlacedDirectory directory(record);
  PlacedEntry entry;
  while (directory.Next(&entry)) {
    if (entry.tag == "200") has200 = true;
    if (entry.tag == "245") has245 = true;
  }
  if (has200 && !has245) return RecordFormat::Unimarc;
  if (record.size() >= kLeaderLength && record.substr(20, 4) == "4500") return RecordFormat::Marc21;
  return RecordFormat::Unimarc;
}

std::optional<TextEncoding> DeclaredEncoding(std::string_view record, RecordFormat format) {
  if (format == RecordFormat::Marc21) {
    if (record.size() < 10) return std::nullopt;
    if (record[9] == 'a') return TextEncoding::Utf8;
    if (record[9] == ' ') return TextEncoding::Marc8;
    return std::nullopt;
  }
  std::optional<std::string_view> field = Field100(record);
  if (!field) return std::nullopt;
  size_t at = field->find(
      "\x1F"
      "a");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view data = field->substr(at + 2);
  if (data.size() < 28) return std::nullopt;
  std::string_view set = data.substr(26, 2);
  for (char c : set)
    if (c == kFieldTerminator || c == kSubfieldDelimiter || c == kRecordTerminator) return std::nullopt;
  if (set == "50") return TextEncoding::Utf8;
  if (set == "  ") return std::nullopt;
  return TextEncoding::Gbk;
}

// ---- UTF-8 ---------------------------------------------------------------------

size_t ValidUtf8Prefix(std::string_view bytes) {
  size_t i = 0;
  uint32_t cp;
  while (i < bytes.size()) {
    i += AsciiRun(bytes, i);
    if (i >= bytes.size()) break;
    size_t n = DecodeUtf8(bytes, i, &cp);
    if (n == 0) return i;
    i += n;
  }
  return bytes.size();
}

bool IsValidUtf8(std::string_view bytes) { return ValidUtf8Prefix(bytes) == bytes.size(); }

TextContent ClassifyText(std::string_view bytes, int64_t* multibyteChars) {
  size_t i = 0;
  int64_t good = 0, bad = 0, chars = 0;
  uint32_t cp;
  while (i < bytes.size()) {
    i += AsciiRun(bytes, i);
    if (i >= bytes.size()) break;
    size_t n = DecodeUtf8(bytes, i, &cp);
    if (n == 0) {
      // Before any UTF-8 character there is nothing to weigh it against.
      if (good == 0) {
        if (multibyteChars) *multibyteChars = 0;
        return TextContent::NotUtf8;
      }
      ++bad;
      ++i;
    } else {
      good += static_cast<int64_t>(n);
      ++chars;
      i += n;
    }
  }
  if (multibyteChars) *multibyteChars = chars;
  if (bad == 0) return good == 0 ? TextContent::Ascii : TextContent::Utf8;
  return good > bad ? TextContent::MostlyUtf8 : TextContent::NotUtf8;
}

bool IsValidGbk(std::string_view bytes) {
  const GbkTables& t = Tables();
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    i += AsciiRun(bytes, i);
    if (i >= n) break;
    unsigned char c = Byte(bytes, i);
    if (c >= 0x81 && c <= 0xFE && i + 1 < n && t.pairs[(c - 0x81) * 256 + Byte(bytes, i + 1)] != 0) {
      i += 2;
    } else if (t.single[c - 0x80] != 0) {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// ---- conversion ------------------------------------------------------------------

bool TranscodeGbkToUtf8(std::string_view gbk, std::string* out, TranscodeMode mode, TranscodeStats* stats) {
  const GbkTables& t = Tables();
  const size_t n = gbk.size();
  const unsigned char* src = reinterpret_cast<const unsigned char*>(gbk.data());
  size_t done = out->size();
  // A pair becomes at most three bytes; four bytes of slack let a packed
  // character be stored whole (its fourth byte is overwritten next).
  out->resize(done + n + n / 2 + 8);
  size_t cap = out->size();
  char* dst = out->data();
  auto grow = [&](size_t need) {
    out->resize(std::max(cap * 2, done + need + 8));
    cap = out->size();
    dst = out->data();
  };
  size_t i = 0;
  bool ok = true;
  while (i < n) {
    unsigned char c = src[i];
    if (c < 0x80) {
      const size_t run = AsciiRun(gbk, i);
      if (done + run + 4 > cap) grow(run + (n - i) * 2);
      std::memcpy(dst + done, gbk.data() + i, run);
      done += run;
      i += run;
      continue;
    }
    uint32_t v = 0;
    size_t used = 2;
    if (c >= 0x81 && c <= 0xFE && i + 1 < n) v = t.pairs[(c - 0x81) * 256 + src[i + 1]];
    if (v == 0) {
      v = t.single[c - 0x80];
      used = 1;
      char four[8];
      size_t fourLen = 0;
      if (v == 0 && FourByteAt(gbk, i, four, &fourLen)) {
        if (done + fourLen + 4 > cap) grow(fourLen);
        std::memcpy(dst + done, four, fourLen);
        done += fourLen;
        i += 4;
        continue;
      }
      if (v == 0) {
        NoteProblem(stats, true, i);
        if (mode == TranscodeMode::Strict) {
          ok = false;
          break;
        }
        v = PackUtf8("\xEF\xBF\xBD", 3);
      }
    }
    if (done + 4 > cap) grow(4);
    static_assert(std::endian::native == std::endian::little, "the packed bytes are stored as they lie");
    std::memcpy(dst + done, &v, 4);  // the bytes first, the count last
    done += v >> 24;
    i += used;
  }
  out->resize(done);
  return ok;
}

bool TranscodeUtf8ToGbk(std::string_view utf8, std::string* out, TranscodeMode mode, TranscodeStats* stats,
                        std::string_view replacement) {
  const GbkTables& t = Tables();
  const size_t n = utf8.size();
  size_t done = out->size();
  // GBK never takes more bytes than UTF-8 does, except for replacements.
  out->resize(done + n + 8);
  char* dst = out->data();
  size_t i = 0;
  bool ok = true;
  while (i < n) {
    size_t run = AsciiRun(utf8, i);
    if (run) {
      if (done + run + 2 > out->size()) {
        out->resize(done + (n - i) * 2 + 8);
        dst = out->data();
      }
      std::memcpy(dst + done, utf8.data() + i, run);
      done += run;
      i += run;
      if (i >= n) break;
    }
    uint32_t cp = 0;
    size_t len = DecodeUtf8(utf8, i, &cp);
    uint16_t code = 0;
    if (len != 0 && cp < 0x10000) code = t.fromUnicode[cp];
    if (code == 0) {
      NoteProblem(stats, len == 0, i);
      if (mode == TranscodeMode::Strict) {
        ok = false;
        break;
      }
      char four[4];
      if (mode == TranscodeMode::FourByte && len != 0 && FourByteOf(utf8.substr(i, len), four)) {
        if (done + 4 + 8 > out->size()) {
          out->resize(out->size() * 2 + 16);
          dst = out->data();
        }
        std::memcpy(dst + done, four, 4);
        done += 4;
        i += len;
        continue;
      }
      if (done + replacement.size() + 8 > out->size()) {
        out->resize(out->size() * 2 + replacement.size() + 8);
        dst = out->data();
      }
      std::memcpy(dst + done, replacement.data(), replacement.size());
      done += replacement.size();
      i += len == 0 ? 1 : len;
      continue;
    }
    if (done + 2 > out->size()) {
      out->resize(out->size() * 2 + 8);
      dst = out->data();
    }
    if (code > 0xFF) {
      dst[done++] = static_cast<char>(code >> 8);
      dst[done++] = static_cast<char>(code & 0xFF);
    } else {
      dst[done++] = static_cast<char>(code);
    }
    i += len;
  }
  out->resize(done);
  return ok;
}

std::string ConvertText(std::string_view text, TextEncoding from, TextEncoding to) {
  std::string out;
  if (from == TextEncoding::Gbk && to == TextEncoding::Utf8) {
    TranscodeGbkToUtf8(text, &out, TranscodeMode::Replace);
  } else if (from == TextEncoding::Utf8 && to == TextEncoding::Gbk) {
    TranscodeUtf8ToGbk(text, &out, TranscodeMode::Replace);
  } else {
    out.assign(text);
  }
  return out;
}

}  // namespace lumarin
