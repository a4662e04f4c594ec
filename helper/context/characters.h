#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::helper {

// Text rules over user-perceived characters (extended grapheme clusters) of UTF-8 text.

// The single character that stands for a shortened or masked text.
inline constexpr std::string_view kEllipsis = "\u2026";

// A text of more than `limit` characters becomes its first `limit - 1` and the ellipsis.
std::string cutToCharacters(std::string_view text, std::size_t limit);

// True when `text` has more than `limit` characters; counts no further than needed.
bool exceedsCharacters(std::string_view text, std::size_t limit);

// Equality under canonical equivalence: a precomposed "é" equals "e" and a combining acute.
bool canonicallyEqual(std::string_view a, std::string_view b);

// True when `needle` occurs in `haystack` as a run of whole characters, compared under
// canonical equivalence. An empty needle is always found.
bool containsCharacters(std::string_view haystack, std::string_view needle);

// True when the character starting at the beginning of `character` is whitespace: its first
// code point has the White_Space property (spaces, tabs, line breaks).
bool isWhitespaceCharacter(std::string_view character);

}  // namespace corvane::helper
