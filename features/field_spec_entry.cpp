/*
 * Filters typed keys and finished entries for a field-spec cell: up to three digits or '-', then
 * one lower-case letter. A finished entry must be empty or pass IsFieldSpecElement.
 */
#include "features/field_spec_entry.h"

#include "features/dup_rules.h"

namespace lumarin {

bool FieldSpecKeyAccepted(std::string_view text, bool hasSelection, char key) {
  if (hasSelection) return true;
  if (text.size() < 3) return key == '-' || (key >= '0' && key <= '9');
  if (text.size() == 3) return key >= 'a' && key <= 'z';
  return false;
}

bool FieldSpecEntryAccepted(std::string_view text) { return text.empty() || IsFieldSpecElement(text); }

}  // namespace lumarin
