// Field specs: the one rule for naming a field or a subfield of a record.
//
// A field spec element is a tag (3 bytes: the whole field) or a tag and a
// subfield code (4 bytes: that subfield), such as "200a" or "905". A field
// spec list is a comma-separated text of elements, such as the duplicate
// checks' "200a,010a,010d". The same rule serves every place that takes a
// spec: `TMarcRecord::GetValue`, the matching rule of the duplicate checks
// and the de-duplication, the copies field of the buyer import, and the
// pages that will name fields (batch modification, MARC to spreadsheet).
//
// Engines check what they are given with IsFieldSpecElement and
// IsValidFieldSpecList; the window's key filters use the two key rules at
// the end, so that what a field lets the user type and what the engine
// accepts are the same rule. All texts are bytes (GBK); a spec is ASCII.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumarin {

// A field spec list as the user typed it.
using FieldSpecList = std::string;

// True for a valid element: 3 or 4 bytes, bytes 1-3 each an ASCII digit or
// '-', byte 4 (if present) a lower-case letter 'a'-'z'. "200a", "905", "-01"
// are valid; "200A", "20a", "2000", "" are not.
bool IsFieldSpecElement(std::string_view element);

// The elements of a list, split at every comma. An empty list has no
// elements; "a,,b" has three (the middle one empty, and so invalid).
std::vector<std::string_view> SplitFieldSpecList(std::string_view list);

// The list as the pages show it back before checking it: blanks and control
// bytes trimmed from both ends, then one leading and one trailing comma
// removed if present (",200a,010a," becomes "200a,010a").
std::string NormalizeFieldSpecList(std::string_view text);

// True when every element of the list is valid. An empty list is valid
// (nothing can agree through it).
bool IsValidFieldSpecList(std::string_view list);

// Key rule of a field that takes a whole list (the duplicate checks' "只要
// 这些字段：" box): digits, lower-case letters and the comma. The list is
// checked as a whole when the job starts.
bool IsFieldSpecListKey(char32_t ch);

// Key rule of a field that takes one element (the buyer import's "指定复本字
// 段：" box), so that typing into the emptied field can only build an
// element: with text selected any key is taken (it replaces the selection);
// otherwise a digit or '-' while the field holds fewer than 3 characters, a
// lower-case letter when it holds exactly 3. `length` is the field's length
// in characters before the key. Editing keys (backspace, arrows) are not
// typed characters and are not asked about.
bool IsFieldSpecElementKey(int length, bool hasSelection, char32_t ch);

}  // namespace lumarin
