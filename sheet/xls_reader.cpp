/*
 * Reads a BIFF5 or BIFF8 workbook stream, taken out of its compound file, into a MemoryWorkbook of
 * GBK cell text. RecordReader splits the stream into records with their CONTINUE records joined,
 * and Fields reads checked values from one record, throwing Bad when a record is short. XlsReader
 * first walks the global records up to EOF to gather the code page, date system, number formats,
 * XF formats, sheet list and shared strings. It then seeks to each sheet's offset and turns that
 * sheet's cell records into cells, counting them first when the sheet could pass the cell limit.
 */
#include "sheet/xls_reader.h"

#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/text.h"
#include "sheet/cell_text.h"
#include "sheet/compound_file.h"
#include "sheet/workbook_errors.h"

namespace lumarin {

namespace {

// Record types.
enum : uint16_t {
  kFormula = 0x0006,
  kEof = 0x000A,
  kDateMode = 0x0022,
  kFilePass = 0x002F,
  kContinue = 0x003C,
  kWindow1 = 0x003D,
  kCodePage = 0x0042,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kMulBlank = 0x00BE,
  kRString = 0x00D6,
  kXf = 0x00E0,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kBlank = 0x0201,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kRk = 0x027E,
  kFormat = 0x041E,
  kBof = 0x0809,
};

struct Record {
  uint16_t type = 0;
  std::string data;
  std::vector<size_t> continues;  // where each CONTINUE's data starts in `data`
};

// The records of the workbook stream, CONTINUE records joined to the record
// they continue.
class RecordReader {
 public:
  // Holds a reference to the stream, which must outlive the reader. Seek moves to any byte offset,
  // such as a sheet's BOUNDSHEET offset.
  explicit RecordReader(const std::string& s) : s_(s) {}
  void Seek(size_t at) { pos_ = at; }
  // Returns false at the stream's end, or where a header or its data would run past the end, so a
  // truncated last record ends the reading instead of being read short.
  bool Next(Record& r) {
    if (!Header(r.type, len_)) return false;
    r.data.assign(s_, pos_, len_);
    pos_ += len_;
    r.continues.clear();
    uint16_t type, len;
    // A CONTINUE is joined only to a record that is not itself a CONTINUE, and each joined part's
    // start is noted for the string readers. Example: a 100-byte SST followed by a 30-byte
    // CONTINUE gives 130 bytes of data with continues = {100}.
    while (r.type != kContinue && Peek(type, len) && type == kContinue) {
      Header(type, len_);
      r.continues.push_back(r.data.size());
      r.data.append(s_, pos_, len_);
      pos_ += len_;
    }
    return true;
  }

 private:
  bool Peek(uint16_t& type, uint16_t& len) const {
    if (pos_ + 4 > s_.size()) return false;
    std::memcpy(&type, s_.data() + pos_, 2);
    std::memcpy(&len, s_.data() + pos_ + 2, 2);
    // len is 16 bits, so the data of one record is at most 65,535 bytes.
    return pos_ + 4 + len <= s_.size();
  }
  bool Header(uint16_t& type, uint16_t& len) {
    if (!Peek(type, len)) return false;
    pos_ += 4;
    return true;
  }
  const std::string& s_;
  size_t pos_ = 0;
  uint16_t len_ = 0;
};

struct Bad {};  // a record that does not hold what it says; the reader turns it into Damaged

// Reads fields of one record; every read is checked.
class Fields {
 public:
  explicit Fields(const Record& r) : r_(r) {}
  size_t pos() const { return pos_; }
  void Skip(size_t n) {
    if (n > r_.data.size() - pos_) throw Bad{};
    pos_ += n;
  }
  uint8_t U8() { return static_cast<uint8_t>(Take(1)[0]); }
  uint16_t U16() {
    uint16_t v;
    std::memcpy(&v, Take(2), 2);
    return v;
  }
  uint32_t U32() {
    uint32_t v;
    std::memcpy(&v, Take(4), 4);
    return v;
  }
  double F64() {
    double v;
    std::memcpy(&v, Take(8), 8);
    return v;
  }
  std::string Bytes(size_t n) { return std::string(Take(n), n); }
  bool AtContinue() const {
    for (size_t c : r_.continues)
      if (c == pos_) return true;
    return false;
  }
  // The bytes up to the next CONTINUE boundary (or the end).
  size_t ToBoundary() const {
    size_t end = r_.data.size();
    for (size_t c : r_.continues)
      if (c > pos_ && c < end) end = c;
    return end - pos_;
  }
  size_t Left() const { return r_.data.size() - pos_; }

 private:
  const char* Take(size_t n) {
    if (n > r_.data.size() - pos_) throw Bad{};
    const char* p = r_.data.data() + pos_;
    pos_ += n;
    return p;
  }
  const Record& r_;
  size_t pos_ = 0;
};

// `count` characters of a BIFF8 string, one or two bytes each as the flags
// say; at a CONTINUE boundary the character data goes on with a fresh
// flags byte. UTF-8 out.
std::string Characters(Fields& f, size_t count, bool wide) {
  // UTF-16 units are collected first and converted afterwards, so a surrogate pair split across a
  // CONTINUE boundary still joins.
  std::u16string units;
  while (units.size() < count) {
    // Each CONTINUE part inside the string starts with its own flags byte, and that byte's lowest
    // bit says whether the characters after it are two bytes wide.
    if (f.AtContinue()) wide = (f.U8() & 1) != 0;
    size_t avail = f.ToBoundary() / (wide ? 2 : 1);
    // When no whole character fits before the boundary, for example one byte left while characters
    // are wide, the record is malformed.
    if (avail == 0) throw Bad{};
    size_t n = std::min(avail, count - units.size());
    std::string raw = f.Bytes(n * (wide ? 2 : 1));
    for (size_t i = 0; i < n; ++i)
      units.push_back(
          wide ? static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) | static_cast<uint8_t>(raw[2 * i + 1]) << 8)
               : static_cast<char16_t>(static_cast<uint8_t>(raw[i])));
  }
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    // A high surrogate followed by a low one joins into one code point: D83D then DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any lone surrogate becomes U+FFFD.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    AppendUtf8(u, out);
  }
  return out;
}

// A BIFF8 string: count (8 or 16 bits), flags, optional rich-text and
// phonetic sizes, characters, then the runs and phonetic data (skipped).
std::string Biff8String(Fields& f, bool shortCount) {
  size_t count = shortCount ? f.U8() : f.U16();
  uint8_t flags = f.U8();
  // Flag 0x08 brings a count of four-byte runs and flag 0x04 a byte size of phonetic data; both
  // blocks come after the characters.
  size_t runs = (flags & 0x08) ? f.U16() : 0;
  size_t ext = (flags & 0x04) ? f.U32() : 0;
  std::string text = Characters(f, count, (flags & 1) != 0);
  // Both skips are clipped to what the record still holds, so run or phonetic data missing at the
  // record's end is not treated as damage.
  f.Skip(std::min(runs * 4, f.Left()));
  f.Skip(std::min(ext, f.Left()));
  return text;
}

// Turns BIFF5 byte strings into GBK by the workbook's code page. An iconv converter is opened only
// on the first non-ASCII string under another code page, and it is closed on destruction.
class CodePage {
 public:
  ~CodePage() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  void Set(uint16_t cp) { cp_ = cp; }
  // BIFF5 byte text to GBK: GBK text is taken as it is, other code pages go
  // through UTF-8 like all the rest.
  std::string ToGbk(const std::string& bytes) {
    if (cp_ == 936) return bytes;
    if (cp_ == 1200) return Utf8ToGbk(bytes);
    bool ascii = true;
    for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Pure ASCII text has the same bytes in GBK, so it needs no converter.
    if (ascii) return bytes;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) Open();
    // Four output bytes per input byte leave room for the three-byte replacement character on
    // every input byte.
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size(), outLeft = out.size();
    char* o = out.data();
    // A call with null input resets the converter's state left over from the previous string.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // On a byte it cannot convert, the loop writes the replacement character's UTF-8 bytes and
    // skips that byte. Conversion stops once fewer than three output bytes remain.
    while (inLeft > 0 && iconv(cd_, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
      if (outLeft < 3) break;
      std::memcpy(o, "\xEF\xBF\xBD", 3);  // U+FFFD for a byte the code page does not have
      o += 3;
      outLeft -= 3;
      ++in;
      --inLeft;
    }
    out.resize(out.size() - outLeft);
    return Utf8ToGbk(out);
  }

 private:
  void Open() {
    // 0x8000 and 10000 map to MACINTOSH, 0x8001 to CP1252, and any other value to CP followed by
    // its number. If that converter cannot be opened, CP1252 is used instead.
    std::string name = cp_ == 0x8000 || cp_ == 10000 ? "MACINTOSH" : "CP" + std::to_string(cp_ == 0x8001 ? 1252 : cp_);
    cd_ = iconv_open("UTF-8", name.c_str());
    if (cd_ == reinterpret_cast<iconv_t>(-1)) cd_ = iconv_open("UTF-8", "CP1252");
  }
  // Stays 1252 until a CODEPAGE record sets it.
  uint16_t cp_ = 1252;
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

double RkValue(uint32_t rk) {
  double v;
  // With bit 1 set, the upper 30 bits are a signed integer; with it clear, they are the top of a
  // double's high word and the low word is zero. Bit 0 then divides the value by 100. Example: rk
  // = 407 has both bits set, and 407 >> 2 = 101 gives 1.01.
  if (rk & 2) {
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFC) << 32;
    std::memcpy(&v, &bits, 8);
  }
  return (rk & 1) ? v / 100 : v;
}

// Days from the 1900 date system's epoch to the 1904 system's: a date is
// kept as its serial in the 1900 system whatever the workbook uses.
constexpr double kDays1904To1900 = 1462;

// One BOUNDSHEET entry: where the sheet's BOF starts in the stream, its type byte (only type 0 has
// its cells read) and its name.
struct SheetInfo {
  uint32_t offset;
  uint8_t type;
  std::string name;  // GBK
};

class XlsReader {
 public:
  XlsReader(const std::string& stream, const std::string& path, const WorkbookLimits& limits,
            const WorkbookProgress& progress)
      : stream_(stream), path_(path), limits_(limits), progress_(progress) {}

  std::unique_ptr<MemoryWorkbook> Read() {
    RecordReader in(stream_);
    Record r;
    // The first record must be a BOF whose first two bytes give the version. 0x0600 reads as BIFF8
    // and 0x0500 as BIFF5 with byte strings; anything else is refused as an older version.
    if (!in.Next(r) || r.type != kBof || r.data.size() < 2)
      throw Fail(WorkbookFailure::NotAWorkbook, Gbk("不支持的旧版本EXCEL文件"));
    uint16_t version = static_cast<uint16_t>(static_cast<uint8_t>(r.data[0]) | static_cast<uint8_t>(r.data[1]) << 8);
    biff8_ = version == 0x0600;
    if (!biff8_ && version != 0x0500) throw Fail(WorkbookFailure::NotAWorkbook, Gbk("不支持的旧版本EXCEL文件"));
    Globals(in);
    auto book = std::make_unique<MemoryWorkbook>();
    // Starting from no sheets makes the book's sheets exactly the BOUNDSHEET entries in their
    // order, so WINDOW1's active tab index points at the right sheet.
    book->RemoveAllSheets();
    for (const SheetInfo& s : sheets_) {
      if (book->SheetCount() >= limits_.maxSheets)
        throw Fail(WorkbookFailure::TooLarge, Gbk("工作表超过") + ToDecimal(limits_.maxSheets) + Gbk("张"));
      int index = book->AddSheet(s.name);
      // Sheets of any other type are kept as empty sheets, so the indices still line up with the
      // tab index.
      if (s.type == 0) Cells(in, s.offset, *book, index);
    }
    if (book->SheetCount() == 0) throw Fail(WorkbookFailure::Damaged, Gbk("工作簿里没有工作表"));
    book->SetActiveSheet(activeTab_);
    return book;
  }

  EWorkbookError Fail(WorkbookFailure reason, const std::string& detail = {}) const {
    return WorkbookErrorFor(reason, path_, detail);
  }

 private:
  void Globals(RecordReader& in) {
    Record r;
    // Reads up to the globals' EOF. A Bad from any record here is not caught in this class;
    // ReadXls turns it into Damaged.
    while (in.Next(r) && r.type != kEof) {
      Fields f(r);
      switch (r.type) {
        case kFilePass:
          throw Fail(WorkbookFailure::Locked, Gbk("工作簿设有密码"));
        case kCodePage:
          codePage_.Set(f.U16());
          break;
        case kDateMode:
          date1904_ = f.U16() == 1;
          break;
        case kWindow1:
          // The active tab index comes after ten bytes that the reader does not use.
          f.Skip(10);
          activeTab_ = f.U16();
          break;
        case kFormat: {
          uint16_t id = f.U16();
          // BIFF5 format codes are byte strings with an 8-bit length. They go through GBK into
          // UTF-8, so every stored code is UTF-8.
          std::string code = biff8_ ? Biff8String(f, false) : GbkToUtf8(codePage_.ToGbk(f.Bytes(f.U8())));
          formats_.emplace_back(id, code);
          break;
        }
        case kXf:
          f.Skip(2);
          // The order of the XF records is their index: a cell's xf value indexes this list to
          // find its number format id.
          xfFormat_.push_back(f.U16());
          break;
        case kBoundSheet: {
          uint32_t offset = f.U32();
          f.U8();
          uint8_t type = f.U8();
          std::string name = biff8_ ? Utf8ToGbk(Biff8String(f, true)) : codePage_.ToGbk(f.Bytes(f.U8()));
          sheets_.push_back({offset, type, name});
          break;
        }
        case kSst:
          SharedStrings(r);
          break;
        default:
          break;
      }
    }
  }

  void SharedStrings(const Record& r) {
    Fields f(r);
    f.Skip(8);  // the counts it states are not used
    // Strings are read only while the record and its CONTINUE parts still hold bytes, so storage
    // grows with what the file contains rather than with the count it states.
    while (f.Left() > 0) {
      if (static_cast<int64_t>(strings_.size()) >= limits_.maxSharedStrings)
        throw Fail(WorkbookFailure::TooLarge,
                   Gbk("共享字符串表超过") + ToDecimal(limits_.maxSharedStrings) + Gbk("条"));
      strings_.push_back(CellTextFromUtf8(Biff8String(f, false)));
    }
  }

  // The cell format's number format: its code (UTF-8, empty for General)
  // and whether it shows a date or a time.
  std::string NumberFormatOf(uint16_t xf, bool* date) const {
    *date = false;
    // An xf beyond the XF records that were read counts as General.
    if (xf >= xfFormat_.size()) return {};
    uint16_t id = xfFormat_[xf];
    // Custom formats are searched first, and the first one with the id wins. An id with no FORMAT
    // record falls through to the built-in date table, then the built-in number table.
    for (const auto& [fid, code] : formats_)
      if (fid == id) {
        *date = IsDateFormat(code);
        return code;
      }
    std::string code = BuiltInDateFormat(id);
    *date = !code.empty();
    return *date ? code : BuiltInNumberFormat(id);
  }

  void PutNumber(MemoryWorkbook& book, int sheet, uint32_t row, uint32_t col, double v, uint16_t xf) {
    bool date = false;
    const std::string format = NumberFormatOf(xf, &date);
    // A date keeps its text in the workbook's own date system, but its number in the 1900 system:
    // a 1904 serial of 0 is stored as 1462.
    if (date)
      PutValue(book, sheet, row, col, Utf8ToGbk(DateText(v, format, date1904_)), CellKind::Date,
               date1904_ ? v + kDays1904To1900 : v, format);
    else
      PutValue(book, sheet, row, col, PlainNumberText(v), CellKind::Number, v, format);
  }

  void PutBool(MemoryWorkbook& book, int sheet, uint32_t row, uint32_t col, bool value) {
    PutValue(book, sheet, row, col, value ? "TRUE" : "FALSE", CellKind::Bool, value ? 1 : 0, {});
  }

  std::string CellString(Fields& f) {
    return biff8_ ? CellTextFromUtf8(Biff8String(f, false)) : codePage_.ToGbk(f.Bytes(f.U16()));
  }

  void Put(MemoryWorkbook& book, int sheet, uint32_t row, uint32_t col, std::string text) {
    PutValue(book, sheet, row, col, std::move(text), CellKind::Text, 0, {});
  }

  void PutValue(MemoryWorkbook& book, int sheet, uint32_t row, uint32_t col, std::string text, CellKind kind,
                double number, const std::string& format) {
    // Text bytes are added before the check, so the cell that passes the text limit is refused.
    // The cell count is checked before this cell is added.
    textBytes_ += static_cast<int64_t>(text.size());
    if (book.CellCount() >= limits_.maxCells || textBytes_ > limits_.maxTextBytes) throw TooManyCells();
    // Rows and columns in the records start at 0; the book's start at 1.
    if (kind == CellKind::Text)
      book.SetCell(sheet, int64_t{row} + 1, int64_t{col} + 1, std::move(text));
    else
      book.SetValueCell(sheet, int64_t{row} + 1, int64_t{col} + 1, std::move(text), kind, number, format);
    // Progress is reported on the first cell of a new row whose index is a multiple of 1024, such
    // as rows 0, 1024 and 2048.
    if (progress_ && row != lastRow_ && row % 1024 == 0) progress_(row, 0);
    lastRow_ = row;
  }

  EWorkbookError TooManyCells() const {
    return Fail(WorkbookFailure::TooLarge, Gbk("单元格超过") + ToDecimal(limits_.maxCells) + Gbk("个或文字过多"));
  }

  // The cells a sheet's records hold, counted without keeping any; the
  // workbook is refused as soon as they pass `budget`.
  void CountCells(RecordReader& in, uint32_t offset, int64_t budget) {
    in.Seek(offset);
    Record r;
    int64_t cells = 0;
    if (!in.Next(r) || r.type != kBof) return;  // the reading says what is wrong
    while (in.Next(r) && r.type != kEof) {
      switch (r.type) {
        case kBof:
          // Embedded substreams are passed over, and their cells are not counted.
          SkipSubstream(in);
          break;
        case kLabelSst:
        case kLabel:
        case kRString:
        case kNumber:
        case kRk:
        case kBlank:
        case kBoolErr:
        case kFormula:
          ++cells;
          break;
        case kMulRk:
          // A MULRK holds row, first column and last column (six bytes) plus six bytes per cell; a
          // MULBLANK takes two bytes per cell. Example: a 26-byte MULBLANK counts (26 - 6) / 2 =
          // 10 cells.
          cells += r.data.size() >= 6 ? static_cast<int64_t>(r.data.size() - 6) / 6 : 0;
          break;
        case kMulBlank:
          cells += r.data.size() >= 6 ? static_cast<int64_t>(r.data.size() - 6) / 2 : 0;
          break;
        default:
          break;
      }
      if (cells > budget) throw TooManyCells();
    }
  }

  void Cells(RecordReader& in, uint32_t offset, MemoryWorkbook& book, int sheet) {
    if (offset >= stream_.size()) throw Fail(WorkbookFailure::Damaged, Gbk("工作表位置超出文件"));
    // A record can hold a cell in two bytes (a run of blanks): a sheet that
    // could hold more cells than the workbook may still take is counted
    // first, so that it is refused before its cells are built.
    const int64_t budget = limits_.maxCells - book.CellCount();
    // Example: with a budget of 20,000,000 cells, 50,000,000 bytes left after the sheet's offset
    // could hold 25,000,000 two-byte cells, so the sheet is counted first.
    if (static_cast<int64_t>(stream_.size() - offset) / 2 > budget) CountCells(in, offset, budget);
    in.Seek(offset);
    Record r;
    if (!in.Next(r) || r.type != kBof) throw Fail(WorkbookFailure::Damaged, Gbk("工作表的开头不对"));
    bool stringPending = false;
    uint16_t pendingRow = 0, pendingCol = 0;
    while (in.Next(r) && r.type != kEof) {
      if (r.type == kBof) {
        SkipSubstream(in);  // an embedded chart
        continue;
      }
      try {
        Fields f(r);
        // A STRING record is used only while a formula has marked its result as a string still to
        // come; its text goes to that formula's cell.
        if (r.type == kString && stringPending) {
          Put(book, sheet, pendingRow, pendingCol, CellString(f));
          stringPending = false;
          continue;
        }
        Cell(f, r.type, book, sheet, stringPending, pendingRow, pendingCol);
      } catch (const Bad&) {
        throw Fail(WorkbookFailure::Damaged, Gbk("记录不完整"));
      }
    }
  }

  void SkipSubstream(RecordReader& in) {
    Record r;
    // Depth starts at 1 for the BOF already read, and nested BOFs raise it. Reading stops after
    // the matching EOF or at the stream's end.
    for (int depth = 1; depth > 0 && in.Next(r);) {
      if (r.type == kBof) ++depth;
      if (r.type == kEof) --depth;
    }
  }

  void Cell(Fields& f, uint16_t type, MemoryWorkbook& book, int sheet, bool& stringPending, uint16_t& pendingRow,
            uint16_t& pendingCol) {
    switch (type) {
      case kLabelSst: {
        uint16_t row = f.U16(), col = f.U16();
        f.U16();
        uint32_t index = f.U32();
        // An index past the shared strings that were read is thrown as Damaged directly, with its
        // own message, instead of as Bad.
        if (index >= strings_.size()) throw Fail(WorkbookFailure::Damaged, Gbk("单元格指向不存在的共享字符串"));
        Put(book, sheet, row, col, strings_[index]);
        break;
      }
      case kLabel:
      case kRString: {
        uint16_t row = f.U16(), col = f.U16();
        f.U16();
        Put(book, sheet, row, col, CellString(f));
        break;
      }
      case kNumber: {
        uint16_t row = f.U16(), col = f.U16(), xf = f.U16();
        PutNumber(book, sheet, row, col, f.F64(), xf);
        break;
      }
      case kRk: {
        uint16_t row = f.U16(), col = f.U16(), xf = f.U16();
        PutNumber(book, sheet, row, col, RkValue(f.U32()), xf);
        break;
      }
      case kMulRk: {
        uint16_t row = f.U16(), col = f.U16();
        // Each entry is an xf and an RK (six bytes), and a two-byte last column closes the record,
        // so eight bytes left mean one more entry. Example: a 24-byte record leaves 20, 14 and 8
        // bytes, which gives three cells.
        for (; f.Left() >= 8; ++col) {
          uint16_t xf = f.U16();
          PutNumber(book, sheet, row, col, RkValue(f.U32()), xf);
        }
        break;
      }
      case kBlank: {
        uint16_t row = f.U16(), col = f.U16();
        Put(book, sheet, row, col, {});
        break;
      }
      case kMulBlank: {
        uint16_t row = f.U16(), col = f.U16();
        // Each entry's two-byte xf is consumed after the cell is put. The trailing last column is
        // why four bytes must remain.
        for (; f.Left() >= 4; ++col, f.U16()) Put(book, sheet, row, col, {});
        break;
      }
      case kBoolErr: {
        uint16_t row = f.U16(), col = f.U16();
        f.U16();
        uint8_t value = f.U8(), isError = f.U8();
        if (isError)
          Put(book, sheet, row, col, {});
        else
          PutBool(book, sheet, row, col, value != 0);
        break;
      }
      case kFormula:
        Formula(f, book, sheet, stringPending, pendingRow, pendingCol);
        break;
      default:
        break;
    }
  }

  // A formula's last result: a number, or a marker for a string (in the
  // STRING record that follows), a boolean, an error or an empty text.
  void Formula(Fields& f, MemoryWorkbook& book, int sheet, bool& stringPending, uint16_t& pendingRow,
               uint16_t& pendingCol) {
    uint16_t row = f.U16(), col = f.U16(), xf = f.U16();
    std::string result = f.Bytes(8);
    // Result bytes 6 and 7 both 0xFF mark a result that is not a number; any other pattern means
    // the eight bytes are the double itself.
    if (static_cast<uint8_t>(result[6]) != 0xFF || static_cast<uint8_t>(result[7]) != 0xFF) {
      double v;
      std::memcpy(&v, result.data(), 8);
      PutNumber(book, sheet, row, col, v, xf);
      return;
    }
    // With that marker, byte 0 gives the kind: 0 is a string held by the following STRING record,
    // 1 is a boolean in byte 2, and anything else becomes an empty cell.
    switch (result[0]) {
      case 0:
        stringPending = true, pendingRow = row, pendingCol = col;
        break;
      case 1:
        PutBool(book, sheet, row, col, result[2] != 0);
        break;
      default:
        Put(book, sheet, row, col, {});
        break;
    }
  }

  const std::string& stream_;
  const std::string& path_;
  const WorkbookLimits& limits_;
  const WorkbookProgress& progress_;
  bool biff8_ = true, date1904_ = false;
  int activeTab_ = 0;
  CodePage codePage_;
  std::vector<std::pair<uint16_t, std::string>> formats_;  // id -> format code (UTF-8)
  // The format id of each XF record, in record order.
  std::vector<uint16_t> xfFormat_;
  std::vector<std::string> strings_;
  std::vector<SheetInfo> sheets_;
  int64_t textBytes_ = 0;
  // Starts at UINT32_MAX so that the first row, even row 0, counts as new.
  uint32_t lastRow_ = UINT32_MAX;
};

}  // namespace

std::unique_ptr<MemoryWorkbook> ReadXls(const std::string& bytes, const std::string& path, const WorkbookLimits& limits,
                                        const WorkbookProgress& progress) {
  std::string stream;
  // The workbook stream is looked up under either name, and each compound-file failure maps to its
  // own error.
  switch (ReadCompoundStream(bytes, {"Workbook", "Book"}, &stream)) {
    case CompoundResult::Found:
      break;
    case CompoundResult::NotCompound:
      throw WorkbookErrorFor(WorkbookFailure::NotAWorkbook, path);
    case CompoundResult::NoSuchStream:
      throw WorkbookErrorFor(WorkbookFailure::NotAWorkbook, path, Gbk("这是别的Office文档，里面没有工作簿"));
    case CompoundResult::Damaged:
      throw WorkbookErrorFor(WorkbookFailure::Damaged, path, Gbk("复合文件的结构不完整"));
  }
  XlsReader reader(stream, path, limits, progress);
  try {
    return reader.Read();
  } catch (const Bad&) {
    throw reader.Fail(WorkbookFailure::Damaged, Gbk("记录不完整"));
  }
}

}  // namespace lumarin
