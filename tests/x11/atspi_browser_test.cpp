// The AT-SPI backend against the real browser: its web accessibility switched on through the
// port, the page's markers, address and text as the services read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/atspi/atspi_names.h"
#include "tests/support/desktop.h"
#include "tests/x11/atspi_support.h"

namespace corvane::testing {
namespace {

namespace attr = helper::axattr;

// The browser on its page, with a backend of the test's own.
class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DESKTOP();
    ASSERT_TRUE(ax) << "no accessibility bus";
    ASSERT_EQ(page.error(), "");
  }

  SessionAccessibility session{true};
  std::unique_ptr<helper::atspi::AtspiAccessibility> ax = openAtspi();
  BrowserPage page;
};

// The enabler's switch brings the page into the tree; the focused text area then carries the
// web markers, its document the page address, and its text counts code points.
TEST_F(Browser, WebAccessibilityOpensThePageToTheServices) {
  helper::AXElement app = page.application(*ax);
  ASSERT_TRUE(app) << "the browser never joined the accessibility bus";
  const char* enhanced = helper::atspi::atspiattr::enhancedUserInterface;
  EXPECT_EQ(ax->copyAttribute(app, enhanced).as<bool>(), false);
  EXPECT_EQ(ax->setAttribute(app, enhanced, true), helper::axcode::success);
  EXPECT_EQ(ax->copyAttribute(app, enhanced).as<bool>(), true);

  ASSERT_TRUE(awaitFocusedRole(*ax, "AXTextArea", 20)) << "the text area never had the focus";
  helper::AXElement area = focusedElement(*ax);
  auto names = ax->attributeNames(area);
  ASSERT_TRUE(names);
  for (const char* marker : {"AXDOMIdentifier", "AXDOMClassList", "ChromeAXNodeId"})
    EXPECT_NE(std::find(names->begin(), names->end(), marker), names->end()) << marker;
  // This engine offers no editable-text interface: a direct write could only be refused.
  EXPECT_FALSE(ax->isAttributeSettable(area, attr::selectedText));

  EXPECT_EQ(ax->textUnit(area), helper::TextUnit::codePoint);
  EXPECT_EQ(ax->copyAttribute(area, attr::numberOfCharacters).as<double>(), 9.0);
  EXPECT_EQ(ax->copyParameterizedAttribute(area, attr::stringForRange, helper::AXTextRange{3, 3})
                .as<std::string>(),
            "😀 d");

  // The context capture's climb finds the address on the document.
  std::optional<std::string> address;
  helper::AXElement element = area;
  for (int step = 0; element && step < 25 && !address; ++step) {
    address = ax->copyAttribute(element, attr::url).as<std::string>();
    element = ax->copyAttribute(element, attr::parent).as<helper::AXElement>().value_or(nullptr);
  }
  EXPECT_EQ(address, page.url());

  // Nothing to switch off in this engine: the port says so by forgetting it switched it on.
  EXPECT_EQ(ax->setAttribute(app, enhanced, false), helper::axcode::success);
  EXPECT_EQ(ax->copyAttribute(app, enhanced).as<bool>(), false);
}

}  // namespace
}  // namespace corvane::testing
