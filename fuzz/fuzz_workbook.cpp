// libFuzzer target: any bytes as a workbook file. The .xlsx reader (zip and
// XML parts) and the .xls reader (compound file and BIFF records) must take
// them without a crash, a hang or a sanitizer report, and within the
// limits: a refusal is an EWorkbookError, nothing else.
#include <cstdint>
#include <string>

#include "sheet/workbook_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumarin::WorkbookLimits limits;
  limits.maxPartBytes = 8 << 20;
  limits.maxCells = 200000;
  limits.maxSharedStrings = 100000;
  limits.maxTextBytes = 16 << 20;
  try {
    auto book = lumarin::ReadWorkbookBytes(std::string(reinterpret_cast<const char*>(data), size), "fuzz", limits);
    for (int s = 0; s < book->SheetCount(); ++s) {
      lumarin::SheetRange used = book->ReadUsedRange(s);
      book->ReadCell(s, used.firstRow, used.firstColumn);
      book->ReadCell(s, used.lastRow, used.lastColumn);
    }
  } catch (const lumarin::EWorkbookError&) {
  }
  return 0;
}
