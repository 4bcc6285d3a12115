#include "core/marc_record.h"

#include <algorithm>

#include "core/errors.h"
#include "core/field_spec.h"
#include "core/text.h"

namespace lumarin {

namespace {

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// Copy(s, index, count) with 1-based index: an index below 1 counts from the
// first byte; past the end gives an empty text.
std::string_view CopyAt(std::string_view s, long long index, long long count) {
  if (count <= 0) return {};
  if (index < 1) index = 1;
  if (index > static_cast<long long>(s.size())) return {};
  size_t from = static_cast<size_t>(index - 1);
  return s.substr(from, static_cast<size_t>(std::min<long long>(count, s.size() - from)));
}

long long DecimalOrThrow(std::string_view text) {
  long long v = 0;
  if (!ParseDecimal(text, &v)) throw EConvertError(Gbk("“") + std::string(text) + Gbk("”不是有效的整数"));
  return v;
}

// Leader positions 13-17 as DirectoryWalker reads them.
std::string_view BaseAddressText(std::string_view record) { return CopyAt(record, 13, 5); }

// DirectoryWalker's base address: those bytes as a number; false when they
// are not one.
bool WalkerBaseAddress(std::string_view record, long long* base) { return ParseDecimal(BaseAddressText(record), base); }

// The record grid's base address: positions 13-17, blanks trimmed; 0 when
// they are not a number or the record is too short to hold them.
long long PlacedBaseAddress(std::string_view record) {
  long long base = 0;
  if (record.size() < 17 || !ParseDecimal(TrimBlanks(record.substr(12, 5)), &base)) return 0;
  return base;
}

// Bytes as they can be shown inside a message: printable ASCII as it is,
// anything else as \xnn.
std::string Visible(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c > 0x20 && c < 0x7F) {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

bool IsMarcLeader(std::string_view t) {
  if (t.size() < 8) return false;
  for (int i = 0; i < 5; ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  if (!IsLower(t[5])) return false;
  char type = t[6];
  bool typeOk =
      (type >= 'a' && type <= 'g') || (type >= 'i' && type <= 'm') || type == 'r' || type == 'u' || type == 'v';
  if (!typeOk) return false;
  char level = t[7];
  return level == 'a' || level == 'c' || level == 'm' || level == 's';
}

bool IsDirectoryEntry(std::string_view t) {
  if (t.size() < kDirectoryEntryLength) return false;
  for (size_t i = 3; i < kDirectoryEntryLength; ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

std::string ToDisplayForm(std::string_view raw) {
  return ReplaceAll(raw, std::string_view(&kSubfieldDelimiter, 1), kSubfieldMark);
}

std::string FromDisplayForm(std::string_view display) {
  return ReplaceAll(display, kSubfieldMark, std::string_view(&kSubfieldDelimiter, 1));
}

std::string GetSubfield(std::string_view code, std::string_view raw) {
  std::string key(1, kSubfieldDelimiter);
  key.append(code);
  size_t hit = raw.find(key);
  if (hit == std::string_view::npos) return {};
  size_t from = hit + key.size();
  size_t end = raw.size();
  for (size_t i = from; i < raw.size(); ++i) {
    if (raw[i] == kSubfieldDelimiter || raw[i] == kFieldTerminator) {
      end = i;
      break;
    }
  }
  return std::string(raw.substr(from, end - from));
}

void MarcFieldTable::Sort() {
  std::stable_sort(rows.begin(), rows.end(), [](const MarcFieldRow& a, const MarcFieldRow& b) {
    if (a.Code != b.Code) return a.Code < b.Code;
    return a.SeqNo < b.SeqNo;
  });
}

DirectoryWalker::DirectoryWalker(std::string_view record) : record_(record) {
  long long d = 0;
  if (!WalkerBaseAddress(record, &d))
    throw EConvertError(Gbk("“") + std::string(BaseAddressText(record)) + Gbk("”不是有效的整数"));
  d += 1;
  size_t term = record.find(kFieldTerminator);
  long long t = term == std::string_view::npos ? 0 : static_cast<long long>(term) + 1;
  long long a = t + 1;
  // A base address beyond the first terminator is believed only when an
  // entry stands right before the terminator it implies.
  if (a < d && !IsDirectoryEntry(CopyAt(record, d - 13, 12))) d = a;
  // A base address before the first terminator gives way to the terminator
  // when an entry stands right before it.
  if (a > d && IsDirectoryEntry(CopyAt(record, t - 12, 12))) d = a;
  dataPos_ = d;
  long long dirLength = d - 24;
  long long n = dirLength / 12, k = dirLength % 12;
  // Entries are aligned so that they end just before the byte at d - 1.
  entryPos_ = (k == 2) ? 25 : 23 + k;
  remaining_ = n > 0 ? n : 0;
}

bool DirectoryWalker::Next(MarcDirectoryEntry* entry) {
  if (remaining_ <= 0) return false;
  std::string_view raw = TrimControls(CopyAt(record_, entryPos_, 12));
  entryPos_ += 12;
  --remaining_;
  if (!IsDirectoryEntry(raw)) {
    remaining_ = 0;
    return false;
  }
  long long length = DecimalOrThrow(raw.substr(3, 4));
  long long start = DecimalOrThrow(raw.substr(7, 5));
  entry->tag = raw.substr(0, 3);
  entry->fieldText = CopyAt(record_, dataPos_ + start, length);
  return true;
}

PlacedDirectory::PlacedDirectory(std::string_view record) : record_(record), base_(PlacedBaseAddress(record)) {
  entries_ = std::max(0LL, base_ - 23) / static_cast<long long>(kDirectoryEntryLength);
}

bool PlacedDirectory::Next(PlacedEntry* entry) {
  if (next_ > entries_) return false;
  const int64_t k = next_++;
  // Entry k starts at offset 12 + 12k: the first right after the leader.
  const size_t at = static_cast<size_t>(12 + 12 * k);
  std::string_view raw = at < record_.size() ? record_.substr(at, kDirectoryEntryLength) : std::string_view();
  raw = TrimControls(raw);
  *entry = PlacedEntry{};
  entry->entryNo = k;
  entry->tag = raw.substr(0, std::min<size_t>(3, raw.size()));
  const std::string_view lengthText = raw.size() > 3 ? raw.substr(3, 4) : std::string_view();
  const std::string_view startText = raw.size() > 7 ? raw.substr(7, 5) : std::string_view();
  long long length = 0, start = 0;
  if (!ParseDecimal(lengthText, &length)) {
    entry->defect = RecordDefect{RecordDefectKind::EntryLength, k, std::string(lengthText)};
  } else if (!ParseDecimal(startText, &start)) {
    entry->defect = RecordDefect{RecordDefectKind::EntryStart, k, std::string(startText)};
  } else {
    const long long from = std::max(0LL, base_ + start);
    if (length > 0 && from < static_cast<long long>(record_.size()))
      entry->fieldText = record_.substr(static_cast<size_t>(from), static_cast<size_t>(length));
  }
  return true;
}

std::optional<RecordDefect> FindRecordDefect(std::string_view record) {
  if (record.empty()) return std::nullopt;
  long long base = 0;
  if (!WalkerBaseAddress(record, &base))
    return RecordDefect{RecordDefectKind::BaseAddress, 0, std::string(BaseAddressText(record))};
  PlacedDirectory directory(record);
  PlacedEntry entry;
  while (directory.Next(&entry))
    if (entry.defect) return entry.defect;
  return std::nullopt;
}

std::string RecordDefectText(const RecordDefect& d) {
  const std::string quoted = Gbk("“") + Visible(d.bytes) + Gbk("”不是数字");
  switch (d.kind) {
    case RecordDefectKind::BaseAddress:
      return Gbk("头标中的数据基地址（第13-17字节）") + quoted;
    case RecordDefectKind::EntryLength:
      return Gbk("目次第") + ToDecimal(d.entryNo) + Gbk("项的字段长度") + quoted;
    case RecordDefectKind::EntryStart:
      return Gbk("目次第") + ToDecimal(d.entryNo) + Gbk("项的起始位置") + quoted;
  }
  return {};
}

std::string_view FieldDataOf(std::string_view fieldText, std::string_view* indicators) {
  size_t p = fieldText.find(kSubfieldDelimiter);
  std::string_view data = fieldText;
  std::string_view ind;
  if (p != std::string_view::npos && p > 0) {
    ind = fieldText.substr(0, p);
    data = fieldText.substr(p);
  }
  size_t e = data.size();
  while (e > 0 && static_cast<unsigned char>(data[e - 1]) <= 0x20) --e;
  if (indicators) *indicators = ind;
  return data.substr(0, e);
}

MarcFieldTable ParseMarcRecord(std::string_view record, FieldDataForm form) {
  MarcFieldTable table;
  if (record.empty()) return table;
  table.rows.push_back(MarcFieldRow{"", "", std::string(record.substr(0, kLeaderLength)), 0});
  DirectoryWalker walker(record);
  MarcDirectoryEntry entry;
  int seq = 0;
  while (walker.Next(&entry)) {
    std::string_view ind;
    std::string_view data = FieldDataOf(entry.fieldText, &ind);
    table.rows.push_back(MarcFieldRow{std::string(entry.tag), std::string(ind.substr(0, 2)),
                                      form == FieldDataForm::Raw ? std::string(data) : ToDisplayForm(data), ++seq});
  }
  table.Sort();
  return table;
}

TMarcRecord::TMarcRecord(std::string text) : text_(std::move(text)) {
  if (!text_.empty()) DirectoryWalker check(text_);  // raises for a base address that is no number
}

std::string TMarcRecord::GetValue(std::string_view spec) const {
  if (text_.empty() || !lumarin::IsFieldSpecElement(spec)) return {};
  // The first row with the tag in "Code;SeqNo" order is the first accepted
  // entry with that tag in directory order, so the directory is walked
  // directly instead of building the table.
  DirectoryWalker walker(text_);
  MarcDirectoryEntry entry;
  std::string_view tag = spec.substr(0, 3);
  while (walker.Next(&entry)) {
    if (entry.tag != tag) continue;
    // Display form and back: only a literal "■" in the data changes (to 0x1F).
    std::string raw = FromDisplayForm(FieldDataOf(entry.fieldText, nullptr));
    return spec.size() == 3 ? raw : GetSubfield(spec.substr(3, 1), raw);
  }
  return {};
}

const MarcFieldTable& TMarcRecord::Table() const {
  if (!tableBuilt_) {
    table_ = ParseMarcRecord(text_);
    tableBuilt_ = true;
  }
  return table_;
}

}  // namespace lumarin
