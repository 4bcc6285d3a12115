// Every run of lumarin-cli in these tests finds its default data folder in a
// scratch folder of its own, never in the user's ~/.local/share/lumarin.
#include <cstdlib>

#include "support/temp_dir.h"

namespace {

struct ScratchDataHome {
  TempDir dir;
  ScratchDataHome() { setenv("XDG_DATA_HOME", dir.path().c_str(), 1); }
};

const ScratchDataHome scratchDataHome;

}  // namespace
