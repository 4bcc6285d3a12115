/*
 * Reads one named stream out of a compound file held whole in memory. ReadCompoundStream checks
 * the size and signature first. Compound::ReadHeader then takes the sector size and the mini
 * cutoff, and builds the sector table from the header's list and any further list sectors. Find
 * reads the directory chain, matches stream entries by name, and reads the stream either through
 * the sector table (Chain) or, below the cutoff, in 64-byte pieces of the root entry's chain
 * (Mini). Each chain walk is bounded by the number of sectors the file can hold, so a looping
 * chain ends as Damaged.
 */
#include "sheet/compound_file.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lumarin {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kMaxRegular = 0xFFFFFFFA;

// Copies bytes in host order with no bounds check, so every caller must keep at + 4 (or at + 2)
// inside s.
uint32_t U32(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
uint16_t U16(const std::string& s, size_t at) {
  uint16_t v;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}

class Compound {
 public:
  explicit Compound(const std::string& f) : f_(f) {}

  // Must run before Find, which relies on sector_, cutoff_ and fat_. A shift of 9 gives 1 << 9 =
  // 512-byte sectors and 12 gives 4096; any other shift, or a value other than 6 at 0x20, rejects
  // the file.
  bool ReadHeader() {
    uint16_t shift = U16(f_, 0x1E);
    if (shift != 9 && shift != 12) return false;
    sector_ = size_t{1} << shift;
    if (U16(f_, 0x20) != 6) return false;
    cutoff_ = U32(f_, 0x38);
    // Sector s starts at byte (s + 1) * sector_. For example, a 2560-byte file with 512-byte
    // sectors gives 2559 / 512 = 4 sectors, numbered 0 to 3.
    sectorCount_ = f_.size() <= sector_ ? 0 : (f_.size() - 1) / sector_;  // sectors after the header
    return ReadFat();
  }

  // The bytes of the chain from `start`, cut at `size` bytes.
  bool Chain(uint32_t start, uint64_t size, std::string* out) const {
    out->clear();
    uint32_t s = start;
    for (size_t steps = 0; s != kEndOfChain && out->size() < size; ++steps) {
      // A chain can hold at most as many sectors as the file does, so more steps than sectorCount_
      // can only mean a loop.
      if (s > kMaxRegular || s >= fat_.size() || steps > sectorCount_) return false;
      size_t at = (static_cast<size_t>(s) + 1) * sector_;
      // Only the last sector may be short; a sector that starts at or past the file's end fails.
      if (at + sector_ > f_.size()) {
        if (at >= f_.size()) return false;
        out->append(f_, at, f_.size() - at);  // a last sector cut short by the file's end
      } else {
        out->append(f_, at, sector_);
      }
      s = fat_[s];
    }
    // A chain that ends before `size` bytes fails, and a longer one is cut to exactly `size`.
    if (out->size() < size) return false;
    out->resize(static_cast<size_t>(size));
    return true;
  }

  CompoundResult Find(std::initializer_list<const char*> names, std::string* stream) {
    std::string dir;
    if (!Chain(U32(f_, 0x30), UINT64_MAX, &dir) && dir.empty()) return CompoundResult::Damaged;
    // UINT64_MAX reads the whole chain; Chain reports the shortfall, which is expected here.
    if (dir.size() < 128) return CompoundResult::Damaged;
    // The first 128-byte entry is the root; its start and size locate the bytes that hold every
    // mini stream.
    uint32_t rootStart = U32(dir, 116);
    uint64_t rootSize = U32(dir, 120);
    // The first entry, in directory order, that matches any of `names` is read, whatever the order
    // of `names`.
    for (size_t e = 0; e + 128 <= dir.size(); e += 128) {
      if (dir[e + 66] != 2) continue;  // streams only
      std::string name = EntryName(dir, e);
      for (const char* wanted : names) {
        if (!SameNoCase(name, wanted)) continue;
        uint64_t size = U32(dir, e + 120);
        // Refusing sizes larger than the whole file bounds every later resize.
        if (size > f_.size()) return CompoundResult::Damaged;
        uint32_t start = U32(dir, e + 116);
        if (size < cutoff_) return Mini(start, size, rootStart, rootSize, stream);
        return Chain(start, size, stream) ? CompoundResult::Found : CompoundResult::Damaged;
      }
    }
    return CompoundResult::NoSuchStream;
  }

 private:
  bool ReadFat() {
    std::vector<uint32_t> fatSectors;
    // The header holds 109 slots at 0x4C, and 0x4C + 4 * 109 = 512, so the 512-byte minimum covers
    // these reads.
    for (size_t i = 0; i < 109; ++i) {
      uint32_t s = U32(f_, 0x4C + 4 * i);
      if (s <= kMaxRegular) fatSectors.push_back(s);
    }
    uint32_t difat = U32(f_, 0x44);
    for (size_t steps = 0; difat <= kMaxRegular; ++steps) {
      size_t at = (static_cast<size_t>(difat) + 1) * sector_;
      if (steps > sectorCount_ || at + sector_ > f_.size()) return false;
      // Every slot but the last names a table sector; the last slot holds the next list sector,
      // read after this loop.
      for (size_t i = 0; i + 1 < sector_ / 4; ++i) {
        uint32_t s = U32(f_, at + 4 * i);
        if (s <= kMaxRegular) fatSectors.push_back(s);
      }
      difat = U32(f_, at + sector_ - 4);
    }
    // A table never needs more sectors than the file holds, which also bounds the size of fat_.
    if (fatSectors.size() > sectorCount_ + 1) return false;
    for (uint32_t s : fatSectors) {
      size_t at = (static_cast<size_t>(s) + 1) * sector_;
      if (at + sector_ > f_.size()) return false;
      // Each table sector gives sector_ / 4 entries (128 for 512-byte sectors), and fat_[s] is the
      // sector that follows s.
      for (size_t i = 0; i < sector_ / 4; ++i) fat_.push_back(U32(f_, at + 4 * i));
    }
    return !fat_.empty();
  }

  CompoundResult Mini(uint32_t start, uint64_t size, uint32_t rootStart, uint64_t rootSize, std::string* out) const {
    std::string miniStream, miniFat;
    uint64_t miniFatBytes = static_cast<uint64_t>(U32(f_, 0x40)) * sector_;
    if (rootSize > f_.size() || miniFatBytes > f_.size()) return CompoundResult::Damaged;
    if (!Chain(rootStart, rootSize, &miniStream) || !Chain(U32(f_, 0x3C), miniFatBytes, &miniFat))
      return CompoundResult::Damaged;
    out->clear();
    uint32_t s = start;
    size_t entries = miniFat.size() / 4;
    for (size_t steps = 0; s != kEndOfChain && out->size() < size; ++steps) {
      // Mini sector s is the 64 bytes at s * 64 of the root's bytes. For example, start 3 reads
      // bytes 192 to 255, and miniFat entry 3 names the next piece.
      size_t at = static_cast<size_t>(s) * 64;
      // More steps than miniFat entries means a loop.
      if (s >= entries || steps > entries || at + 64 > miniStream.size()) return CompoundResult::Damaged;
      out->append(miniStream, at, 64);
      s = U32(miniFat, static_cast<size_t>(s) * 4);
    }
    if (out->size() < size) return CompoundResult::Damaged;
    out->resize(static_cast<size_t>(size));
    return CompoundResult::Found;
  }

  static std::string EntryName(const std::string& dir, size_t e) {
    // The name length is in bytes and capped at 64. Units are two bytes, a zero unit ends the
    // name, and units of 0x80 and up become '?', so only ASCII names can match.
    size_t bytes = std::min<size_t>(U16(dir, e + 64), 64);
    std::string name;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
      uint16_t ch = U16(dir, e + i);
      if (ch == 0) break;
      name += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    return name;
  }

  static bool SameNoCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  }

  // Borrowed reference: the caller's file string must outlive this object.
  const std::string& f_;
  size_t sector_ = 512;
  uint32_t cutoff_ = 4096;
  size_t sectorCount_ = 0;
  std::vector<uint32_t> fat_;
};

}  // namespace

CompoundResult ReadCompoundStream(const std::string& file, std::initializer_list<const char*> names,
                                  std::string* stream) {
  // Anything under 512 bytes is refused here, because ReadHeader and ReadFat read header bytes up
  // to offset 512 without checking.
  if (file.size() < 512 || file.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
    return CompoundResult::NotCompound;
  Compound c(file);
  if (!c.ReadHeader()) return CompoundResult::Damaged;
  return c.Find(names, stream);
}

}  // namespace lumarin
