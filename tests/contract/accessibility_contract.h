#pragma once

// What the services rely on from the accessibility port beyond text, as one typed suite. A
// backend joins it with a traits class that holds the port and plays the other applications:
//
//   helper::Accessibility& accessibility();
//   bool canPlayApplications();  // false where no application can be shown (no desktop)
//   // Brings to the front an application whose window, titled `title`, has the focus on a
//   // `widget` showing `text` with the caret at its end; gives the application's process id.
//   std::int32_t show(Widget widget, const std::string& text, const std::string& title);
//   std::string shownText();     // the widget's text as its application holds it
//   void hang();                 // the shown application stops answering, until the traits go
//   void clearFocus();           // nothing has the keyboard focus
//
// Roles, subroles and attribute names are the product's ("AXTextField"); a backend whose
// system names them otherwise translates them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "helper/system/accessibility.h"

namespace corvane::contract {

enum class Widget { textField, textArea, passwordField, readOnlyField };

template <class Traits>
class AccessibilityContract : public ::testing::Test {
 protected:
  // The services' longest messaging timeout; a hung application must not hold a call longer.
  static constexpr double kTimeout = 0.5;

  helper::Accessibility& ax() { return traits.accessibility(); }

  bool canShow() { return traits.canPlayApplications() && ax().isProcessTrusted(); }

  helper::AXElement focused() {
    return ax()
        .copyAttribute(ax().systemWide(), helper::axattr::focusedUIElement)
        .template as<helper::AXElement>()
        .value_or(nullptr);
  }

  std::optional<std::string> stringOf(const helper::AXElement& element, const char* attribute) {
    return ax().copyAttribute(element, attribute).template as<std::string>();
  }

  // The nearest element at or above `element` whose role is `role`, within 25 steps (the
  // context capture's climb).
  helper::AXElement above(helper::AXElement element, const char* role) {
    for (int step = 0; element && step < 25; ++step) {
      if (stringOf(element, helper::axattr::role) == role) return element;
      element = ax().copyAttribute(element, helper::axattr::parent)
                    .template as<helper::AXElement>()
                    .value_or(nullptr);
    }
    return nullptr;
  }

  Traits traits;
};

TYPED_TEST_SUITE_P(AccessibilityContract);

// Untrusted, nothing is readable or writable, and every call says why.
TYPED_TEST_P(AccessibilityContract, UntrustedEveryCallIsApiDisabled) {
  if (this->ax().isProcessTrusted()) GTEST_SKIP() << "trusted here";
  helper::Accessibility& ax = this->ax();
  std::int32_t pid = 1;
  if (this->traits.canPlayApplications()) pid = this->traits.show(Widget::textField, "x", "W");
  namespace attr = helper::axattr;
  for (const helper::AXElement& element : {ax.systemWide(), ax.application(pid)}) {
    for (const char* attribute : {attr::focusedUIElement, attr::role, attr::focusedWindow}) {
      EXPECT_EQ(ax.copyAttribute(element, attribute).code, helper::axcode::apiDisabled)
          << attribute;
    }
    EXPECT_EQ(
        ax.copyParameterizedAttribute(element, attr::stringForRange, helper::AXTextRange{0, 1})
            .code,
        helper::axcode::apiDisabled);
    EXPECT_FALSE(ax.attributeNames(element));
    EXPECT_FALSE(ax.isAttributeSettable(element, attr::selectedText));
    EXPECT_EQ(ax.setAttribute(element, attr::selectedText, std::string("y")),
              helper::axcode::apiDisabled);
  }
}

// The focus verdict tells "nothing focused" from other failures by this code.
TYPED_TEST_P(AccessibilityContract, NothingFocusedIsNoValue) {
  const bool trusted = this->ax().isProcessTrusted();
  if (trusted && !this->traits.canPlayApplications()) GTEST_SKIP() << "cannot clear the focus";
  if (this->traits.canPlayApplications()) this->traits.clearFocus();
  auto read = this->ax().copyAttribute(this->ax().systemWide(), helper::axattr::focusedUIElement);
  EXPECT_FALSE(read.template as<helper::AXElement>());
  EXPECT_EQ(read.code, trusted ? helper::axcode::noValue : helper::axcode::apiDisabled);
}

// Services read the focus again and again: identity is `sameElement`, never the handle.
TYPED_TEST_P(AccessibilityContract, EachReadHandsOutAFreshHandleOfTheSameElement) {
  if (!this->canShow()) GTEST_SKIP() << "no application can be shown here";
  const std::int32_t pid = this->traits.show(Widget::textField, "abc", "Notes");
  helper::AXElement first = this->focused();
  helper::AXElement second = this->focused();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_TRUE(this->ax().sameElement(first, second));
  EXPECT_FALSE(this->ax().sameElement(first, this->ax().systemWide()));
  EXPECT_FALSE(this->ax().sameElement(first, this->ax().application(pid)));
  EXPECT_TRUE(this->ax().sameElement(this->ax().application(pid), this->ax().application(pid)));
}

// Roles and subroles classify the target; the window above it and the application's
// focused window give the title.
TYPED_TEST_P(AccessibilityContract, RolesSubrolesAndTheWindowAbove) {
  if (!this->canShow()) GTEST_SKIP() << "no application can be shown here";
  struct Case {
    Widget widget;
    const char* role;
    std::optional<std::string> subrole;
  };
  const std::vector<Case> cases = {
      {Widget::textField, "AXTextField", std::nullopt},
      {Widget::textArea, "AXTextArea", std::nullopt},
      {Widget::passwordField, "AXTextField", "AXSecureTextField"},
  };
  namespace attr = helper::axattr;
  for (const Case& c : cases) {
    const std::int32_t pid = this->traits.show(c.widget, "texte", "Fenêtre 12");
    helper::AXElement target = this->focused();
    ASSERT_TRUE(target) << c.role;
    EXPECT_EQ(this->stringOf(target, attr::role), c.role);
    EXPECT_EQ(this->stringOf(target, attr::subrole), c.subrole) << c.role;

    helper::AXElement window = this->above(target, "AXWindow");
    ASSERT_TRUE(window) << c.role;
    EXPECT_EQ(this->stringOf(window, attr::title), "Fenêtre 12");
    helper::AXElement app = this->ax().application(pid);
    EXPECT_EQ(this->stringOf(app, attr::role), "AXApplication");
    auto focusedWindow = this->ax().copyAttribute(app, attr::focusedWindow);
    ASSERT_TRUE(focusedWindow.template as<helper::AXElement>()) << c.role;
    EXPECT_TRUE(this->ax().sameElement(*focusedWindow.template as<helper::AXElement>(), window));
  }
}

TYPED_TEST_P(AccessibilityContract, ATextFieldNamesItsTextAttributes) {
  if (!this->canShow()) GTEST_SKIP() << "no application can be shown here";
  this->traits.show(Widget::textField, "abc", "Notes");
  auto names = this->ax().attributeNames(this->focused());
  ASSERT_TRUE(names);
  namespace attr = helper::axattr;
  for (const char* name :
       {attr::role, attr::value, attr::selectedTextRange, attr::numberOfCharacters}) {
    EXPECT_NE(std::find(names->begin(), names->end(), name), names->end()) << name;
  }
}

// The direct write trusts the code: 0 only when the text went in, and a refused write leaves
// the text as it was (the paste then falls back to the clipboard; a write that half happened
// would insert the text twice).
TYPED_TEST_P(AccessibilityContract, ASelectedTextSetReportsWhatHappened) {
  if (!this->canShow()) GTEST_SKIP() << "no application can be shown here";
  struct Case {
    Widget widget;
    bool accepted;
  };
  namespace attr = helper::axattr;
  for (const Case& c : {Case{Widget::textField, true}, Case{Widget::readOnlyField, false}}) {
    this->traits.show(c.widget, "Bonjour ", "Notes");
    helper::AXElement target = this->focused();
    ASSERT_TRUE(target);
    EXPECT_EQ(this->ax().isAttributeSettable(target, attr::selectedText), c.accepted);
    const std::int32_t code =
        this->ax().setAttribute(target, attr::selectedText, std::string("à tous"));
    EXPECT_EQ(code == helper::axcode::success, c.accepted) << code;
    const std::string expected = c.accepted ? "Bonjour à tous" : "Bonjour ";
    EXPECT_EQ(this->traits.shownText(), expected);
    EXPECT_EQ(this->stringOf(target, attr::value), expected);
  }
}

// A hung application costs a call its messaging timeout, then the call gives up.
TYPED_TEST_P(AccessibilityContract, AHungApplicationGivesUpWithCannotComplete) {
  if (!this->canShow()) GTEST_SKIP() << "no application can be shown here";
  const std::int32_t pid = this->traits.show(Widget::textField, "abc", "Notes");
  helper::AXElement target = this->focused();
  ASSERT_TRUE(target);
  helper::AXElement app = this->ax().application(pid);
  this->ax().setMessagingTimeout(target, this->kTimeout);
  this->ax().setMessagingTimeout(app, this->kTimeout);
  this->traits.hang();
  namespace attr = helper::axattr;
  EXPECT_EQ(this->ax().copyAttribute(target, attr::role).code, helper::axcode::cannotComplete);
  EXPECT_EQ(this->ax().copyAttribute(app, attr::focusedWindow).code,
            helper::axcode::cannotComplete);
  EXPECT_FALSE(this->ax().isAttributeSettable(target, attr::selectedText));
  EXPECT_NE(this->ax().setAttribute(target, attr::selectedText, std::string("x")),
            helper::axcode::success);
}

REGISTER_TYPED_TEST_SUITE_P(AccessibilityContract, UntrustedEveryCallIsApiDisabled,
                            NothingFocusedIsNoValue, EachReadHandsOutAFreshHandleOfTheSameElement,
                            RolesSubrolesAndTheWindowAbove, ATextFieldNamesItsTextAttributes,
                            ASelectedTextSetReportsWhatHappened,
                            AHungApplicationGivesUpWithCannotComplete);

}  // namespace corvane::contract
