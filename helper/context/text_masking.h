#pragma once

#include <string>
#include <string_view>

namespace corvane::helper {

// Every run of whitespace becomes one space; spaces and tabs are trimmed from both ends.
std::string collapse(std::string_view text);

// `collapse`, then e-mail addresses and runs of five or more digits, spaces, dots and hyphens
// that start and end with a digit (telephone numbers, dates, long numbers) each become the
// ellipsis; then both ends are trimmed again.
std::string redact(std::string_view text);

// Removes space separators and tabs from both ends.
std::string trimWhitespace(std::string_view text);

}  // namespace corvane::helper
