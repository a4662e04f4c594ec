#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace corvane::helper {

// Boundaries of the user-perceived characters (extended grapheme clusters) of a UTF-8 text,
// as byte offsets. The text must outlive this object.
class GraphemeBreaks {
 public:
  explicit GraphemeBreaks(std::string_view utf8);
  ~GraphemeBreaks();
  GraphemeBreaks(const GraphemeBreaks&) = delete;
  GraphemeBreaks& operator=(const GraphemeBreaks&) = delete;

  // The first boundary after `offset`, or the text's size when there is none.
  std::size_t following(std::size_t offset);
  // The last boundary before `offset`, or 0 when there is none.
  std::size_t preceding(std::size_t offset);
  bool isBoundary(std::size_t offset);

 private:
  // Code point boundaries stand in if the library cannot give an iterator.
  std::size_t nextCodePoint(std::size_t offset) const;
  std::size_t previousCodePoint(std::size_t offset) const;

  std::string_view text_;
  UText* utext_ = nullptr;
  std::unique_ptr<icu::BreakIterator> iterator_;
};

}  // namespace corvane::helper
