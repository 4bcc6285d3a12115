/*
 * Gathers the encoding decided for each input file and settles what happens when records of
 * different encodings would go into one output: convert them all to GBK, convert them all to
 * UTF-8, write each as it was read, or cancel. EncodingsOfFiles builds the list that
 * EncodingsDiffer, ResolveMixedEncodings and FindFileEncoding then read. ParseMixedEncodings turns
 * a command-line word into the choice passed in.
 */
#include "features/encoding_mix.h"

#include <algorithm>
#include <cctype>

#include "core/context.h"
#include "core/record_encoding.h"
#include "core/shell.h"
#include "core/text.h"

namespace lumarin {

bool ParseMixedEncodings(std::string_view text, MixedEncodings* choice) {
  // A lower-cased copy lets "UTF-8", "Gbk" or "KEEP" match. *choice is left untouched when the
  // word is refused.
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "gbk") {
    *choice = MixedEncodings::ToGbk;
  } else if (lower == "utf-8" || lower == "utf8") {
    *choice = MixedEncodings::ToUtf8;
  } else if (lower == "keep") {
    *choice = MixedEncodings::Keep;
  } else {
    return false;
  }
  return true;
}

std::vector<FileEncodingOf> EncodingsOfFiles(Context& ctx, const std::vector<std::string>& files) {
  std::vector<FileEncodingOf> out;
  for (const std::string& file : files) {
    EncodingBasis basis = EncodingBasis::Default;
    const FileEncoding decided = DecideFileEncoding(ctx, file, &basis);
    // A file whose encoding was decided only on the Default basis is left out, so it can neither
    // make the files differ nor be found by FindFileEncoding.
    if (basis == EncodingBasis::Default) continue;
    out.push_back({file, decided});
  }
  return out;
}

bool EncodingsDiffer(const std::vector<FileEncodingOf>& files) {
  // Each file is compared with the first one. An empty or one-file list yields false, and front()
  // is never reached when the list is empty.
  return std::any_of(files.begin(), files.end(),
                     [&](const FileEncodingOf& f) { return f.decided.encoding != files.front().decided.encoding; });
}

MixedEncodingsAnswer ResolveMixedEncodings(Context& ctx, const std::vector<FileEncodingOf>& files,
                                           MixedEncodings choice, const std::string& intro) {
  MixedEncodingsAnswer answer;
  // With a single encoding the answer is neither cancelled nor given a target, so records are
  // written as they were read.
  if (!EncodingsDiffer(files)) return answer;
  std::string listed = intro;
  // Each file is listed on its own CR-separated line after the intro, for both the question and
  // the refusal.
  for (const FileEncodingOf& f : files)
    listed += "\r" + Gbk("“") + PathText(f.file) + Gbk("”：") + std::string(EncodingName(f.decided.encoding));
  if (choice == MixedEncodings::Ask) {
    const std::vector<std::string> buttons = {Gbk("转换为GBK"), Gbk("转换为UTF-8"), Gbk("按原编码写出"), Gbk("取消")};
    const std::string question =
        listed +
        Gbk("\r\r写进同一个文件的记录应当是同一种编码。要把记录都转换为GBK或UTF-8，还是按各自原来的编码写出？");
    // The button index follows the buttons vector, e.g. 1 picks ToUtf8. Index 3 ("取消") or any
    // other value cancels.
    switch (ctx.shell.Choose(question, buttons)) {
      case 0:
        choice = MixedEncodings::ToGbk;
        break;
      case 1:
        choice = MixedEncodings::ToUtf8;
        break;
      case 2:
        choice = MixedEncodings::Keep;
        break;
      default:
        answer.cancelled = true;
        return answer;
    }
  }
  // Once Ask is answered, choice is Keep, ToGbk or ToUtf8. Refuse shows how to answer with
  // --to-encoding and cancels.
  switch (choice) {
    case MixedEncodings::Refuse:
      ctx.shell.ShowMessage(MessageStyle::Information,
                            listed + Gbk("\r\r请用 --to-encoding gbk、utf-8 或 keep 指定：都转换为GBK、都转换为UTF-8，"
                                         "或按各自原来的编码写出。"));
      answer.cancelled = true;
      break;
    case MixedEncodings::ToGbk:
      answer.target = TextEncoding::Gbk;
      break;
    case MixedEncodings::ToUtf8:
      answer.target = TextEncoding::Utf8;
      break;
    case MixedEncodings::Ask:
    case MixedEncodings::Keep:
      break;
  }
  return answer;
}

// This is a linear search by exact path string that returns the first match. It returns nullptr
// for a file EncodingsOfFiles left out.
const FileEncodingOf* FindFileEncoding(const std::vector<FileEncodingOf>& files, const std::string& file) {
  for (const FileEncodingOf& f : files)
    if (f.file == file) return &f;
  return nullptr;
}

}  // namespace lumarin
