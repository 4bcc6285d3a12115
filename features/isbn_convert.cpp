/*
 * Rewrites ISBN and ISSN codes into a chosen form and applies that rewrite to the leading code of
 * each line of a text file. ConvertIsbnCode validates a code with CheckIsbn and rebuilds it from
 * the comparable form. LeadingCodeLength splits a line into its code and the rest.
 * RunIsbnTextConversion checks its inputs and then joins the converted code and the untouched
 * rest, line by line.
 */
#include "features/isbn_convert.h"

#include <chrono>

#include "core/common.h"
#include "core/output_rule.h"
#include "core/progress.h"

namespace lumarin {

namespace {

// Only these bytes can belong to a line's code; any other byte, a blank included, ends it.
bool IsCodeByte(char c) { return c == '-' || (c >= '0' && c <= '9') || c == 'X' || c == 'x'; }

}  // namespace

std::string ConvertIsbnCode(std::string_view code, IsbnTargetForm form) {
  const IsbnCheckResult r = CheckIsbn(code);
  // CheckIsbn counts non-digits of an eight-byte code as 0, so a few such
  // texts pass as ISSNs; they have no EAN form and are left alone.
  if (!r.Valid || !AllDigits(std::string_view(r.Isbn).substr(0, r.Isbn.size() - 1))) return std::string(code);
  switch (form) {
    case IsbnTargetForm::Hyphenated:
      return FormatIsbn(r.Isbn);
    case IsbnTargetForm::Plain:
      return r.Isbn;
    case IsbnTargetForm::Ean13: {
      // For example, ISSN 12345679 gives 977 + 1234567 + 00, and ISBN 7500637721 gives 978 +
      // 750063772; the old check character is dropped in both cases.
      std::string ean = r.Isbn.size() == 8 ? "977" + r.Isbn.substr(0, 7) + "00" : "978" + r.Isbn.substr(0, 9);
      return ean + Ean13CheckDigit(ean);
    }
  }
  // Reached only for a form value outside the three enumerators; the code then comes back as
  // given.
  return std::string(code);
}

size_t LeadingCodeLength(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && IsCodeByte(line[n])) ++n;
  return n;
}

JobOutcome RunIsbnTextConversion(Context& ctx, const IsbnTextConvertSettings& s, IsbnTextConvertReport* report) {
  Shell& shell = ctx.shell;
  IsbnTextConvertReport ignored;
  if (!report) report = &ignored;
  if (!FileExists(s.sourceFile)) {
    report->clearSourceFile = true;
    return Refuse(shell, Gbk("请指定原始ISBN文件。"));
  }
  if (TrimControls(s.targetFile).empty()) return Refuse(shell, Gbk("请指定转换后的ISBN文件。"));
  const lumarin::OutputCheck files = lumarin::CheckJobFiles(ctx, {{s.sourceFile}, {s.targetFile}, {}});
  if (lumarin::ShowRefusal(
          shell, MessageStyle::Information, files,
          {{lumarin::OutputFault::IsInput, Gbk("转换后的ISBN文件不能与原始ISBN文件相同，请另选一个文件。")}}))
    return JobOutcome::Refused;

  int64_t lines = 0;
  {
    BusyGuard busy(shell);
    ProgressScope progress(shell, CountLines(s.sourceFile));
    OutputFile out(s.targetFile);
    LineReader reader(s.sourceFile);
    EventPump pump(shell);
    std::string line;
    while (reader.Next(&line)) {
      const size_t codeLength = LeadingCodeLength(line);
      // The code and the rest are written separately so that the rest passes through byte for
      // byte; WriteLine then ends the line.
      out.Write(ConvertIsbnCode(std::string_view(line).substr(0, codeLength), s.form));
      out.WriteLine(line.substr(codeLength));
      progress.Set(++lines);
      pump.Tick();
    }
    out.Commit();
  }
  report->lineCount = lines;
  shell.ShowResult(MessageStyle::Information, Gbk("转换完成!"));
  return JobOutcome::Done;
}

}  // namespace lumarin
