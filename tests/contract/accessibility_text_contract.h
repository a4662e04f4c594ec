#pragma once

// What context capture relies on from the accessibility port's text: the character count,
// the selection and range queries all count in the unit `textUnit` states for the element,
// and a range never splits a code point. Instantiate with a backend type that has
//   helper::Accessibility& accessibility();
//   // The focused element showing `utf8` with the caret at UTF-16 unit `caret`, as a handle
//   // of this backend; nullptr when the backend cannot show a text field.
//   helper::AXElement field(const std::string& utf8, std::int64_t caret);

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "helper/system/accessibility.h"

namespace corvane::contract {

template <class Backend>
class AccessibilityTextContract : public ::testing::Test {
 protected:
  helper::Accessibility& ax() { return backend.accessibility(); }

  // "a😀é" with a combining accent, then "b": 6 UTF-16 units, 5 code points.
  const std::string text = "a\U0001F600e\u0301b";

  std::int64_t expectedCount(helper::TextUnit unit) const {
    return unit == helper::TextUnit::utf16 ? 6 : 5;
  }

  helper::AXResult stringFor(const helper::AXElement& element, std::int64_t location,
                             std::int64_t length) {
    return ax().copyParameterizedAttribute(element, helper::axattr::stringForRange,
                                           helper::AXTextRange{location, length});
  }

  Backend backend;
};

TYPED_TEST_SUITE_P(AccessibilityTextContract);

TYPED_TEST_P(AccessibilityTextContract, CountAndRangesUseTheStatedUnit) {
  helper::AXElement field = this->backend.field(this->text, 0);
  if (!field) GTEST_SKIP() << "this backend shows no text field";
  const helper::TextUnit unit = this->ax().textUnit(field);
  const std::int64_t count = this->expectedCount(unit);

  auto reported = this->ax().copyAttribute(field, helper::axattr::numberOfCharacters);
  EXPECT_EQ(reported.template as<double>(), static_cast<double>(count));
  EXPECT_EQ(this->stringFor(field, 0, count).template as<std::string>(), this->text);
  EXPECT_FALSE(this->stringFor(field, 0, count + 1).ok()) << "a range past the end fails";

  // Where the emoji ends: unit 3, code point 2.
  const std::int64_t afterEmoji = unit == helper::TextUnit::utf16 ? 3 : 2;
  EXPECT_EQ(this->stringFor(field, 0, afterEmoji).template as<std::string>(), "a\U0001F600");
  EXPECT_EQ(this->stringFor(field, afterEmoji, count - afterEmoji).template as<std::string>(),
            "e\u0301b");
}

TYPED_TEST_P(AccessibilityTextContract, TheSelectionUsesTheStatedUnit) {
  // The caret after the emoji: UTF-16 unit 3.
  helper::AXElement field = this->backend.field(this->text, 3);
  if (!field) GTEST_SKIP() << "this backend shows no text field";
  const helper::TextUnit unit = this->ax().textUnit(field);
  auto selection = this->ax()
                       .copyAttribute(field, helper::axattr::selectedTextRange)
                       .template as<helper::AXTextRange>();
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->location, unit == helper::TextUnit::utf16 ? 3 : 2);
  EXPECT_EQ(selection->length, 0);
}

TYPED_TEST_P(AccessibilityTextContract, WithoutAFocusedFieldThereIsNoTextToRead) {
  helper::AXElement systemWide = this->ax().systemWide();
  auto focused = this->ax().copyAttribute(systemWide, helper::axattr::focusedUIElement);
  EXPECT_FALSE(focused.template as<helper::AXElement>());
  EXPECT_FALSE(this->stringFor(systemWide, 0, 1).template as<std::string>());
}

REGISTER_TYPED_TEST_SUITE_P(AccessibilityTextContract, CountAndRangesUseTheStatedUnit,
                            TheSelectionUsesTheStatedUnit, WithoutAFocusedFieldThereIsNoTextToRead);

}  // namespace corvane::contract
