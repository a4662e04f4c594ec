/*
 * Converts UTF-8 to UTF-16, either just to measure it or to cut ranges out of it. Utf16Text
 * converts once and keeps the result; composedSubstring clamps a range, widens it to whole
 * characters and converts only that part back.
 */
#include "helper/text/utf16_text.h"

#include <unicode/ustring.h>
#include <algorithm>

#include "helper/text/grapheme_breaks.h"

namespace corvane::helper {

std::int64_t utf16Length(std::string_view utf8) {
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  // With no destination and capacity 0, ICU only counts the units. It reports that as a buffer
  // overflow status, which is expected here. A character of 4 UTF-8 bytes counts as 2.
  u_strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<std::int32_t>(utf8.size()),
                       0xFFFD, nullptr, &status);
  return length;
}

Utf16Text::Utf16Text(std::string_view utf8)
    : units_(icu::UnicodeString::fromUTF8(
          icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())))) {}

std::string Utf16Text::composedSubstring(std::int64_t location, std::int64_t length) const {
  const std::int64_t size = units_.length();
  auto start = static_cast<std::int32_t>(std::clamp<std::int64_t>(location, 0, size));
  // The length is clamped to what is left after start before the two are added, so a huge length
  // cannot overflow: size 10, location 8, length 5 gives 8 to 10.
  auto end = static_cast<std::int32_t>(start + std::clamp<std::int64_t>(length, 0, size - start));

  // The iterator reads an offset inside a surrogate pair as the pair's start.
  start = units_.getChar32Start(start);
  // An end inside a surrogate pair moves past it, the opposite way from start, so the range only
  // grows.
  end = units_.getChar32Limit(end);
  GraphemeBreaks characters(units_);
  if (!characters.isBoundary(static_cast<std::size_t>(start)))
    start = static_cast<std::int32_t>(characters.preceding(static_cast<std::size_t>(start)));
  // For "e" followed by U+0301, the range 0 to 1 becomes 0 to 2. An empty range at 1 also becomes
  // 0 to 2, since both ends are widened.
  if (!characters.isBoundary(static_cast<std::size_t>(end)))
    end = static_cast<std::int32_t>(characters.following(static_cast<std::size_t>(end)));
  std::string out;
  units_.tempSubStringBetween(start, end).toUTF8String(out);
  return out;
}

}  // namespace corvane::helper
