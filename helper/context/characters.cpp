#include "helper/context/characters.h"

#include <optional>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "helper/text/grapheme_breaks.h"

namespace corvane::helper {

namespace {

const icu::Normalizer2* nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
  return U_SUCCESS(status) ? instance : nullptr;
}

bool isNfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = nfc();
  if (!normalizer) return true;
  bool normalized = normalizer->isNormalizedUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), status);
  return U_FAILURE(status) || normalized;
}

// The composed form of `text`, or nothing when it already is composed (or cannot be made so).
std::optional<std::string> composedCopy(std::string_view text) {
  if (isNfc(text)) return std::nullopt;
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  nfc()->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                       sink, nullptr, status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

}  // namespace

std::string cutToCharacters(std::string_view text, std::size_t limit) {
  if (limit == 0) return {};
  if (text.size() <= limit) return std::string(text);  // every character has at least a byte
  GraphemeBreaks breaks(text);
  std::size_t keepEnd = 0;
  std::size_t offset = 0;
  for (std::size_t count = 0; offset < text.size(); ++count) {
    if (count == limit - 1) keepEnd = offset;
    if (count == limit) return std::string(text.substr(0, keepEnd)) + std::string(kEllipsis);
    offset = breaks.following(offset);
  }
  return std::string(text);
}

bool exceedsCharacters(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return false;  // every character has at least a byte
  // ... and at least a code point, which are cheaper to count.
  std::size_t codePoints = 0;
  const auto size = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < size && codePoints <= limit; ++codePoints) {
    UChar32 c;
    U8_NEXT(text.data(), i, size, c);
    (void)c;
  }
  if (codePoints <= limit) return false;
  GraphemeBreaks breaks(text);
  std::size_t offset = 0;
  for (std::size_t count = 0; count < limit && offset < text.size(); ++count)
    offset = breaks.following(offset);
  return offset < text.size();
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto composedA = composedCopy(a);
  auto composedB = composedCopy(b);
  // Two composed texts are canonically equivalent only when they are identical.
  if (!composedA && !composedB) return false;
  return (composedA ? std::string_view(*composedA) : a) ==
         (composedB ? std::string_view(*composedB) : b);
}

bool containsCharacters(std::string_view haystack, std::string_view needle) {
  auto composedHaystack = composedCopy(haystack);
  auto composedNeedle = composedCopy(needle);
  std::string_view text = composedHaystack ? std::string_view(*composedHaystack) : haystack;
  std::string_view wanted = composedNeedle ? std::string_view(*composedNeedle) : needle;
  if (wanted.empty()) return true;
  GraphemeBreaks breaks(text);
  for (std::size_t at = text.find(wanted); at != std::string_view::npos;
       at = text.find(wanted, at + 1)) {
    if (breaks.isBoundary(at) && breaks.isBoundary(at + wanted.size())) return true;
  }
  return false;
}

bool isWhitespaceCharacter(std::string_view character) {
  if (character.empty()) return false;
  std::int32_t i = 0;
  UChar32 c;
  U8_NEXT(character.data(), i, static_cast<std::int32_t>(character.size()), c);
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

}  // namespace corvane::helper
