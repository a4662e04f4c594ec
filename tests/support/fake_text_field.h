#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/fake_accessibility.h"

namespace corvane::testing {

// A text field served the way applications serve one: "AXValue", "AXNumberOfCharacters",
// "AXSelectedTextRange", and "AXStringForRange" cut from the value (a range outside the text
// fails). Counts, ranges and offsets are in the field's unit: UTF-16 units, or code points as
// some desktops count them. Every range asked for is recorded.
class FakeTextField {
 public:
  explicit FakeTextField(std::string label = "text field",
                         helper::TextUnit unit = helper::TextUnit::utf16);
  explicit FakeTextField(helper::TextUnit unit) : FakeTextField("text field", unit) {}

  std::shared_ptr<FakeElement> element;

  void setText(std::string_view utf8);
  // In the field's unit.
  void select(std::int64_t location, std::int64_t length = 0);
  // The offset in the field's unit where UTF-16 offset `units` of the text falls.
  std::int64_t offsetOf(std::int64_t units) const;
  // The application stops answering range queries.
  void refuseRanges();
  const std::vector<helper::AXTextRange>& rangeQueries() const { return state_->queries; }

 private:
  struct State {
    helper::TextUnit unit;
    std::u16string units;
    std::vector<helper::AXTextRange> queries;
    // Where the range (in the field's unit) lies in `units`; nothing when outside the text.
    std::optional<std::pair<std::size_t, std::size_t>> span(helper::AXTextRange range) const;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace corvane::testing
