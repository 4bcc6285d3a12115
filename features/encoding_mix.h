// Records of two encodings bound for one output file.
//
// A record is written in the encoding it was read in. When a job would put
// records of two encodings into one file, it says so before writing: the
// window asks (convert to GBK, convert to UTF-8, write them as they are, or
// cancel), lumarin-cli takes the answer from an option and without it
// refuses the job, naming the files and their encodings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_encoding.h"

namespace lumarin {

struct Context;

// What to do when records of two encodings would share a file.
enum class MixedEncodings : uint8_t {
  Ask,     // the window's question
  Refuse,  // lumarin-cli without its option: the job is refused
  Keep,    // "按原编码写出": every record as it was read
  ToGbk,   // "转换为GBK"
  ToUtf8,  // "转换为UTF-8"
};

// "gbk", "utf-8" (or "utf8"), "keep", in any case; false for anything else.
bool ParseMixedEncodings(std::string_view text, MixedEncodings* choice);

// One input file and the encoding its records are read in.
struct FileEncodingOf {
  std::string file;
  FileEncoding decided;
};

// The encodings of the files (DecideFileEncoding), in their order; a file
// of ASCII text alone reads the same in every encoding and is left out.
std::vector<FileEncodingOf> EncodingsOfFiles(Context& ctx, const std::vector<std::string>& files);

// True when the files hold more than one encoding.
bool EncodingsDiffer(const std::vector<FileEncodingOf>& files);

// The answer for one output.
struct MixedEncodingsAnswer {
  bool cancelled = false;              // the user cancelled, or the job is refused
  std::optional<TextEncoding> target;  // convert every record into this; none: as they are
};

// When the files differ in encoding, settles what to do: the choice given,
// or (Ask) the question, or (Refuse) the refusal, an information box whose
// text is `intro`, a line per file ("“a.iso”：GBK"), and how to answer on
// the command line (--to-encoding). `intro` says which job would mix them
// ("要合并的文件编码不同："). Files of one encoding: nothing is asked and the
// records go out as they are.
MixedEncodingsAnswer ResolveMixedEncodings(Context& ctx, const std::vector<FileEncodingOf>& files,
                                           MixedEncodings choice, const std::string& intro);

// The encoding a file's records are read in, when the file is one of
// `files`; nothing for a file of ASCII text alone.
const FileEncodingOf* FindFileEncoding(const std::vector<FileEncodingOf>& files, const std::string& file);

}  // namespace lumarin
