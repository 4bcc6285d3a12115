#include "core/marc8.h"

#include <yaz/yaz-iconv.h>

#include <array>
#include <cstring>

namespace lumarin {

namespace {

// One converter per thread, opened on first use (as the GBK converters).
class Marc8Decoder {
 public:
  Marc8Decoder() : cd_(yaz_iconv_open("utf8", "marc8")) {
    if (cd_) ProbeInitialSet();
  }
  ~Marc8Decoder() {
    if (cd_) yaz_iconv_close(cd_);
  }
  Marc8Decoder(const Marc8Decoder&) = delete;
  Marc8Decoder& operator=(const Marc8Decoder&) = delete;

  bool ok() const { return cd_ != nullptr; }

  // Converts from the initial state; counts the bytes the converter refused.
  int64_t Convert(std::string_view in, std::string* out) {
    int64_t refused = 0;
    yaz_iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t done = out->size();
    out->resize(done + in.size() * 2 + 16);
    // The last round flushes what the converter holds back (a combining
    // mark waits for its letter).
    bool flushed = false;
    while (!flushed) {
      char* dst = out->data() + done;
      size_t dstLeft = out->size() - done;
      const bool flush = srcLeft == 0;
      size_t r =
          flush ? yaz_iconv(cd_, nullptr, nullptr, &dst, &dstLeft) : yaz_iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      done = out->size() - dstLeft;
      if (r == static_cast<size_t>(-1) && yaz_iconv_error(cd_) == YAZ_ICONV_E2BIG) {
        out->resize(out->size() * 2 + 16);
        continue;
      }
      if (r == static_cast<size_t>(-1) && !flush && srcLeft > 0) {
        ++refused;  // an invalid or cut sequence: step over one byte
        ++src;
        --srcLeft;
        continue;
      }
      flushed = flush;
    }
    out->resize(done);
    return refused;
  }

  // Whether a byte of the initial extended Latin set names a character.
  bool Assigned(unsigned char byte) const { return assigned_[byte]; }

 private:
  // Asks the converter which bytes of the initial set it turns into a
  // character: an unassigned byte before a letter leaves the letter alone.
  void ProbeInitialSet() {
    assigned_.fill(true);
    for (int b = 0x80; b <= 0xFF; ++b) {
      const char in[2] = {static_cast<char>(b), 'a'};
      std::string out;
      Convert(std::string_view(in, 2), &out);
      assigned_[b] = out != "a";
    }
  }

  yaz_iconv_t cd_;
  std::array<bool, 256> assigned_{};
};

int64_t CountReplacements(std::string_view utf8) {
  int64_t n = 0;
  for (size_t at = utf8.find("\xEF\xBF\xBD"); at != std::string_view::npos; at = utf8.find("\xEF\xBF\xBD", at + 3)) ++n;
  return n;
}

}  // namespace

std::string Utf8ToMarc8(std::string_view utf8) {
  std::string out;
  yaz_iconv_t cd = yaz_iconv_open("marc8", "utf8");
  if (!cd) return out;
  char* src = const_cast<char*>(utf8.data());
  size_t srcLeft = utf8.size();
  out.resize(utf8.size() * 4 + 16);
  size_t done = 0;
  bool flushed = false;
  while (!flushed) {
    char* dst = out.data() + done;
    size_t dstLeft = out.size() - done;
    const bool flush = srcLeft == 0;
    size_t r = flush ? yaz_iconv(cd, nullptr, nullptr, &dst, &dstLeft) : yaz_iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    done = out.size() - dstLeft;
    if (r == static_cast<size_t>(-1) && yaz_iconv_error(cd) == YAZ_ICONV_E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    if (r == static_cast<size_t>(-1) && !flush && srcLeft > 0) {
      ++src;  // a character the set lacks
      --srcLeft;
      continue;
    }
    flushed = flush;
  }
  yaz_iconv_close(cd);
  out.resize(done);
  return out;
}

bool Marc8ToUtf8(std::string_view marc8, std::string* out, int64_t* undecodable) {
  thread_local Marc8Decoder decoder;
  int64_t lost = 0;
  if (!decoder.ok()) {
    // Without the converter only ASCII is known.
    for (unsigned char c : marc8) {
      if (c < 0x80) {
        out->push_back(static_cast<char>(c));
      } else {
        ++lost;
      }
    }
  } else {
    const size_t before = out->size();
    lost += decoder.Convert(marc8, out);
    lost += CountReplacements(std::string_view(*out).substr(before));
    // Before the first escape the extended Latin set is in force: its
    // unassigned bytes vanish without a word from the converter.
    const size_t escape = marc8.find('\x1B');
    for (unsigned char c : marc8.substr(0, escape))
      if (c >= 0x80 && !decoder.Assigned(c)) ++lost;
  }
  if (undecodable) *undecodable += lost;
  return lost == 0;
}

}  // namespace lumarin
