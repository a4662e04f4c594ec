#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fake_accessibility.h"

namespace corvane::testing {

// A text field served the way applications serve one: "AXValue", "AXNumberOfCharacters" in
// UTF-16 units, "AXSelectedTextRange", and "AXStringForRange" cut from the value by UTF-16
// range (a range outside the text fails). Every range asked for is recorded.
class FakeTextField {
 public:
  explicit FakeTextField(std::string label = "text field");

  std::shared_ptr<FakeElement> element;

  void setText(std::string_view utf8);
  void select(std::int64_t location, std::int64_t length = 0);
  // The application stops answering range queries.
  void refuseRanges();
  const std::vector<helper::AXTextRange>& rangeQueries() const { return state_->queries; }

 private:
  struct State {
    std::u16string units;
    std::vector<helper::AXTextRange> queries;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace corvane::testing
