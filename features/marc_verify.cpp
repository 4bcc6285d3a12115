/*
 * Checks a MARC file for damage and reports the result. RunMarcVerify drives VerifyMarcFile with a
 * progress bar kept in KiB, then shows MarcVerifySummary as its message.
 */
#include "features/marc_verify.h"

#include <sys/stat.h>

#include "core/common.h"

namespace lumarin {

namespace {

int64_t SizeOf(const std::string& path) {
  struct stat st {};
  // A failed stat gives 0, so the bar total falls back to 1.
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

}  // namespace

std::string MarcVerifySummary(const MarcFileCheck& check) {
  std::string text = Gbk("检查完成！\r\r共") + ToDecimal(check.records) + Gbk("条记录，");
  if (check.places.empty()) {
    text += Gbk("没有发现损坏。");
  } else {
    text += Gbk("发现") + ToDecimal(static_cast<long long>(check.places.size())) + Gbk("处损坏。");
  }
  // Encoding lines are added only when records were read.
  if (check.records == 0) return text;
  std::string lines;
  for (const std::string& line : EncodingReportLines(check.encoding)) lines += (lines.empty() ? "" : "\r") + line;
  return text + "\r\r" + lines;
}

JobOutcome RunMarcVerify(Context& ctx, const MarcVerifySettings& s, MarcVerifyReport* reportOut) {
  MarcVerifyReport ignored;
  // Without a caller's report, the results go to a local one and are discarded.
  MarcVerifyReport& report = reportOut ? *reportOut : ignored;
  report = MarcVerifyReport{};
  Shell& shell = ctx.shell;
  if (!FileExists(s.marcFile)) {
    report.clearMarcFile = true;
    return Refuse(shell, Gbk("请指定MARC文件。"));
  }
  {
    BusyGuard busy(shell);
    // The bar follows the bytes read, in KiB so that any file size fits.
    shell.SetProgressTotal(SizeOf(s.marcFile) / 1024 + 1);
    shell.SetProgressPosition(0);
    shell.ShowProgress();
    report.check = VerifyMarcFile(ctx, s.marcFile, [&](int64_t offset) { shell.SetProgressPosition(offset / 1024); });
  }
  shell.ShowResult(report.check.places.empty() ? MessageStyle::Information : MessageStyle::Warning,
                   MarcVerifySummary(report.check), Gbk("完成"));
  return JobOutcome::Done;
}

}  // namespace lumarin
