#pragma once

// Text, editable text and document reads of one AT-SPI object, in the port's shape, through
// its toolkit's adapter: offsets in the toolkit's unit, text as the user sees it. Calls run
// under the timeout set before them.

#include <atspi/atspi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/system/accessibility.h"
#include "platform/atspi/atspi_toolkits.h"

namespace corvane::helper::atspi {

// "AXValue", "AXSelectedText", "AXSelectedTextRange", "AXNumberOfCharacters".
AXResult textAttribute(AtspiAccessible* object, std::string_view attribute,
                       const TextAdapter& adapter);
// The names of those the object offers (none without a text interface).
std::vector<std::string> textAttributeNames(AtspiAccessible* object);
// The text of a range; a range outside the text fails.
AXResult stringForRange(AtspiAccessible* object, AXTextRange range, const TextAdapter& adapter);
// The object takes edits: editable text interface and the editable state.
bool isTextEditable(AtspiAccessible* object);
// Replaces the selection (or inserts at the caret) and puts the caret after the text. Reads
// the whole text back; on any difference the user's text, selection and caret are put back.
std::int32_t replaceSelectedText(AtspiAccessible* object, const std::string& text,
                                 const TextAdapter& adapter);
// The page address of a browser document, nothing for other objects.
std::optional<std::string> documentAddress(AtspiAccessible* object);

}  // namespace corvane::helper::atspi
