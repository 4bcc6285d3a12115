// "利用ISBN输出供应商MARC数据": the supplier's records of a purchased ISBN list.
#pragma once

#include <cstdint>
#include <string>

#include "core/job.h"

namespace lumarin {

struct Context;

struct SupplierExtractSettings {
  std::string supplierFile;  // "供应商的MARC文件路径："
  std::string isbnFile;      // "要采购的ISBN文件路径："
  // "输出：" 0 = "按MARC文件顺序" (default), 1 = "按ISBN文件顺序".
  int order = 0;
  std::string outputFile;  // "要输出的MARC文件："; appended to
  // "按ISBN号自动匹配" (off by default): list lines and 010 $a are compared by
  // their ISBN keys (core/isbn_key.h) instead of whole; a line or a record
  // without a key matches nothing.
  bool anyForm = false;
};

// "开  始". Checks the inputs in page order, then appends to the output file
// (created when missing, never emptied) each supplier record whose ISBN
// (RecordIsbn, core/record_fields.h: the first 010 $a) equals a whole list line, each followed by CR LF
// (a list and records of different encodings compare as text, ComparableText
// of core/record_encoding.h; the records appended keep their bytes):
//  - MARC order: every such record once, in supplier-file order;
//  - ISBN order: for each list line in order, the first record with that
//    key (a line listed twice gives its record twice).
// The result is that of reading the list once per supplier record (MARC
// order) or the supplier file once per list line (ISBN order), damaged
// records and the user's answers included; it is reached through an index
// of the list or of the supplier file. *written (may be null) receives the
// number of records appended. The closing box counts the records; when
// list lines that hold a blank (a key followed by a count) matched nothing,
// it also says how many there were and that a line must equal a 010a whole.
// With anyForm the blank lines are not counted (a key ignores what follows
// it); instead the box counts, for the list and the supplier records, the
// codes read with a corrected check character and those without a key.
JobOutcome RunSupplierExtract(Context& ctx, const SupplierExtractSettings& settings, int64_t* written = nullptr);

}  // namespace lumarin
