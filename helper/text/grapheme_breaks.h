#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace corvane::helper {

// Boundaries of the user-perceived characters (extended grapheme clusters) of a text, as
// offsets in the text's own code units: bytes for UTF-8, UTF-16 units for a UnicodeString.
// The text must outlive this object.
class GraphemeBreaks {
 public:
  explicit GraphemeBreaks(std::string_view utf8);
  explicit GraphemeBreaks(const icu::UnicodeString& utf16);
  ~GraphemeBreaks();
  GraphemeBreaks(const GraphemeBreaks&) = delete;
  GraphemeBreaks& operator=(const GraphemeBreaks&) = delete;

  // The first boundary after `offset`, or the text's size when there is none.
  std::size_t following(std::size_t offset);
  // The last boundary before `offset`, or 0 when there is none.
  std::size_t preceding(std::size_t offset);
  bool isBoundary(std::size_t offset);

 private:
  void attachIterator(UErrorCode& status);
  // Code point boundaries stand in if the library cannot give an iterator.
  std::size_t codePointStart(std::size_t offset);
  std::size_t nextCodePoint(std::size_t offset);
  std::size_t previousCodePoint(std::size_t offset);

  std::size_t size_ = 0;
  UText* utext_ = nullptr;
  std::unique_ptr<icu::BreakIterator> iterator_;
};

// User-perceived characters of a UTF-8 text.
std::size_t graphemeCount(std::string_view utf8);

}  // namespace corvane::helper
