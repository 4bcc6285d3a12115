// "转换MARC文件编码": a record file written again in another character set,
// GBK or UTF-8, record by record.
//
// The conversion knows the record's structure: each field's text is
// converted, the directory gets the new field lengths and starts, the leader
// the new record length and base address, and the record says its new
// character set where its format keeps it (CNMARC/UNIMARC: field 100 $a
// positions 26-29; MARC 21: leader/09). Nothing else of a record changes, so
// converting back gives every field's text again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/job.h"
#include "core/text_encoding.h"

namespace lumarin {

struct Context;

struct EncodingConvertSettings {
  std::string inputFile;   // "原始MARC文件："
  std::string outputFile;  // "转换后的MARC文件："
  // "转换为：" GBK or UTF-8.
  TextEncoding target = TextEncoding::Utf8;
  // "无法转换的字符用替代符写出": characters the target set lacks (and bytes
  // that are no character of the source set) are written as a replacement
  // and counted, instead of refusing the whole file.
  bool replace = false;
};

// What a conversion met that could not be converted.
struct ConversionProblems {
  int64_t unrepresentable = 0;  // characters the target set lacks
  int64_t invalid = 0;          // source bytes that are no character of the source set
  int64_t records = 0;          // records with either
  std::vector<int64_t> first;   // their first record numbers (at most kFirstProblemRecords)
  int64_t total() const { return unrepresentable + invalid; }
};
inline constexpr size_t kFirstProblemRecords = 5;

// What `first` numbers: records of a file, or rows of a sheet.
enum class ProblemPlaces : uint8_t { Records, Rows };

// "12个字符GBK中没有、3个字节不是有效的字符编码（第3、9条记录）": what could
// not be converted into `target`, with the first record (or row) numbers.
std::string ConversionProblemText(const ConversionProblems& problems, TextEncoding target,
                                  ProblemPlaces places = ProblemPlaces::Records);

// Adds what one record (or row) `number` met to *total.
void NoteConversionProblems(const ConversionProblems& here, int64_t number, ConversionProblems* total);

struct EncodingConvertReport {
  int64_t records = 0;    // records read
  int64_t written = 0;    // records written (a record that cannot be read goes to the error path)
  int64_t unchanged = 0;  // of those, records whose text was in the target set already
  ConversionProblems problems;
};

// The replacement written for a character that GBK lacks: "〓" (GBK A1 FE),
// the mark Chinese catalogues use for a character that cannot be set. Going
// to UTF-8, a byte that is no GBK character becomes U+FFFD.
std::string_view GbkReplacementMark();

// One record's text in `to`, read in `from` (GBK, UTF-8, or MARC-8 for a
// MARC 21 record), appended to *out (left as it was when this throws): the
// directory as the
// record reader's field table reads it (DirectoryWalker), each field
// converted and ended with 0x1E, new lengths, starts and base address, the
// character set said in 100 $a/26-29 ("50  " for UTF-8, "0110" for GBK; a
// shorter $a is padded with blanks first; a record without 100 $a says
// nothing) or in leader/09 ('a' for UTF-8, blank otherwise), then 0x1D.
// What cannot be converted is written as the replacement and counted into
// *problems (its `records` and `first` are the caller's).
// Throws EConvertError when the record is one the decoders refuse
// (FindRecordDefect) or when the converted record does not fit ISO 2709 (a
// field of more than 9999 bytes, a record of more than 99999).
void ConvertRecordEncoding(std::string_view record, TextEncoding from, TextEncoding to, std::string* out,
                           ConversionProblems* problems);

// "开  始". Checks in page order: the input exists ("请指定要转换的MARC文件。"),
// the output is named ("请指定转换后的MARC文件。"), the output is not the
// input (nor the error log or the database). Then converts every record,
// each from its file's character set (the user's choice, ctx.encodingChoice,
// or as DecideFileEncoding decides for the file, record by record where the
// file mixes: FileEncoding::Of), and writes it followed
// by CR LF into the output, which replaces the old file only when whole.
// Without `replace`, a file with anything that cannot be converted is
// refused after the reading: the message names how many characters and
// bytes, and the first record numbers; no output is written. Progress runs
// over the bytes of the input. Throws EInOutError / EWriteError.
JobOutcome RunEncodingConvert(Context& ctx, const EncodingConvertSettings& settings,
                              EncodingConvertReport* report = nullptr);

}  // namespace lumarin
