#include "tests/support/fake_text_field.h"

#include <unicode/unistr.h>

namespace corvane::testing {

namespace axattr = helper::axattr;
namespace axcode = helper::axcode;

FakeTextField::FakeTextField(std::string label)
    : element(FakeAccessibility::makeElement(std::move(label))) {
  element->parameterized[axattr::stringForRange] =
      [state = state_](const AXValue& parameter) -> AXResult {
    const auto* range = std::get_if<helper::AXTextRange>(&parameter);
    if (!range) return {axcode::illegalArgument, {}};
    state->queries.push_back(*range);
    const auto size = static_cast<std::int64_t>(state->units.size());
    if (range->location < 0 || range->length < 0 || range->location > size ||
        range->length > size - range->location)
      return {axcode::illegalArgument, {}};
    icu::UnicodeString piece(state->units.data() + range->location,
                             static_cast<std::int32_t>(range->length));
    std::string text;
    piece.toUTF8String(text);  // a cut surrogate pair comes out as U+FFFD
    return {axcode::success, std::move(text)};
  };
  setText("");
  select(0);
}

void FakeTextField::setText(std::string_view utf8) {
  icu::UnicodeString units = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  state_->units.assign(units.getBuffer(), static_cast<std::size_t>(units.length()));
  element->set(axattr::value, std::string(utf8));
  element->set(axattr::numberOfCharacters, static_cast<double>(units.length()));
}

void FakeTextField::select(std::int64_t location, std::int64_t length) {
  element->set(axattr::selectedTextRange, helper::AXTextRange{location, length});
}

void FakeTextField::refuseRanges() {
  element->parameterized.erase(axattr::stringForRange);
}

}  // namespace corvane::testing
