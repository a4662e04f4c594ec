/*
 * Finds character boundaries by running an ICU character iterator over a UText, so UTF-8 bytes and
 * UTF-16 units share the same code and offsets stay in the text's own units. Both constructors
 * open the UText and pass it to attachIterator. The queries then ask the iterator, or step by code
 * points when there is none. A query moves the position held in the iterator or the UText, so even
 * a plain look-up changes state.
 */
#include "helper/text/grapheme_breaks.h"

namespace corvane::helper {

GraphemeBreaks::GraphemeBreaks(std::string_view utf8) : size_(utf8.size()) {
  UErrorCode status = U_ZERO_ERROR;
  utext_ = utext_openUTF8(nullptr, utf8.data(), static_cast<std::int64_t>(utf8.size()), &status);
  attachIterator(status);
}

GraphemeBreaks::GraphemeBreaks(const icu::UnicodeString& utf16)
    : size_(static_cast<std::size_t>(utf16.length())) {
  UErrorCode status = U_ZERO_ERROR;
  utext_ = utext_openConstUnicodeString(nullptr, &utf16, &status);
  attachIterator(status);
}

GraphemeBreaks::~GraphemeBreaks() {
  // The iterator was set on this UText, so it goes before the text is closed.
  iterator_.reset();
  if (utext_) utext_close(utext_);
}

void GraphemeBreaks::attachIterator(UErrorCode& status) {
  if (U_FAILURE(status)) return;
  iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_SUCCESS(status) && iterator_) iterator_->setText(utext_, status);
  // An iterator that could not take the text is dropped, so a null pointer is the single sign that
  // selects the code point fallback.
  if (U_FAILURE(status)) iterator_.reset();
}

// UText snaps an index inside a multi-unit character back to that character's start.
std::size_t GraphemeBreaks::codePointStart(std::size_t offset) {
  if (!utext_) return offset;
  utext_setNativeIndex(utext_, static_cast<std::int64_t>(offset));
  return static_cast<std::size_t>(utext_getNativeIndex(utext_));
}

std::size_t GraphemeBreaks::nextCodePoint(std::size_t offset) {
  // With no UText either, one code unit is the step, so a loop over offsets still moves forward.
  if (!utext_) return offset + 1;
  utext_setNativeIndex(utext_, static_cast<std::int64_t>(offset));
  utext_next32(utext_);
  return static_cast<std::size_t>(utext_getNativeIndex(utext_));
}

std::size_t GraphemeBreaks::previousCodePoint(std::size_t offset) {
  if (!utext_) return offset - 1;
  utext_setNativeIndex(utext_, static_cast<std::int64_t>(offset));
  utext_previous32(utext_);
  return static_cast<std::size_t>(utext_getNativeIndex(utext_));
}

std::size_t GraphemeBreaks::following(std::size_t offset) {
  if (offset >= size_) return size_;
  if (!iterator_) return nextCodePoint(offset);
  std::int32_t next = iterator_->following(static_cast<std::int32_t>(offset));
  return next == icu::BreakIterator::DONE ? size_ : static_cast<std::size_t>(next);
}

std::size_t GraphemeBreaks::preceding(std::size_t offset) {
  if (offset == 0) return 0;
  // An offset past the end counts as the end, so the answer is the start of the last character.
  if (offset > size_) offset = size_;
  if (!iterator_) return previousCodePoint(offset);
  std::int32_t previous = iterator_->preceding(static_cast<std::int32_t>(offset));
  return previous == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(previous);
}

bool GraphemeBreaks::isBoundary(std::size_t offset) {
  // Both ends are boundaries, even in an empty text, and anything beyond is not: with size 5,
  // offset 5 gives true and 6 gives false.
  if (offset == 0 || offset >= size_) return offset <= size_;
  if (!iterator_) return codePointStart(offset) == offset;
  return iterator_->isBoundary(static_cast<std::int32_t>(offset));
}

std::size_t graphemeCount(std::string_view utf8) {
  GraphemeBreaks breaks(utf8);
  std::size_t count = 0;
  // Each step lands on the end of a character: "e" followed by U+0301 is 3 bytes, so the offset
  // goes from 0 to 3 and the count is 1.
  for (std::size_t offset = 0; offset < utf8.size(); offset = breaks.following(offset)) ++count;
  return count;
}

}  // namespace corvane::helper
