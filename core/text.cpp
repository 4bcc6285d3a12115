/*
 * Implements the byte-string helpers and the two conversions. GbkToUtf8 goes through the
 * table-driven TranscodeGbkToUtf8, while Utf8ToGbk uses a per-thread iconv descriptor held by
 * Converter and driven by Convert, which replaces bad input and keeps going. The remaining
 * functions are byte-level scanners (UTF-8 character length, last GBK character, trims, decimal
 * parsing) and writers (PathText, ReplaceAll, XML escaping, a code point as UTF-8).
 */
#include "core/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "core/text_encoding.h"

namespace lumarin {

namespace {

// One iconv descriptor per direction and thread, opened on first use:
// opening one costs far more than converting a short text, and workbooks
// convert every cell.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  // iconv_open reports failure as (iconv_t)-1; the destructor closes the descriptor only when it
  // opened.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Converts from the initial shift state; on an invalid or unconvertible
// sequence, writes `fallback` and skips one input byte (from GBK) or one
// UTF-8 character (to GBK).
std::string Convert(const Converter& converter, std::string_view in, std::string_view fallback, bool skipUtf8Char) {
  std::string out;
  if (in.empty()) return out;
  // Without a usable descriptor the input bytes are returned unconverted.
  if (!converter.ok()) return std::string(in);
  iconv_t cd = converter.get();
  // The descriptor is reused across calls, so its shift state is reset before each text.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Three output bytes per input byte plus 16 is the first guess; E2BIG doubles the buffer and the
  // loop resumes where iconv stopped.
  out.resize(in.size() * 3 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  size_t done = 0;
  while (srcLeft > 0) {
    char* dst = out.data() + done;
    size_t dstLeft = out.size() - done;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // done is taken from dstLeft after every call, so output written before an error or E2BIG is
    // kept.
    done = out.size() - dstLeft;
    // Any result other than -1 means iconv took all remaining input.
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ or EINVAL: replace and step over the offending input.
    size_t skip = 1;
    // The skip is read from the lead byte alone: for example, 0xE4 skips 3 bytes. It is clamped to
    // what is left, so src never passes the end.
    if (skipUtf8Char) {
      unsigned char c = static_cast<unsigned char>(*src);
      skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (skip > srcLeft) skip = srcLeft;
    }
    src += skip;
    srcLeft -= skip;
    if (out.size() - done < fallback.size() + 16) out.resize(out.size() * 2 + fallback.size());
    std::memcpy(out.data() + done, fallback.data(), fallback.size());
    done += fallback.size();
    // Resets the state after the replacement so the next chunk starts clean.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(done);
  return out;
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  // The tables of core/text_encoding.h, taken from the same code page.
  std::string out;
  TranscodeGbkToUtf8(gbk, &out, TranscodeMode::Replace);
  return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  // thread_local gives each thread its own descriptor, opened on the first non-ASCII call, because
  // an iconv_t carries state.
  thread_local const Converter toGbk("CP936", "UTF-8");
  return Convert(toGbk, utf8, "?", true);
}

size_t Utf8CharLength(std::string_view t) {
  if (t.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(t[i]); };
  const auto cont = [&](size_t i) { return i < t.size() && (b(i) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 are excluded: they could only start overlong two-byte forms.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    // An 0xF0 lead with a second byte below 0x90 is overlong, and an 0xF4 lead with 0x90 or above
    // lies past U+10FFFF.
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

std::string PathText(std::string_view path) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  size_t runStart = 0, i = 0;
  // Well-formed characters accumulate in a run. At each bad byte the run before it is converted,
  // then the escape is written. For example, "a\xFFb" becomes "a", "\xff", "b".
  while (i < path.size()) {
    size_t n = Utf8CharLength(path.substr(i));
    if (n > 0) {
      i += n;
      continue;
    }
    out += Utf8ToGbk(path.substr(runStart, i - runStart));
    unsigned char c = static_cast<unsigned char>(path[i]);
    out += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    runStart = ++i;
  }
  out += Utf8ToGbk(path.substr(runStart));
  return out;
}

// An empty `from` would be found at pos every time without advancing, hence the precondition.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // The scan resumes after the match, so "aaa" with "aa" replaced yields one replacement
    // followed by "a".
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

void AppendXmlEscaped(std::string& out, std::string_view text, bool quotes) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        if (quotes) {
          out += "&quot;";
          break;
        }
        // Without `quotes`, a '"' is copied as it is.
        [[fallthrough]];
      default:
        out += c;
    }
  }
}

std::string_view TrimControls(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  return text.substr(b, e - b);
}

std::string_view TrimBlanks(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  return text.substr(b, e - b);
}

bool ParseDecimal(std::string_view text, long long* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // Only '-' sets negative; a sign with nothing after it fails at the next check.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // The limit is checked before multiplying, so v * 10 + 9 stays far inside long long. Trailing
    // blanks fail as non-digits.
    if (v > 100000000000000LL) return false;  // far beyond any length in a record
    v = v * 10 + (text[i] - '0');
  }
  *value = negative ? -v : v;
  return true;
}

bool AllDigits(std::string_view text) {
  for (char c : text)
    if (!IsAsciiDigit(c)) return false;
  return true;
}

size_t LastGbkCharStart(std::string_view gbk) {
  size_t i = 0, last = 0;
  while (i < gbk.size()) {
    last = i;
    unsigned char c = static_cast<unsigned char>(gbk[i]);
    // A lead byte takes its partner only if one exists, so a lone lead byte at the end is its own
    // character. For example, "a\xB0\xA1" returns 1.
    i += (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) ? 2 : 1;
  }
  return last;
}

std::string ToDecimal(long long value) { return std::to_string(value); }

void AppendUtf8(uint32_t cp, std::string& out) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  // For example, U+4E2D becomes E4 B8 AD.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace lumarin
