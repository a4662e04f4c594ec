// The AT-SPI accessibility backend against GTK applications on the session's accessibility
// bus: the port's two contract suites, then what only the real bus shows.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/contract/accessibility_contract.h"
#include "tests/contract/accessibility_text_contract.h"
#include "tests/contract/backend_name.h"
#include "tests/support/desktop.h"
#include "tests/x11/atspi_support.h"
#include "tests/x11/fixture_app.h"

namespace corvane::testing {
namespace {

class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { CORVANE_REQUIRE_DESKTOP(); }
};
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

using contract::Widget;

const char* widgetName(Widget widget) {
  switch (widget) {
    case Widget::textArea:
      return "view";
    case Widget::passwordField:
      return "password";
    default:
      return "entry";
  }
}

// Whether the running test is the contract's untrusted case. The session's accessibility is
// switched off for it alone, so that one instantiation runs every case and none skips (the
// desktop run fails on skipped tests).
bool untrustedCase() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return test && std::string(test->name()) == "UntrustedEveryCallIsApiDisabled";
}

// Plays one GTK application at a time.
class AtspiTraits {
 public:
  static constexpr const char* name = "atspi";
  AtspiTraits() : session_(!untrustedCase()), ax_(openAtspi()) {}
  ~AtspiTraits() { stop(); }
  AtspiTraits(const AtspiTraits&) = delete;
  AtspiTraits& operator=(const AtspiTraits&) = delete;

  helper::Accessibility& accessibility() { return *ax_; }
  bool canPlayApplications() { return true; }

  std::int32_t show(Widget widget, const std::string& text, const std::string& title) {
    stop();
    app_ = std::make_unique<FixtureApp>(title);
    widget_ = widgetName(widget);
    EXPECT_TRUE(app_->ready()) << app_->error();
    EXPECT_TRUE(app_->set(widget_, text));
    if (widget == Widget::readOnlyField) {
      EXPECT_TRUE(app_->request({{"cmd", "editable"}, {"widget", widget_}, {"editable", false}}));
    }
    const int end = codePointsBefore(text, static_cast<std::int64_t>(text.size()) * 2);
    EXPECT_TRUE(app_->select(widget_, end, end));
    EXPECT_TRUE(app_->focus(widget_));
    if (ax_->isProcessTrusted()) {
      const char* role = widget == Widget::textArea ? "AXTextArea" : "AXTextField";
      EXPECT_TRUE(awaitFocusedRole(*ax_, role)) << "the bus never saw the focus";
    }
    return app_->pid();
  }

  std::string shownText() {
    auto texts = app_ ? app_->texts() : std::nullopt;
    if (!texts) return "<no answer>";
    if (widget_ == std::string("view")) return texts->view;
    return widget_ == std::string("password") ? texts->password : texts->entry;
  }
  void hang() {
    if (app_ && ::kill(app_->pid(), SIGSTOP) == 0) stopped_ = true;
  }
  // An application of the bus keeps the active window with no widget focused: with no active
  // window on the bus at all, the focus may be in an application outside it.
  void clearFocus() {
    show(Widget::textField, "", "Unfocused");
    EXPECT_TRUE(app_->request({{"cmd", "unfocus"}}));
  }

  FixtureApp* app() { return app_.get(); }

 private:
  void stop() {
    if (app_ && stopped_) ::kill(app_->pid(), SIGCONT);
    stopped_ = false;
    app_.reset();
  }

  SessionAccessibility session_;
  std::unique_ptr<helper::atspi::AtspiAccessibility> ax_;
  std::unique_ptr<FixtureApp> app_;
  const char* widget_ = "entry";
  bool stopped_ = false;
};

// The text contract's field: a GTK entry with the caret where asked.
class AtspiTextBackend {
 public:
  static constexpr const char* name = "atspi";
  helper::Accessibility& accessibility() { return traits_.accessibility(); }
  helper::AXElement field(const std::string& utf8, std::int64_t caret) {
    traits_.show(Widget::textField, utf8, "Texte");
    const int at = codePointsBefore(utf8, caret);
    EXPECT_TRUE(traits_.app()->select("entry", at, at));
    return focusedElement(traits_.accessibility());
  }

 private:
  AtspiTraits traits_;
};

// A window of an application without the accessibility bridge has the focus: the bus cannot
// tell what is focused, which must not read as "nothing is focused" (a paste there would be
// judged to have no text field).
TEST(AtspiFocus, AnApplicationOffTheBusLeavesTheFocusUnknown) {
  AtspiTraits traits;
  helper::Accessibility& ax = traits.accessibility();
  ASSERT_TRUE(ax.isProcessTrusted());
  FixtureApp offBus("Off the bus", {"NO_AT_BRIDGE=1"});
  ASSERT_TRUE(offBus.ready()) << offBus.error();
  ASSERT_TRUE(offBus.focus("entry"));
  const helper::AXResult read = ax.copyAttribute(ax.systemWide(), helper::axattr::focusedUIElement);
  EXPECT_FALSE(read.as<helper::AXElement>());
  EXPECT_NE(read.code, helper::axcode::noValue);
}

}  // namespace
}  // namespace corvane::testing

namespace corvane::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Desktop, AccessibilityContract, corvane::testing::AtspiTraits,
                               corvane::testing::BackendName);
INSTANTIATE_TYPED_TEST_SUITE_P(Desktop, AccessibilityTextContract,
                               corvane::testing::AtspiTextBackend, corvane::testing::BackendName);
}  // namespace corvane::contract
