// "分割MARC文件" and "合并ISO文件": cutting one record file into numbered
// parts, and joining files line by line into one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/job.h"
#include "features/encoding_convert.h"
#include "features/encoding_mix.h"

namespace lumarin {

// ---- split ----------------------------------------------------------------

enum class SplitMode {
  None = -1,           // no item chosen yet
  RecordsPerFile = 0,  // "按每个文件存放多少条记录分割："
  NumberOfFiles = 1,   // "平均分割为多少个文件："
};

struct SplitSettings {
  std::string inputFile;  // "要分割的MARC文件："
  // The record count the page shows ("要分割的MARC文件共有 [n] 条记录");
  // unset when the box is empty. lumarin-cli leaves it unset and sets
  // countInput: the job then checks against its own counting pass.
  std::optional<int64_t> shownCount;
  bool countInput = false;
  SplitMode mode = SplitMode::None;
  std::string perFileText;  // the records-per-file box, as typed
  std::string filesText;    // the number-of-files box, as typed
  std::string outputName;   // "请指定分割后的存放文件名："
};

struct SplitReport {
  bool focusModeBox = false;  // the split number was refused
  int64_t records = 0;        // records of the counting pass
  int parts = 0;              // part files written to
};

// The number a split box holds: the text read as a whole number, 1 when it
// is not one (an empty box is refused before); a number too large for any
// file is kept as the largest value, so that it is refused rather than
// read as 1.
int64_t SplitBoxValue(const std::string& text);

// The page's count box ("共有 [n] 条记录") follows the file named in the
// input box: it is emptied when the name is blank or names no file, and a
// file is counted once each time it is named (a typed name once typing
// pauses or the box is left; a picked one at once, picked or not).
class SplitInputCount {
 public:
  // The name in the input box changed. False when the count box is to be
  // emptied: no file is named.
  bool Renamed(const std::string& path);
  // A typed name has settled: true when it names a file not counted last.
  bool Due(const std::string& path) const;
  // The record count of `path` (CountMarcRecords: 0 when it is missing),
  // in the busy state; `path` is then the file counted last, whether or
  // not the count succeeded.
  int64_t Count(Context& ctx, const std::string& path);

 private:
  std::optional<std::string> counted_;
};

// The name of part k (from 0) for an output name: a final ".iso" (these
// four lower-case bytes) is removed, then k and ".iso" are appended
// (out.iso -> out0.iso, out.txt -> out.txt0.iso).
std::string SplitPartName(const std::string& outputName, int64_t k);

// The part (from 0) that record a (from 1) of `total` goes to: with
// RecordsPerFile and value b, (a - 1) div b; with NumberOfFiles and value b,
// the integer part of (a - 1) / (total / b) in floating point, so that the
// parts differ by at most one record, the earlier ones the larger.
// REQUIRES: b >= 1, total >= 1 for NumberOfFiles.
int64_t SplitPartOf(SplitMode mode, int64_t b, int64_t total, int64_t a);

// The number of parts a split of `total` records makes.
int64_t SplitPartCount(SplitMode mode, int64_t b, int64_t total);

// "开  始" of the split. Checks in page order: the input exists and a count
// is shown ("请指定需要分割的MARC文件"); the chosen mode's box is filled and
// its value is in range — records per file 1 to count - 1, number of files
// 2 to count - 1 ("请指定正确的分割数！", focusModeBox); the output is named
// ("请指定分割后的存放文件名"); no part file is the input, the error log or
// the database. When part files of that name exist, asks whether to append
// to them (AskDefaultNo; No refuses the job). Then appends every record
// (text, CR LF) to its part file (parts are appended to, never emptied) and
// shows the completion message.
// A failure to write a part ends the job with EInOutError naming the part;
// the part keeps only whole records.
JobOutcome RunSplit(Context& ctx, const SplitSettings& settings, SplitReport* report = nullptr);

// ---- merge ----------------------------------------------------------------

struct MergeSettings {
  std::vector<std::string> inputFiles;  // "要合并的MARC文件", in list order
  std::string outputFile;               // "合并后的MARC文件："
  // Listed files of different encodings (GBK, UTF-8, MARC-8): the window
  // asks; lumarin-cli answers with --to-encoding or refuses.
  MixedEncodings mixed = MixedEncodings::Ask;
  // Converting: a character the target lacks is written as the converter's
  // replacement and counted, instead of refusing the merge.
  bool replace = false;
};

struct MergeReport {
  int64_t converted = 0;  // records written in another encoding than they were read in
  ConversionProblems problems;
};

// "开始合并". Checks: the list is not empty ("请选择要合并的MARC文件"), the
// output is named ("请指定合并后的存放文件名"), the output is none of the
// listed files, the error log or the database. Then writes every line of
// the listed files, file after file, each line followed by CR LF (lines
// end at CR LF, a lone CR or a lone LF; every byte of a line is kept), and
// shows "合并完成！". The output is replaced only when complete: a listed
// file that cannot be read ends the job with EInOutError naming it, and the
// output is left as it was. Progress runs over the bytes of the listed files.
// When the listed files differ in encoding, `mixed` settles it first
// (ResolveMixedEncodings): cancelled, nothing is written; converted, every
// record of a file in another encoding is written converted
// (ConvertRecordEncoding), followed by CR LF, the other files copied as
// above. Without `replace`, anything that cannot be converted refuses the
// merge after the pass, naming the file, the count and the first record
// numbers, and no output is written.
JobOutcome RunMerge(Context& ctx, const MergeSettings& settings, MergeReport* report = nullptr);

}  // namespace lumarin
