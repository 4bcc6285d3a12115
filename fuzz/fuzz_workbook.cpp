// libFuzzer target: any bytes as a workbook file. The .xlsx reader (zip and
// XML parts) and the .xls reader (compound file and BIFF records) must take
// them without a crash, a hang or a sanitizer report, and within the
// limits: a refusal is an EWorkbookError, nothing else. A workbook that
// opens as an .xlsx is then changed in place (its first sheet cleared and
// written, a sheet added) and saved: the save is refused with an
// EWorkbookError or gives a file that reads back with the cells written.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sheet/workbook_files.h"

using namespace lumarin;

namespace {

WorkbookLimits FuzzLimits() {
  WorkbookLimits limits;
  limits.maxPartBytes = 8 << 20;
  limits.maxCells = 200000;
  limits.maxSharedStrings = 100000;
  limits.maxTextBytes = 16 << 20;
  return limits;
}

void PatchAndReadBack(const std::string& bytes) {
  static const std::string dir = [] {
    char pattern[] = "/tmp/lumarin-fuzz-workbook-XXXXXX";
    std::string made = mkdtemp(pattern);
    static std::string removed = made;
    std::atexit([] {
      unlink((removed + "/in.xlsx").c_str());
      unlink((removed + "/out.xlsx").c_str());
      rmdir(removed.c_str());
    });
    return made;
  }();
  const std::string in = dir + "/in.xlsx", out = dir + "/out.xlsx";
  if (FILE* f = std::fopen(in.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  SheetGrid grid(3, 2);
  grid.at(0, 0) = "ISBN";
  grid.at(2, 1) = "x";
  FileWorkbookStore store(FuzzLimits());
  try {
    auto book = store.OpenWorkbook(in);
    book->ClearSheet(0);
    book->WriteBlock(0, grid);
    book->WriteBlock(book->FindOrAddSheet("Lumarin"), grid);
    store.SaveWorkbook(*book, out);
  } catch (const EWorkbookError&) {
    return;
  }
  WorkbookLimits roomier = FuzzLimits();
  roomier.maxCells += 100;
  try {
    auto back = FileWorkbookStore(roomier).OpenWorkbook(out);
    if (back->ReadCell(0, 1, 1) != "ISBN" || back->ReadCell(0, 3, 2) != "x") abort();
  } catch (const EWorkbookError&) {
    abort();  // a workbook saved without complaint must read back
  }
  unlink(out.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    auto book = lumarin::ReadWorkbookBytes(bytes, "fuzz", FuzzLimits());
    for (int s = 0; s < book->SheetCount(); ++s) {
      lumarin::SheetRange used = book->ReadUsedRange(s);
      book->ReadCell(s, used.firstRow, used.firstColumn);
      book->ReadCell(s, used.lastRow, used.lastColumn);
    }
  } catch (const lumarin::EWorkbookError&) {
    return 0;
  }
  if (size >= 2 && data[0] == 'P' && data[1] == 'K') PatchAndReadBack(bytes);
  return 0;
}
