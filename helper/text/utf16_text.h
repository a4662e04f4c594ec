#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/unistr.h>

namespace corvane::helper {

// Length of a UTF-8 text in UTF-16 code units, the unit of the accessibility text interface.
// Ill-formed bytes count as one replacement character each.
std::int64_t utf16Length(std::string_view utf8);

// A whole text value held in UTF-16 code units, so that ranges of the accessibility text
// interface apply to it directly.
class Utf16Text {
 public:
  explicit Utf16Text(std::string_view utf8);

  std::int64_t length() const { return units_.length(); }
  const icu::UnicodeString& units() const { return units_; }
  // The range (clamped to the text) widened to whole user-perceived characters, as UTF-8; a
  // range that cuts a character in two gives the whole character.
  std::string composedSubstring(std::int64_t location, std::int64_t length) const;

 private:
  icu::UnicodeString units_;
};

}  // namespace corvane::helper
