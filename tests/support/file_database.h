// The context's database as the SQLite file it is in the engine tests,
// for what only the file offers (single appends, bulk groups, the keys).
#pragma once

#include "core/context.h"
#include "data/main_data.h"
#include "support/file_database.h"

namespace lumarin {

inline TMainData& FileData(Context& ctx, DbAccess access = DbAccess::Write) {
  return dynamic_cast<TMainData&>(MainData(ctx, access));
}

}  // namespace lumarin
