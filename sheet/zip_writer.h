// Writes a zip package into an OutputFile (core/line_file.h): entries of
// another zip copied as they are stored there (their compressed bytes, CRC
// and sizes unchanged, never inflated), and new entries deflated from text
// given in pieces. Sizes and offsets past 4 GiB get the Zip64 fields.
// Internal to sheet/: the in-place writer of .xlsx packages.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace lumarin {

class OutputFile;

// A new entry deflated from text given in pieces, kept compressed in memory
// until it is added to a package (a part compresses to a small part of its
// size), so that parts can be made before the package order asks for them.
class DeflatedPart {
 public:
  explicit DeflatedPart(std::string name);
  ~DeflatedPart();
  DeflatedPart(DeflatedPart&& other) noexcept;
  DeflatedPart(const DeflatedPart&) = delete;
  DeflatedPart& operator=(const DeflatedPart&) = delete;
  DeflatedPart& operator=(DeflatedPart&&) = delete;

  void Write(std::string_view text);
  // Ends the deflating. False when the part inflates to 4 GiB or more (the
  // caller refuses the workbook as too large).
  bool Finish();

  const std::string& name() const { return name_; }

 private:
  friend class ZipWriter;
  void Deflate(const char* data, size_t size, int flush);

  std::string name_;
  std::unique_ptr<z_stream> z_;  // zlib's state points back at it, so it never moves
  bool open_ = false;
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
  std::string compressed_;
};

class ZipWriter {
 public:
  explicit ZipWriter(OutputFile& out) : out_(out) {}

  // Copies entry `index` of `from` under its own name. False when the entry
  // cannot be read from `from`; what reached the output by then is left for
  // the caller to abandon with the whole file. Throws EWriteError when the
  // output cannot be written.
  bool CopyEntry(zip* from, uint64_t index);

  // Adds a finished part. Throws EWriteError.
  void Add(DeflatedPart& part);

  // Writes the central directory. Throws EWriteError.
  void Finish();

  struct Entry {
    std::string name;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t size = 0, compressedSize = 0, offset = 0;
    uint16_t dosTime = 0, dosDate = 0;
    uint8_t madeBy = 0;  // the host system of the external attributes
    uint32_t externalAttributes = 0;
    bool deflatedHere = false;  // made by DeflatedPart, not copied
  };
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  void WriteLocalHeader(const Entry& e);
  void Put(std::string_view bytes);

  OutputFile& out_;
  uint64_t written_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace lumarin
