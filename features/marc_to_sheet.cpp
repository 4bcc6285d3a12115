#include "features/marc_to_sheet.h"

#include "core/errors.h"
#include "core/marc_reader.h"
#include "core/marc_record.h"
#include "core/paths.h"
#include "core/shell.h"
#include "core/text.h"
#include "features/dup_paths.h"

namespace lumarin {

std::vector<std::string> RecordCells(const std::string& record, const std::vector<std::string>& specs) {
  const MarcFieldTable table = ParseMarcRecord(record);
  std::vector<std::string> cells(specs.size());
  for (size_t k = 0; k < specs.size(); ++k) {
    const std::string tag = specs[k].substr(0, 3);
    const bool withCode = specs[k].size() == 4;
    // The table is ordered by tag, then directory order.
    for (size_t i = 1; i < table.rows.size(); ++i) {
      if (table.rows[i].Code != tag) continue;
      if (withCode) {
        cells[k] = GetSubfield(specs[k].substr(3, 1), FromDisplayForm(table.rows[i].Data));
        break;
      }
      cells[k] = table.rows[i].Data;
    }
  }
  return cells;
}

TextRows BuildMarcBlock(Context& ctx, const MarcToSheetSettings& s, int64_t recordCount) {
  std::vector<std::string> specs;
  TextRows block(1);
  for (const auto& m : s.mappings) {
    if (m.spec.empty()) continue;
    specs.push_back(m.spec);
    block[0].push_back(m.name);
  }
  block.resize(static_cast<size_t>(recordCount) + 1);
  ScanMarcFile(ctx, s.sourceFile, [&](int64_t n, const std::string& record, bool& goOn) {
    if (n > recordCount) {  // the file grew since it was counted
      goOn = false;
      return;
    }
    block[static_cast<size_t>(n)] = RecordCells(record, specs);
    ctx.shell.SetProgressPosition(n);
  });
  for (auto& row : block) row.resize(specs.size());
  return block;
}

}  // namespace lumarin
