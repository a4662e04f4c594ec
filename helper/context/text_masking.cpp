#include "helper/context/text_masking.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "helper/context/characters.h"

namespace corvane::helper {

namespace {

constexpr const char* kWhitespaceRun = "\\s+";
constexpr const char* kEmailAddress = "[\\w.+-]+@[\\w-]+(\\.[\\w-]+)+";
constexpr const char* kDigitRun = "\\d[\\d .\\-]{3,}\\d";

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Every match of `pattern`, left to right and without overlap, replaced by `replacement`
// (which holds no '$' or '\', so it is taken literally). Unchanged if the pattern cannot run.
icu::UnicodeString replaceAll(const icu::UnicodeString& text, const char* pattern,
                              std::string_view replacement) {
  UErrorCode status = U_ZERO_ERROR;
  icu::RegexMatcher matcher(icu::UnicodeString(pattern, -1, US_INV), text, 0, status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString result = matcher.replaceAll(fromUtf8(replacement), status);
  return U_SUCCESS(status) ? result : text;
}

bool isTrimmed(UChar32 c) {
  return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

icu::UnicodeString trim(const icu::UnicodeString& text) {
  std::int32_t start = 0;
  std::int32_t end = text.length();
  while (start < end && isTrimmed(text.char32At(start))) start = text.moveIndex32(start, 1);
  while (end > start) {
    std::int32_t last = text.moveIndex32(end, -1);
    if (!isTrimmed(text.char32At(last))) break;
    end = last;
  }
  return icu::UnicodeString(text, start, end - start);
}

icu::UnicodeString collapsed(const icu::UnicodeString& text) {
  return trim(replaceAll(text, kWhitespaceRun, " "));
}

}  // namespace

std::string collapse(std::string_view text) {
  return toUtf8(collapsed(fromUtf8(text)));
}

std::string redact(std::string_view text) {
  icu::UnicodeString masked = collapsed(fromUtf8(text));
  masked = replaceAll(masked, kEmailAddress, kEllipsis);
  masked = replaceAll(masked, kDigitRun, kEllipsis);
  return toUtf8(trim(masked));
}

std::string trimWhitespace(std::string_view text) {
  return toUtf8(trim(fromUtf8(text)));
}

}  // namespace corvane::helper
