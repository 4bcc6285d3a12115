// Opening the local database when the desktop program starts.
#pragma once

struct Context;

namespace lumarin {

// Opens ctx.databasePath (creating the file when it is missing) and keeps
// the connection in ctx. A database that exists but cannot be written (a
// read-only file, folder or mount) is opened for reading, and the user is
// told once, as a warning, that imports, purchases and edits are refused
// while browsing and exports still work. Throws EDatabaseError when the
// file cannot be opened at all (the caller shows it and starts anyway).
void OpenLocalDatabase(Context& ctx);

}  // namespace lumarin
