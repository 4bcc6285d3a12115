// libFuzzer target: any bytes as an instruction-table file. The loader must
// take them without a crash, a hang or a sanitizer report; a table it
// accepts must read back the same after writing, and its rows must run over
// a record without harm.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/common.h"
#include "features/batch_edit.h"

using namespace lumarin;

namespace {

// A small record with a few fields and a 905 to renumber.
const std::string& SampleRecord() {
  static const std::string record = [] {
    MarcFieldTable table;
    table.rows.push_back({"", "", "00000nam0 22000003  450 ", 0});
    table.rows.push_back({"001", "", "B1", 1});
    table.rows.push_back({"200", "1 ",
                          "\x1F"
                          "aTitle\x1F"
                          "fAuthor",
                          2});
    table.rows.push_back({"905", "  ",
                          "\x1F"
                          "bL0001\x1F"
                          "f2",
                          3});
    FixedClock clock{LocalDateTime{2026, 1, 1, 0, 0, 0}};
    return BuildMarcRecord(table, FieldDataForm::Raw, clock);
  }();
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  InstructionTable table;
  std::string error;
  if (!ReadInstructionTable(text, &table, &error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  // Cells holding a line break cannot be written back as one line each;
  // the loader never produces them.
  InstructionTable again;
  if (!ReadInstructionTable(WriteInstructionTable(table), &again, &error)) std::abort();
  if (again.rows.size() != table.rows.size()) std::abort();
  for (size_t i = 0; i < table.rows.size(); ++i)
    if (again.rows[i].content != table.rows[i].content || again.rows[i].field != table.rows[i].field) std::abort();

  FixedClock clock{LocalDateTime{2026, 1, 1, 0, 0, 0}};
  AccessionCounter counter{"L0001", false};
  try {
    RecordEditor(table.rows).EditRecord(SampleRecord(), clock, &counter);
  } catch (const LumarinError&) {
    // A record grown past the format's limits, or a tag that is not 3 bytes:
    // the record reader's error path takes these.
  }
  return 0;
}
