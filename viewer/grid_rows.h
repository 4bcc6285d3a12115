// A record as the record grid shows it: the leader row, then one row per
// directory entry ordered by tag, each with the field's name from the
// dictionary of the record's format (CNMARC or MARC 21, DetectRecordFormat),
// its tag, its indicators and its data in display form.
// The desktop grid and `lumarin-cli show` both take their rows from here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/text_encoding.h"

namespace lumarin {

struct GridRow {
  std::string remark;      // the field's name (LookupFieldName); empty for the leader and unknown tags
  std::string tag;         // empty for the leader
  std::string indicators;  // the bytes before the field's first 0x1F
  std::string data;        // display form ("■" for 0x1F), trailing bytes <= 0x20 removed; the leader itself
  // The encoding of tag, indicators and data: GBK as the record holds them,
  // or UTF-8 (a UTF-8 record as it stands, a MARC-8 record decoded). The
  // remark is always GBK.
  TextEncoding encoding = TextEncoding::Gbk;
};

// Fills *rows with the rows of a record text (cleared first; nothing for an
// empty text). The directory is read as the base address (leader positions
// 13-17, 0 when not a number) places it, without the reader's repairs: every
// 12 bytes of it are one entry. Fields sharing a tag keep their directory
// order; the leader (empty tag) comes first.
//
// `encoding` is the record's own (FileEncoding::Of): a UTF-8 record's text
// is kept as it is with the UTF-8 "■"; a MARC-8 record's fields are decoded
// one by one through libyaz (core/marc8.h), bytes it cannot decode left out.
//
// Throws EConvertError when an entry's length or start is not a number;
// *rows then holds the leader and the entries before it, in order.
void LoadGridRows(std::string_view record, std::vector<GridRow>* rows, TextEncoding encoding = TextEncoding::Gbk);

// A text converted from GBK (or checked as UTF-8: a byte outside a UTF-8
// character becomes U+FFFD) to UTF-8 for showing, with every control byte
// other than those the text had as "■" made visible as its control picture
// (U+2400 + byte, U+2421 for DEL), so that no byte of a field can break a
// line or a column of what is shown.
std::string VisibleUtf8(std::string_view text, TextEncoding encoding = TextEncoding::Gbk);

}  // namespace lumarin
