// libFuzzer target: any bytes as a saved grid (the mapping of "MARC转EXCEL").
// Loading must refuse or apply them without a crash, a hang or an
// allocation past the documented limits, and a loaded grid must save and
// load back to itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "features/grid_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumarin;
  GridText grid;
  grid.Resize(2, 8);
  try {
    ApplyGridFileText(std::string(reinterpret_cast<const char*>(data), size), "fuzz", &grid);
  } catch (const EInOutError&) {
    return 0;
  }
  if (grid.columns > kMappingFileMaxColumns || grid.rows > kMappingFileMaxRows) std::abort();
  GridText again;
  ApplyGridFileText(GridFileText(grid), "fuzz", &again);
  if (again.cells != grid.cells || again.widths != grid.widths) std::abort();
  return 0;
}
