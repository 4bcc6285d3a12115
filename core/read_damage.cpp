/*
 * Turns each damaged place the reader reports into the two GBK report texts, what was wrong and
 * how the reader went on, choosing the wording by kind and filling in the record number, lengths,
 * declared length and resume offset. ReadDamageLog keeps one list per file, sorted by offset. The
 * warning after a job totals a file's places and bytes.
 */
#include "core/read_damage.h"

#include <algorithm>

#include "core/text.h"

namespace lumarin {

namespace {

// Every number in the texts goes through ToDecimal.
std::string N(int64_t v) { return ToDecimal(v); }

// "第k条记录之后" or, before any record, "文件开头".
std::string After(int64_t recordNo) {
  // A recordNo of 0 means no record was handed on before the stretch, so the text places it at the
  // file start rather than after record 0.
  return recordNo > 0 ? Gbk("第") + N(recordNo) + Gbk("条记录之后") : Gbk("文件开头");
}

std::string GoesOnAt(const DamagePlace& p) {
  // A negative resumeAt (-1) means the reader stopped there; an offset such as 1234 names where
  // the next record was read from.
  return p.resumeAt >= 0 ? Gbk("从偏移") + N(p.resumeAt) + Gbk("处的记录接着读") : Gbk("读取到此结束");
}

}  // namespace

// The record kinds open with the record's number. kRecordRefused adds the defect's own text from
// RecordDefectText, or nothing when no defect is set.
std::string DamageWhat(const DamagePlace& p) {
  const std::string rec = Gbk("第") + N(p.recordNo) + Gbk("条记录");
  switch (p.kind) {
    case DamageKind::kDamagedFirstLeader:
      return Gbk("文件开头不是记录头标（前8个字节不是合法的头标，或文件短于一个头标）");
    case DamageKind::kGarbageSkipped:
      return After(p.recordNo) + Gbk("有") + N(p.length) + Gbk("字节不属于任何记录");
    case DamageKind::kRecordLongerThanDeclared:
      return rec + Gbk("比头标声明的长度（") + N(p.declaredLength) + Gbk("字节）长，后面还有") + N(p.length) +
             Gbk("字节");
    case DamageKind::kDeclaredLengthTooLong:
      return rec + Gbk("头标声明的长度（") + N(p.declaredLength) + Gbk("字节）过长，记录的最后") + N(p.length) +
             Gbk("字节是下一条记录的开头");
    case DamageKind::kCutShortByEndOfFile:
      return rec + Gbk("头标声明长") + N(p.declaredLength) + Gbk("字节，文件在记录中间结束，缺少") + N(p.length) +
             Gbk("字节");
    case DamageKind::kSwallowedRestOfFile:
      return rec + Gbk("头标声明的长度（") + N(p.declaredLength) + Gbk("字节）越过了文件末尾，把其后的记录一并吞下");
    case DamageKind::kUnreadableTail:
      return After(p.recordNo) + Gbk("到文件末尾的") + N(p.length) + Gbk("字节中找不到记录头标");
    case DamageKind::kRecordRefused:
      return rec + (p.defect ? RecordDefectText(*p.defect) : std::string());
  }
  // Reached only for a value outside the listed kinds, which gives an empty text.
  return {};
}

std::string DamageHow(const DamagePlace& p) {
  const std::string rec = Gbk("第") + N(p.recordNo) + Gbk("条记录");
  switch (p.kind) {
    case DamageKind::kDamagedFirstLeader:
      return Gbk("找不到第一条记录，整个文件（") + N(p.length) + Gbk("字节）没有读出任何记录");
    case DamageKind::kGarbageSkipped:
      return Gbk("跳过这") + N(p.length) + Gbk("字节，") + GoesOnAt(p);
    case DamageKind::kRecordLongerThanDeclared:
      return rec + Gbk("按声明的长度截短后交出，多出的") + N(p.length) + Gbk("字节跳过，") + GoesOnAt(p);
    case DamageKind::kDeclaredLengthTooLong:
      return rec + Gbk("按声明的长度交出；退回") + N(p.length) + Gbk("字节，") + GoesOnAt(p);
    case DamageKind::kCutShortByEndOfFile:
      return Gbk("缺少的") + N(p.length) + Gbk("字节以空格补足，作为") + rec + Gbk("交出，读取到此结束");
    case DamageKind::kSwallowedRestOfFile:
      return Gbk("文件其余部分作为") + rec + Gbk("交出（缺少的") + N(p.length) +
             Gbk("字节以空格补足），其中的记录没有单独读出，读取到此结束");
    case DamageKind::kUnreadableTail:
      return Gbk("跳过这") + N(p.length) + Gbk("字节，读取到此结束");
    case DamageKind::kRecordRefused:
      // A defect other than BaseAddress still lets the view show the fields before the failing
      // one. A BaseAddress defect, or no defect at all, gets the text saying no job can read the
      // record's fields.
      if (p.defect && p.defect->kind != RecordDefectKind::BaseAddress)
        return Gbk("查看ISO文件显示") + rec + Gbk("时出错（记入错误日志并询问是否继续处理），只显示这一项之前的字段");
      return Gbk("读取字段的各项作业读到") + rec +
             Gbk("时都会出错（记入错误日志并询问是否继续处理），这条记录的字段读不出");
  }
  return {};
}

// The search by name is linear, and a new file is appended, so files() keeps the order in which
// each file's first damage was met. lower_bound relies on places staying sorted by offset, which
// only this method maintains. A place whose offset is already present is dropped even when its
// kind or lengths differ. For example, a counting pass and a work pass that both report offset 500
// leave one entry.
void ReadDamageLog::Add(const std::string& fileName, const DamagePlace& place) {
  auto file = std::find_if(files_.begin(), files_.end(), [&](const FileDamage& f) { return f.fileName == fileName; });
  if (file == files_.end()) file = files_.insert(files_.end(), FileDamage{fileName, {}});
  auto& places = file->places;
  auto at = std::lower_bound(places.begin(), places.end(), place.offset,
                             [](const DamagePlace& p, int64_t offset) { return p.offset < offset; });
  if (at != places.end() && at->offset == place.offset) return;
  places.insert(at, place);
}

// Returns a copy; a file never passed to Add gives an empty list.
std::vector<DamagePlace> ReadDamageLog::PlacesOf(const std::string& fileName) const {
  for (const FileDamage& f : files_)
    if (f.fileName == fileName) return f.places;
  return {};
}

// The byte total sums length over every kind. Places of 12 and 300 bytes give "2 places, 312
// bytes". The file name is held in UTF-8 and converted for the GBK text.
std::string DamageNoticeText(const FileDamage& file) {
  int64_t bytes = 0;
  for (const DamagePlace& p : file.places) bytes += p.length;
  return Gbk("文件中有") + N(static_cast<int64_t>(file.places.size())) + Gbk("处损坏（涉及") + N(bytes) +
         Gbk("字节），读取时已跳过或补齐，结果中可能缺少记录或含有不完整的记录。\r\r文件：") +
         Utf8ToGbk(file.fileName) + Gbk("\r\r可在“检查MARC文件”中逐一查看每处损坏的位置。");
}

}  // namespace lumarin
