// libFuzzer target: any bytes as a file opened in the record viewer. The
// counting pass, every record read back from its offset, the grid rows and
// their visible form must take them without a crash, a hang or a sanitizer
// report; the same bytes as one record text must give rows or a conversion
// error.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/common.h"
#include "core/record_encoding.h"
#include "support/silent_shell.h"
#include "viewer/grid_rows.h"
#include "viewer/iso_viewer.h"

using namespace lumarin;

namespace {

void ShowRows(const std::string& record, TextEncoding encoding) {
  std::vector<lumarin::GridRow> rows;
  try {
    lumarin::LoadGridRows(record, &rows, encoding);
  } catch (const EConvertError&) {
  }
  for (const lumarin::GridRow& row : rows) {
    lumarin::VisibleUtf8(row.remark);
    lumarin::VisibleUtf8(row.tag + row.indicators + row.data, row.encoding);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/lumarin-fuzz-viewer-" + std::to_string(getpid()) + ".iso";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  SilentShell shell;
  FixedClock clock{LocalDateTime{2026, 1, 1, 0, 0, 0}};
  // No error log: the viewer refuses one that is no regular file, and the rows never fail here.
  Context ctx{shell, clock, "", ""};
  lumarin::IsoFileViewer viewer;
  viewer.Open(ctx, path, ShowRows);
  for (int64_t n = 2; n <= viewer.count(); ++n) viewer.GoTo(ctx, n, ShowRows);
  const std::string record(reinterpret_cast<const char*>(data), size);
  ShowRows(record, EncodingOfLoneRecord(record));
  return 0;
}
