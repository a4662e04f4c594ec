#include "tests/support/fake_text_field.h"

#include <unicode/unistr.h>

namespace corvane::testing {

namespace axattr = helper::axattr;
namespace axcode = helper::axcode;
using helper::TextUnit;

namespace {

icu::UnicodeString asUnicode(const std::u16string& units) {
  return icu::UnicodeString(units.data(), static_cast<std::int32_t>(units.size()));
}

}  // namespace

FakeTextField::FakeTextField(std::string label, TextUnit unit)
    : element(FakeAccessibility::makeElement(std::move(label))) {
  state_->unit = unit;
  element->textUnit = unit;
  element->parameterized[axattr::stringForRange] =
      [state = state_](const AXValue& parameter) -> AXResult {
    const auto* range = std::get_if<helper::AXTextRange>(&parameter);
    if (!range) return {axcode::illegalArgument, {}};
    state->queries.push_back(*range);
    auto span = state->span(*range);
    if (!span) return {axcode::illegalArgument, {}};
    icu::UnicodeString piece(state->units.data() + span->first,
                             static_cast<std::int32_t>(span->second));
    std::string text;
    piece.toUTF8String(text);  // a cut surrogate pair comes out as U+FFFD
    return {axcode::success, std::move(text)};
  };
  setText("");
  select(0);
}

std::optional<std::pair<std::size_t, std::size_t>> FakeTextField::State::span(
    helper::AXTextRange range) const {
  const icu::UnicodeString text = asUnicode(units);
  const std::int64_t size = unit == TextUnit::utf16 ? text.length() : text.countChar32();
  if (range.location < 0 || range.length < 0 || range.location > size ||
      range.length > size - range.location)
    return std::nullopt;
  if (unit == TextUnit::utf16)
    return std::pair<std::size_t, std::size_t>(range.location, range.length);
  auto start = text.moveIndex32(0, static_cast<std::int32_t>(range.location));
  auto end = text.moveIndex32(start, static_cast<std::int32_t>(range.length));
  return std::pair<std::size_t, std::size_t>(start, end - start);
}

void FakeTextField::setText(std::string_view utf8) {
  icu::UnicodeString units = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  state_->units.assign(units.getBuffer(), static_cast<std::size_t>(units.length()));
  const std::int32_t count = state_->unit == TextUnit::utf16 ? units.length() : units.countChar32();
  element->set(axattr::value, std::string(utf8));
  element->set(axattr::numberOfCharacters, static_cast<double>(count));
}

void FakeTextField::select(std::int64_t location, std::int64_t length) {
  element->set(axattr::selectedTextRange, helper::AXTextRange{location, length});
}

std::int64_t FakeTextField::offsetOf(std::int64_t units) const {
  if (state_->unit == TextUnit::utf16) return units;
  return asUnicode(state_->units).countChar32(0, static_cast<std::int32_t>(units));
}

void FakeTextField::refuseRanges() {
  element->parameterized.erase(axattr::stringForRange);
}

}  // namespace corvane::testing
