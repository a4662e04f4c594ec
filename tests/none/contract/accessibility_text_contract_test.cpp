// The text contract of the accessibility port against the fake (in both units) and the
// headless backend.
#include "tests/contract/accessibility_text_contract.h"
#include "tests/contract/backend_name.h"

#include <optional>

#include "platform/headless/headless_accessibility.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_text_field.h"

namespace corvane::contract {
namespace {

// One instantiation per text unit. The unit is handed to the fake field, so the same contract runs
// over offsets counted in UTF-16 units and in code points, which differ for a character such as an
// emoji: two units, one code point.
template <helper::TextUnit Unit>
class FakeBackend {
 public:
  static constexpr const char* name =
      Unit == helper::TextUnit::utf16 ? "fakeUtf16" : "fakeCodePoints";
  helper::Accessibility& accessibility() { return ax_; }

  // The text is set before the caret, because `offsetOf` converts the position for the text the
  // field holds at that moment.
  helper::AXElement field(const std::string& utf8, std::int64_t caret) {
    field_.setText(utf8);
    field_.select(field_.offsetOf(caret));
    ax_.focus(field_.element);
    // The element is read back through the port, as a client would find it, instead of being taken
    // from `field_`. If the focused attribute holds no element, the result is null.
    return ax_.copyAttribute(ax_.systemWide(), helper::axattr::focusedUIElement)
        .as<helper::AXElement>()
        .value_or(nullptr);
  }

 private:
  testing::FakeAccessibility ax_;
  testing::FakeTextField field_{Unit};
};

class HeadlessBackend {
 public:
  static constexpr const char* name = "headless";
  helper::Accessibility& accessibility() { return ax_; }
  // No field can exist here, so the contract gets null whatever text and caret it asks for.
  helper::AXElement field(const std::string&, std::int64_t) { return nullptr; }

 private:
  helper::headless::HeadlessAccessibility ax_;
};

using Backends = ::testing::Types<FakeBackend<helper::TextUnit::utf16>,
                                  FakeBackend<helper::TextUnit::codePoint>, HeadlessBackend>;
INSTANTIATE_TYPED_TEST_SUITE_P(Ports, AccessibilityTextContract, Backends, testing::BackendName);

}  // namespace
}  // namespace corvane::contract
