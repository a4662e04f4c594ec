#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "helper/text/utf16_text.h"
#include "helper/system/accessibility.h"

namespace corvane::helper {

// The one place where offsets in an element's own text unit meet the UTF-16 units the product's
// budgets count.

// Length of `text` in `unit`.
std::int64_t lengthIn(const Utf16Text& text, TextUnit unit);
// The UTF-16 offset of `offset` (in `unit`, within 0…lengthIn) in `text`.
std::int64_t utf16Offset(const Utf16Text& text, std::int64_t offset, TextUnit unit);

// At most `units` UTF-16 units from the end of `utf8`, or from its start, never half a code
// point. Text read by a range counted in code points is cut to the budget with these.
std::string lastUtf16Units(std::string_view utf8, std::int64_t units);
std::string firstUtf16Units(std::string_view utf8, std::int64_t units);

}  // namespace corvane::helper
