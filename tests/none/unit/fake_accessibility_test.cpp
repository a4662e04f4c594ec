// The fake accessibility service behaves as the system does where the services depend on it:
// a new handle per element-valued call, identity through `sameElement`, timeouts per handle.
#include "tests/support/fake_accessibility.h"

#include <functional>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

namespace axattr = helper::axattr;
namespace axcode = helper::axcode;

class FakeAccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ax.focus(field);
    field->set(axattr::parent, AXElement(window));
    field->set(axattr::value, std::string("texte"));
    ax.app(kPid)->set(axattr::focusedWindow, AXElement(window));
  }

  AXElement read(const AXElement& element, const char* attribute) {
    return ax.copyAttribute(element, attribute).as<AXElement>().value_or(nullptr);
  }
  AXElement focused() { return read(ax.systemWide(), axattr::focusedUIElement); }

  static constexpr std::int32_t kPid = 42;
  FakeAccessibility ax;
  std::shared_ptr<FakeElement> field = FakeAccessibility::makeElement("field");
  std::shared_ptr<FakeElement> window = FakeAccessibility::makeElement("window");
};

TEST_F(FakeAccessibilityTest, EveryElementValuedCallGivesAFreshHandleOfTheSameElement) {
  struct Case {
    const char* name;
    std::function<AXElement()> get;
  };
  const Case cases[] = {
      {"focused element", [this] { return focused(); }},
      {"parent", [this] { return read(focused(), axattr::parent); }},
      {"application's window",
       [this] { return read(ax.application(kPid), axattr::focusedWindow); }},
      {"application", [this] { return ax.application(kPid); }},
      {"system-wide", [this] { return ax.systemWide(); }},
  };
  for (const Case& c : cases) {
    AXElement first = c.get();
    AXElement second = c.get();
    ASSERT_TRUE(first && second) << c.name;
    EXPECT_NE(first, second) << c.name;
    EXPECT_TRUE(ax.sameElement(first, second)) << c.name;
  }
  EXPECT_FALSE(ax.sameElement(focused(), read(focused(), axattr::parent)));
  EXPECT_FALSE(ax.sameElement(nullptr, nullptr));
}

TEST_F(FakeAccessibilityTest, AMessagingTimeoutBelongsToTheHandleItWasSetOn) {
  field->responseDelay = 0.2;
  AXElement shortened = focused();
  AXElement other = focused();
  ax.setMessagingTimeout(shortened, 0.1);
  EXPECT_EQ(ax.copyAttribute(shortened, axattr::value).code, axcode::cannotComplete);
  EXPECT_TRUE(ax.copyAttribute(other, axattr::value).ok());
  EXPECT_TRUE(ax.copyAttribute(focused(), axattr::value).ok()) << "a fresh handle has none";

  // The system-wide timeout is the default of every handle without its own.
  ax.setMessagingTimeout(ax.systemWide(), 0.1);
  EXPECT_EQ(ax.copyAttribute(other, axattr::value).code, axcode::cannotComplete);
  EXPECT_EQ(ax.copyAttribute(focused(), axattr::value).code, axcode::cannotComplete);
  ax.setMessagingTimeout(other, 0.5);
  EXPECT_TRUE(ax.copyAttribute(other, axattr::value).ok());
  EXPECT_EQ(field->lastCallTimeout, 0.5);
  ax.setMessagingTimeout(ax.systemWide(), 0);
  EXPECT_TRUE(ax.copyAttribute(focused(), axattr::value).ok());
  EXPECT_EQ(field->lastCallTimeout, FakeAccessibility::platformDefaultTimeout);
}

TEST_F(FakeAccessibilityTest, OnlyHandedOutHandlesReachAnElement) {
  EXPECT_EQ(ax.copyAttribute(field, axattr::value).code, axcode::illegalArgument);
  EXPECT_EQ(field->reads, 0);
}

}  // namespace
}  // namespace corvane::testing
