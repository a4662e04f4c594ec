#pragma once

// Text, editable text and document reads of one AT-SPI object, in the port's shape. Offsets
// are the object's own (code points); calls run under the timeout set before them.

#include <atspi/atspi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/system/accessibility.h"

namespace corvane::helper::linuxdesktop {

// "AXValue", "AXSelectedText", "AXSelectedTextRange", "AXNumberOfCharacters".
AXResult textAttribute(AtspiAccessible* object, std::string_view attribute);
// The names of those the object offers (none without a text interface).
std::vector<std::string> textAttributeNames(AtspiAccessible* object);
// The text of a range; a range outside the text fails.
AXResult stringForRange(AtspiAccessible* object, AXTextRange range);
// The object takes edits: editable text interface and the editable state.
bool isTextEditable(AtspiAccessible* object);
// Replaces the selection (or inserts at the caret) and puts the caret after the text. Checks
// the result by the character count; on failure the user's text and selection are as before.
std::int32_t replaceSelectedText(AtspiAccessible* object, const std::string& text);
// The page address of a browser document, nothing for other objects.
std::optional<std::string> documentAddress(AtspiAccessible* object);

}  // namespace corvane::helper::linuxdesktop
