// MARC-8, the character set of older MARC 21 records (leader/09 blank),
// decoded through libyaz's converter: the program never decodes it itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumarin {

// Appends the UTF-8 text of a MARC-8 text (one field's data, or any part of
// a record) to *out. Every call starts in MARC-8's initial state (ASCII and
// the extended Latin set), as every field does; escape sequences switch sets
// within the text. Bytes that name no character of the set in force are
// left out of the text and counted in *undecodable (may be null): the
// extended Latin set's unassigned bytes, the bytes the converter refuses,
// and the replacement characters it writes. Returns true when nothing was
// left out.
bool Marc8ToUtf8(std::string_view marc8, std::string* out, int64_t* undecodable = nullptr);

// MARC-8 text of a UTF-8 text, through libyaz's converter (for text the
// program adds to a MARC-8 record). A character MARC-8 lacks is left out.
std::string Utf8ToMarc8(std::string_view utf8);

}  // namespace lumarin
