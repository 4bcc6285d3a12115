// Accession numbers (subfield 905 $b): a single number such as L0001, or a
// range written as the start number, a hyphen and a tail that repeats the
// end number from one character before the first position where start and
// end differ (L0001-03 is L0001 to L0003).
//
// The batch modification hands out ranges record by record with
// NextAccessionRange; the spine labels use it too, and NthAccessionNumber
// splits a range into the single numbers of its copies.
#pragma once

#include <string>
#include <string_view>

namespace lumarin {

// The range for the next record, given the running accession text (the
// last range handed out, or the start number the user typed), the record's
// copy count (905 $f as typed) and whether this is the first range of a run.
//   - The last number of `text` is rebuilt: `text` is cut at its hyphens,
//     head = every piece but the last (joined), tail = the last piece; when
//     head is longer than tail, tail takes head's first characters in front
//     (L0001-03 -> L0003). An empty tail gives an empty result.
//   - That number is prefix (up to its last non-digit) + digits.
//   - copies: a whole number; empty, not a number or below 1 counts as 1
//     (a record always takes one number, and a range never runs backwards).
//   - first: the last number itself, or the range from it over `copies`
//     numbers (L0001, 3 -> L0001-03); otherwise the range that follows it
//     (L0003, 2 -> L0004-05). Numbers keep at least the digits' width,
//     zero-padded, and grow when the value needs more (L9999 + 1 -> L10000);
//     digits of any length are counted exactly.
std::string NextAccessionRange(std::string_view text, std::string_view copies, bool first);

// The text of the range from `start` to `end`: `start` alone when they do
// not differ over the length of `start`; otherwise start, "-", and `end` from
// one character before the first differing position (L0001, L0003 ->
// L0001-03; L0009, L0012 -> L0009-012; L0099, L0100 -> L0099-0100).
std::string FormatAccessionRange(std::string_view start, std::string_view end);

// The running state of a renumbering (the batch modification, the labels): the last range handed out
// (at first the start number typed) and whether a range was handed out yet
// in this run. Only the first range of a run is "first", so that no number
// is handed out twice when the first record has several 905 fields.
struct AccessionCounter {
  std::string running;
  bool issued = false;
};

// The i-th single number (i from 1) of the range that starts `text`: the
// text before its last hyphen (all of it without one); for i above 1 its
// digits are counted on by i - 1, zero-padded to their width (L0001-3, 3 ->
// L0003). The end of the range is not consulted. REQUIRES: i >= 1.
std::string NthAccessionNumber(std::string_view text, long long i);

}  // namespace lumarin
