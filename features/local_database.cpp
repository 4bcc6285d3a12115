/*
 * Chooses how the main database opens at startup: for writing when it is on a server, missing or
 * writable, otherwise for reading, with a warning.
 */
#include "features/local_database.h"

#include "core/context.h"
#include "core/paths.h"
#include "core/shell.h"
#include "core/text.h"
#include "data/database.h"
#include "data/main_data.h"

namespace lumarin {

void OpenLocalDatabase(Context& ctx) {
  if (IsServerLocation(ctx.databasePath)) {
    Database& db = MainData(ctx, DbAccess::Write);
    // On a server, only the opened connection can tell whether writing was refused.
    if (db.readOnly()) ctx.shell.ShowMessage(MessageStyle::Warning, ReadOnlyMessage(db));
    return;
  }
  if (!FileExists(ctx.databasePath) || DatabaseWritable(ctx.databasePath)) {
    MainData(ctx, DbAccess::Write);
    return;
  }
  MainData(ctx, DbAccess::Read);
  ctx.shell.ShowMessage(MessageStyle::Warning, DatabaseReadOnlyMessage(ctx.databasePath));
}

}  // namespace lumarin
