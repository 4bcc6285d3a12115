// The help page "CNMARC说明": a hand-written introduction to the CNMARC
// record (the window keeps it as a resource) completed with a reference
// part generated from the field dictionary, so that every field the
// dictionary holds is described.
#pragma once

#include <string>
#include <string_view>

namespace lumarin {

// The mark in the introduction where the field reference goes.
inline constexpr std::string_view kFieldReferenceMark = "<!--field-reference-->";

// The field reference as HTML (UTF-8): the fields grouped by block (0-- to
// 9--, then the local tags), each with an anchor "f" + tag, its name, whether
// it may repeat, its indicator values and a table of its subfields.
std::string FieldReferenceHtml();

// The whole help document (UTF-8): `introduction` with its mark replaced by
// the field reference; the reference is appended before "</body>" (or at
// the end) when the mark is missing.
std::string CnmarcHelpHtml(std::string_view introduction);

}  // namespace lumarin
