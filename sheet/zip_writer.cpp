/*
 * Writes a zip package byte by byte. CopyEntry copies an entry of another zip as its stored
 * compressed bytes under a new local header, and Add does the same with the in-memory deflate
 * output of a DeflatedPart; each records an Entry whose offset is read from written_ just before
 * its header. Put is the one path to the output and keeps written_ equal to the bytes sent, which
 * is what keeps those offsets right. Finish must come after the last entry: it writes one central
 * directory record per Entry in entries_ order, then the end records. Zip64 fields are added only
 * where a size, offset or count reaches its 32- or 16-bit limit.
 */
#include "sheet/zip_writer.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "core/line_file.h"

namespace lumarin {

namespace {

// Signatures of the zip record kinds; each is written little-endian as the first four bytes of its
// record.
constexpr uint32_t kLocalHeader = 0x04034b50, kCentralHeader = 0x02014b50, kEndOfDirectory = 0x06054b50,
                   kZip64EndOfDirectory = 0x06064b50, kZip64Locator = 0x07064b50;
// A 32-bit field holding this value tells readers the real value is in the Zip64 extra field, so
// any value at or above it moves a record to Zip64.
constexpr uint64_t k32 = 0xFFFFFFFFu;
// General purpose flag bit 11: the name is UTF-8. It is set only when the name has a byte of 0x80
// or more.
constexpr uint16_t kUtf8Name = 1u << 11;

// Zip fields are little-endian, low byte first: 0x0201 goes out as the bytes 01 then 02.
void Le16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void Le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Le64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Packs hour<<11 | minute<<5 | second/2, so the time has two-second steps, and (year-1980)<<9 |
// month<<5 | day. For example, 14:30:07 gives 28672+960+3 = 29635. Times that are non-positive,
// that cannot be converted, or that fall before 1980 become midnight of 1980-01-01, the earliest
// DOS date.
void DosTime(time_t t, uint16_t* time, uint16_t* date) {
  struct tm tm {};
  if (t <= 0 || !localtime_r(&t, &tm) || tm.tm_year < 80) {
    *time = 0;
    *date = (1 << 5) | 1;  // 1980-01-01
    return;
  }
  *time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  *date = static_cast<uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

bool Ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

// If the write throws, written_ is not advanced.
void ZipWriter::Put(std::string_view bytes) {
  out_.Write(bytes);
  written_ += bytes.size();
}

// When either size reaches k32, both fixed size fields hold k32, version needed goes from 20 to
// 45, and a 20-byte extra follows the name: tag 1, length 16, then the uncompressed size before
// the compressed size. That order is the reverse of the fixed fields.
void ZipWriter::WriteLocalHeader(const Entry& e) {
  const bool zip64 = e.size >= k32 || e.compressedSize >= k32;
  std::string h;
  Le32(h, kLocalHeader);
  Le16(h, zip64 ? 45 : 20);
  Le16(h, Ascii(e.name) ? 0 : kUtf8Name);
  Le16(h, e.method);
  Le16(h, e.dosTime);
  Le16(h, e.dosDate);
  Le32(h, e.crc);
  Le32(h, zip64 ? static_cast<uint32_t>(k32) : static_cast<uint32_t>(e.compressedSize));
  Le32(h, zip64 ? static_cast<uint32_t>(k32) : static_cast<uint32_t>(e.size));
  Le16(h, static_cast<uint16_t>(e.name.size()));
  Le16(h, zip64 ? 20 : 0);
  h += e.name;
  if (zip64) {
    Le16(h, 0x0001);
    Le16(h, 16);
    Le64(h, e.size);
    Le64(h, e.compressedSize);
  }
  Put(h);
}

// The stat must supply the name, both sizes, the CRC and the method, and the entry must not be
// encrypted. The header is written before the data, so these values have to be known up front.
// ZIP_FL_COMPRESSED reads the stored bytes without inflating them. The Entry joins entries_ only
// after exactly compressedSize bytes have been copied, so an entry that fails partway is left out
// of the central directory.
bool ZipWriter::CopyEntry(zip* from, uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  // ZIP_FL_ENC_RAW gives the name bytes as stored, with no conversion.
  if (zip_stat_index(from, index, ZIP_FL_ENC_RAW, &st) != 0) return false;
  const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
  if ((st.valid & needed) != needed) return false;
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return false;
  Entry e;
  e.name = st.name;
  e.method = st.comp_method;
  e.crc = st.crc;
  e.size = st.size;
  e.compressedSize = st.comp_size;
  DosTime((st.valid & ZIP_STAT_MTIME) ? st.mtime : 0, &e.dosTime, &e.dosDate);
  zip_uint8_t opsys = ZIP_OPSYS_DOS;
  zip_uint32_t attributes = 0;
  // If the attributes cannot be read, madeBy and externalAttributes keep their zero defaults.
  if (zip_file_get_external_attributes(from, index, 0, &opsys, &attributes) == 0) {
    e.madeBy = opsys;
    e.externalAttributes = attributes;
  }
  zip_file_t* file = zip_fopen_index(from, index, ZIP_FL_COMPRESSED);
  if (!file) return false;
  e.offset = written_;
  WriteLocalHeader(e);
  std::string buffer(1 << 16, '\0');
  uint64_t copied = 0;
  bool ok = true;
  for (;;) {
    // A return of 0 means end of data and a negative return means a read error; either ends the
    // loop.
    const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) ok = false;
    if (n <= 0) break;
    Put(std::string_view(buffer.data(), static_cast<size_t>(n)));
    copied += static_cast<uint64_t>(n);
  }
  zip_fclose(file);
  if (!ok || copied != e.compressedSize) return false;
  entries_.push_back(std::move(e));
  return true;
}

// -MAX_WBITS makes raw deflate with no zlib header or trailer, which is the form zip's deflate
// method stores. The CRC starts from zlib's initial value. An init failure throws bad_alloc.
DeflatedPart::DeflatedPart(std::string name) : name_(std::move(name)), z_(std::make_unique<z_stream>()) {
  crc_ = static_cast<uint32_t>(crc32(0, nullptr, 0));
  // The quickest level: a sheet of text comes out about a fifth larger than
  // at the default level, in less than half the time.
  if (deflateInit2(z_.get(), Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  open_ = true;
}

// other is marked closed so that its destructor skips deflateEnd on the z_ it no longer owns.
DeflatedPart::DeflatedPart(DeflatedPart&& other) noexcept
    : name_(std::move(other.name_)),
      z_(std::move(other.z_)),
      open_(other.open_),
      crc_(other.crc_),
      size_(other.size_),
      compressed_(std::move(other.compressed_)) {
  other.open_ = false;
}

DeflatedPart::~DeflatedPart() {
  if (open_) deflateEnd(z_.get());
}

// Drains deflate through a 64 KiB buffer. A completely filled buffer means more output may be
// waiting, so the loop runs again; a partly filled buffer ends it, which with Z_FINISH means the
// stream is complete.
void DeflatedPart::Deflate(const char* data, size_t size, int flush) {
  char out[1 << 16];
  z_stream& z = *z_;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(size);
  do {
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = sizeof out;
    if (deflate(&z, flush) == Z_STREAM_ERROR) throw std::bad_alloc();
    compressed_.append(out, sizeof out - z.avail_out);
  } while (z.avail_out == 0);
}

void DeflatedPart::Write(std::string_view text) {
  // zlib counts in 32 bits: a large piece goes in slices.
  while (!text.empty()) {
    // Slices are at most 1 GiB (2^30), which fits uInt. A 3 GiB text goes in as three slices, each
    // updating the CRC and size before it is deflated.
    const size_t n = std::min<size_t>(text.size(), size_t{1} << 30);
    crc_ = static_cast<uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(n)));
    size_ += n;
    Deflate(text.data(), n, Z_NO_FLUSH);
    text.remove_prefix(n);
  }
}

// A second call only repeats the size check.
bool DeflatedPart::Finish() {
  if (open_) {
    Deflate(nullptr, 0, Z_FINISH);
    deflateEnd(z_.get());
    open_ = false;
  }
  return size_ < k32;
}

// Add calls Finish itself and stamps the entry with the current time.
void ZipWriter::Add(DeflatedPart& part) {
  part.Finish();
  Entry e;
  e.name = part.name_;
  e.method = ZIP_CM_DEFLATE;
  e.crc = part.crc_;
  e.size = part.size_;
  e.compressedSize = part.compressed_.size();
  e.deflatedHere = true;
  DosTime(std::time(nullptr), &e.dosTime, &e.dosDate);
  e.offset = written_;
  WriteLocalHeader(e);
  Put(part.compressed_);
  // Swapping with an empty string frees the buffer's capacity, which clear might keep.
  std::string().swap(part.compressed_);
  entries_.push_back(std::move(e));
}

void ZipWriter::Finish() {
  const uint64_t directoryStart = written_;
  for (const Entry& e : entries_) {
    std::string extra;
    // Only the fields that reached k32 go into the extra, always in the order size, compressed
    // size, offset. For example, an entry at offset 5 GiB alone gets 8 bytes of extra, or 12 bytes
    // with the tag and length.
    if (e.size >= k32) Le64(extra, e.size);
    if (e.compressedSize >= k32) Le64(extra, e.compressedSize);
    if (e.offset >= k32) Le64(extra, e.offset);
    std::string zip64;
    if (!extra.empty()) {
      Le16(zip64, 0x0001);
      Le16(zip64, static_cast<uint16_t>(extra.size()));
      zip64 += extra;
    }
    std::string h;
    Le32(h, kCentralHeader);
    // The high byte is the host system of the external attributes; the low byte is spec version
    // 20, or 45 with Zip64.
    Le16(h, static_cast<uint16_t>(e.madeBy << 8 | (zip64.empty() ? 20 : 45)));
    Le16(h, zip64.empty() ? 20 : 45);
    Le16(h, Ascii(e.name) ? 0 : kUtf8Name);
    Le16(h, e.method);
    Le16(h, e.dosTime);
    Le16(h, e.dosDate);
    Le32(h, e.crc);
    Le32(h, static_cast<uint32_t>(std::min(e.compressedSize, k32)));
    Le32(h, static_cast<uint32_t>(std::min(e.size, k32)));
    Le16(h, static_cast<uint16_t>(e.name.size()));
    Le16(h, static_cast<uint16_t>(zip64.size()));
    Le16(h, 0);  // comment
    Le16(h, 0);  // disk
    Le16(h, 0);  // internal attributes
    Le32(h, e.externalAttributes);
    Le32(h, static_cast<uint32_t>(std::min(e.offset, k32)));
    h += e.name;
    h += zip64;
    Put(h);
  }
  const uint64_t directorySize = written_ - directoryStart;
  const uint64_t count = entries_.size();
  std::string end;
  // When a limit is reached, the Zip64 end record comes first, then its locator. The record's size
  // field is 44, which counts the bytes after that field. The locator gives disk 0, the record's
  // offset, and one disk in total. The classic end record follows with its values capped at 0xFFFF
  // or k32.
  if (count >= 0xFFFF || directoryStart >= k32 || directorySize >= k32) {
    const uint64_t zip64End = written_;
    Le32(end, kZip64EndOfDirectory);
    Le64(end, 44);
    Le16(end, 45);
    Le16(end, 45);
    Le32(end, 0);
    Le32(end, 0);
    Le64(end, count);
    Le64(end, count);
    Le64(end, directorySize);
    Le64(end, directoryStart);
    Le32(end, kZip64Locator);
    Le32(end, 0);
    Le64(end, zip64End);
    Le32(end, 1);
  }
  Le32(end, kEndOfDirectory);
  Le16(end, 0);
  Le16(end, 0);
  Le16(end, static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  Le16(end, static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  Le32(end, static_cast<uint32_t>(std::min(directorySize, k32)));
  Le32(end, static_cast<uint32_t>(std::min(directoryStart, k32)));
  // Archive comment length: no comment.
  Le16(end, 0);
  Put(end);
}

}  // namespace lumarin
