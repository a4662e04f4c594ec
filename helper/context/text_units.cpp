#include "helper/context/text_units.h"

#include <algorithm>

#include <unicode/unistr.h>

namespace corvane::helper {

namespace {

icu::UnicodeString fromUtf8(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& units, std::int32_t start, std::int32_t end) {
  std::string out;
  units.tempSubStringBetween(start, end).toUTF8String(out);
  return out;
}

}  // namespace

std::int64_t lengthIn(const Utf16Text& text, TextUnit unit) {
  return unit == TextUnit::utf16 ? text.length() : text.units().countChar32();
}

std::int64_t utf16Offset(const Utf16Text& text, std::int64_t offset, TextUnit unit) {
  if (unit == TextUnit::utf16) return offset;
  const auto points = static_cast<std::int32_t>(std::clamp<std::int64_t>(offset, 0, text.length()));
  return text.units().moveIndex32(0, points);
}

std::string lastUtf16Units(std::string_view utf8, std::int64_t units) {
  const icu::UnicodeString text = fromUtf8(utf8);
  if (units >= text.length()) return std::string(utf8);
  auto start = static_cast<std::int32_t>(text.length() - std::max<std::int64_t>(units, 0));
  return toUtf8(text, text.getChar32Limit(start), text.length());
}

std::string firstUtf16Units(std::string_view utf8, std::int64_t units) {
  const icu::UnicodeString text = fromUtf8(utf8);
  if (units >= text.length()) return std::string(utf8);
  auto end = static_cast<std::int32_t>(std::max<std::int64_t>(units, 0));
  return toUtf8(text, 0, text.getChar32Start(end));
}

}  // namespace corvane::helper
