#include "helper/context/edit_span.h"

#include <algorithm>

#include "helper/context/characters.h"
#include "helper/text/grapheme_breaks.h"

namespace corvane::helper {

namespace {

// A text with its character boundaries, read around one position at a time.
class CharacterCursor {
 public:
  explicit CharacterCursor(std::string_view text) : text_(text), breaks_(text) {}

  std::size_t size() const { return text_.size(); }
  std::size_t next(std::size_t offset) { return breaks_.following(offset); }
  std::size_t previous(std::size_t offset) { return breaks_.preceding(offset); }
  bool isBoundary(std::size_t offset) { return breaks_.isBoundary(offset); }
  std::string_view between(std::size_t from, std::size_t to) const {
    return text_.substr(from, to - from);
  }
  // Whether the character starting at `offset` is whitespace.
  bool whitespaceAt(std::size_t offset) {
    return isWhitespaceCharacter(between(offset, next(offset)));
  }
  // Start of the code point that holds byte `offset`.
  std::size_t codePointStart(std::size_t offset) const {
    while (offset > 0 && offset < text_.size() &&
           (static_cast<unsigned char>(text_[offset]) & 0xC0) == 0x80)
      --offset;
    return offset;
  }

 private:
  std::string_view text_;
  GraphemeBreaks breaks_;
};

// Where the common prefix of characters ends in each text.
std::pair<std::size_t, std::size_t> commonPrefixEnd(CharacterCursor& a, CharacterCursor& b,
                                                    std::string_view textA,
                                                    std::string_view textB) {
  // Up to the first differing byte the texts, and so their boundaries, are the same; only the
  // character holding that byte (and the one before it, whose end depends on it) need a look.
  std::size_t limit = std::min(textA.size(), textB.size());
  std::size_t same =
      std::mismatch(textA.begin(), textA.begin() + limit, textB.begin()).first - textA.begin();
  std::size_t at = a.codePointStart(same);
  at = at == 0 ? 0 : a.previous(at);
  std::size_t atB = at;
  while (at < a.size() && atB < b.size()) {
    std::size_t endA = a.next(at);
    std::size_t endB = b.next(atB);
    if (!canonicallyEqual(a.between(at, endA), b.between(atB, endB))) break;
    at = endA;
    atB = endB;
  }
  return {at, atB};
}

// Where the common suffix of characters starts in each text, never before the prefix's end.
std::pair<std::size_t, std::size_t> commonSuffixStart(CharacterCursor& a, CharacterCursor& b,
                                                      std::string_view textA,
                                                      std::string_view textB,
                                                      std::pair<std::size_t, std::size_t> prefix) {
  std::size_t room = std::min(a.size() - prefix.first, b.size() - prefix.second);
  std::size_t same = 0;
  while (same < room && textA[textA.size() - 1 - same] == textB[textB.size() - 1 - same]) ++same;

  // Within the identical tail, the first position that is a boundary in both texts: from there
  // on both are cut into the same characters.
  const std::size_t shift = b.size() - a.size();  // modular, so negative shifts work too
  std::size_t endA = a.size() - same;
  if (!a.isBoundary(endA)) endA = a.next(endA);
  while (endA < a.size() && !b.isBoundary(endA + shift)) endA = a.next(endA);
  std::size_t endB = endA + shift;

  while (endA > prefix.first && endB > prefix.second) {
    std::size_t startA = a.previous(endA);
    std::size_t startB = b.previous(endB);
    if (!canonicallyEqual(a.between(startA, endA), b.between(startB, endB))) break;
    endA = startA;
    endB = startB;
  }
  return {endA, endB};
}

}  // namespace

EditSpan changedSpan(std::string_view baseline, std::string_view latest) {
  CharacterCursor a(baseline);
  CharacterCursor b(latest);
  auto [startA, startB] = commonPrefixEnd(a, b, baseline, latest);
  auto [endA, endB] = commonSuffixStart(a, b, baseline, latest, {startA, startB});

  // Both texts agree before the prefix's end, character for character, so one start serves
  // both: step back through them together.
  while (startA > 0) {
    std::size_t previous = a.previous(startA);
    if (a.whitespaceAt(previous)) break;
    startA = previous;
    startB = b.previous(startB);
  }
  while (endA < a.size() && !a.whitespaceAt(endA)) endA = a.next(endA);
  while (endB < b.size() && !b.whitespaceAt(endB)) endB = b.next(endB);

  return {std::string(a.between(startA, endA)), std::string(b.between(startB, endB))};
}

}  // namespace corvane::helper
