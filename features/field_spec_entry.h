// Typing a field spec ("200", "200a") into a grid cell, key by key.
#pragma once

#include <string_view>

namespace lumarin {

// Whether a typed character goes into a spec cell holding `text`: any key
// while part of the text is selected (it replaces the selection); otherwise
// '-' and digits while the text has fewer than three characters, a
// lower-case letter when it has exactly three, nothing once it has four.
// Backspace and the other editing keys are not characters and always pass.
bool FieldSpecKeyAccepted(std::string_view text, bool hasSelection, char key);

// Whether a finished entry stays in the cell: an empty text (the cell
// cleared) or a valid spec element.
bool FieldSpecEntryAccepted(std::string_view text);

}  // namespace lumarin
