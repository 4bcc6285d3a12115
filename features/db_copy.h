// "lumarin-cli db copy": holdings and/or the tally from one database to
// another (file to server, server to file, file to file), through the
// database interface only.
#pragma once

#include <string>

#include "core/job.h"

namespace lumarin {

struct Context;

struct DbCopySettings {
  std::string from;  // a file path or a server URI
  std::string to;
  // What to copy; neither given: both.
  bool holdings = false;
  bool tally = false;
};

// Refuses the same database as source and target. Before anything changes,
// asks (AskDefaultNo; the command line answers No unless --yes) when the
// target already holds what would be copied: holdings there are replaced
// (in one transaction: a failure leaves them), a tally there gets the
// copied counts added per title (MergeTally, one transaction, each count
// credited to its clerk). Ends with a message saying what was copied and,
// for a tally, how many titles were added to. Throws EDatabaseError naming
// the database that failed.
JobOutcome CopyDatabase(Context& ctx, const DbCopySettings& settings);

}  // namespace lumarin
