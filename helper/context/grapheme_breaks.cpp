#include "helper/context/grapheme_breaks.h"

#include <unicode/utf8.h>

namespace corvane::helper {

GraphemeBreaks::GraphemeBreaks(std::string_view utf8) : text_(utf8) {
  UErrorCode status = U_ZERO_ERROR;
  utext_ = utext_openUTF8(nullptr, text_.data(), static_cast<std::int64_t>(text_.size()), &status);
  if (U_FAILURE(status)) return;
  iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_SUCCESS(status) && iterator_) iterator_->setText(utext_, status);
  if (U_FAILURE(status)) iterator_.reset();
}

GraphemeBreaks::~GraphemeBreaks() {
  iterator_.reset();
  if (utext_) utext_close(utext_);
}

std::size_t GraphemeBreaks::nextCodePoint(std::size_t offset) const {
  auto i = static_cast<std::int32_t>(offset);
  UChar32 c;
  U8_NEXT(text_.data(), i, static_cast<std::int32_t>(text_.size()), c);
  (void)c;
  return static_cast<std::size_t>(i);
}

std::size_t GraphemeBreaks::previousCodePoint(std::size_t offset) const {
  auto i = static_cast<std::int32_t>(offset);
  UChar32 c;
  U8_PREV(text_.data(), 0, i, c);
  (void)c;
  return static_cast<std::size_t>(i);
}

std::size_t GraphemeBreaks::following(std::size_t offset) {
  if (offset >= text_.size()) return text_.size();
  if (!iterator_) return nextCodePoint(offset);
  std::int32_t next = iterator_->following(static_cast<std::int32_t>(offset));
  return next == icu::BreakIterator::DONE ? text_.size() : static_cast<std::size_t>(next);
}

std::size_t GraphemeBreaks::preceding(std::size_t offset) {
  if (offset == 0) return 0;
  if (offset > text_.size()) offset = text_.size();
  if (!iterator_) return previousCodePoint(offset);
  std::int32_t previous = iterator_->preceding(static_cast<std::int32_t>(offset));
  return previous == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(previous);
}

bool GraphemeBreaks::isBoundary(std::size_t offset) {
  if (offset == 0 || offset >= text_.size()) return offset <= text_.size();
  if (!iterator_) return !U8_IS_TRAIL(static_cast<std::uint8_t>(text_[offset]));
  return iterator_->isBoundary(static_cast<std::int32_t>(offset));
}

}  // namespace corvane::helper
