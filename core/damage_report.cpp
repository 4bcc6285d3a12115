#include "core/damage_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <iterator>

#include "core/marc_reader.h"
#include "core/marc_record.h"
#include "core/shell.h"

namespace lumarin {

ReadDamageNotice::ReadDamageNotice(Context& ctx)
    : ctx_(ctx), previous_(ctx.damage), uncaught_(std::uncaught_exceptions()) {
  ctx_.damage = &log_;
}

ReadDamageNotice::~ReadDamageNotice() {
  ctx_.damage = previous_;
  // On the way out of a failed job the error alone is shown.
  if (std::uncaught_exceptions() > uncaught_) return;
  try {
    for (const FileDamage& file : log_.files()) ctx_.shell.ShowMessage(MessageStyle::Warning, DamageNoticeText(file));
  } catch (...) {
    // A notice that cannot be shown must not turn a finished job into a failure.
  }
}

MarcFileCheck VerifyMarcFile(Context& ctx, const std::string& fileName,
                             const std::function<void(int64_t offset)>& progress) {
  MarcFileCheck check;
  struct stat st {};
  if (stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) check.fileSize = static_cast<int64_t>(st.st_size);
  ReadDamageLog log;
  Context local = ctx;
  local.damage = &log;
  std::vector<DamagePlace> refused;
  EncodingSurvey survey;
  check.records =
      ScanMarcFileFrom(local, fileName, 0, [&](int64_t recordNo, const std::string& record, int64_t offset, bool&) {
        // A record every job would refuse is damage, though the reader hands it on.
        if (std::optional<RecordDefect> defect = FindRecordDefect(record)) {
          DamagePlace p;
          p.kind = DamageKind::kRecordRefused;
          p.offset = offset;
          p.length = static_cast<int64_t>(record.size());
          p.recordNo = recordNo;
          p.declaredLength = static_cast<int64_t>(record.size());
          p.defect = std::move(defect);
          refused.push_back(std::move(p));
        }
        survey.Add(recordNo, record);
        if (progress) progress(offset);
      });
  check.encoding = survey.Summarize(ctx.encodingChoice);
  // In file order; at one offset the reader's place comes first.
  const std::vector<DamagePlace> read = log.PlacesOf(fileName);
  check.places.reserve(read.size() + refused.size());
  std::merge(read.begin(), read.end(), refused.begin(), refused.end(), std::back_inserter(check.places),
             [](const DamagePlace& a, const DamagePlace& b) { return a.offset < b.offset; });
  return check;
}

}  // namespace lumarin
