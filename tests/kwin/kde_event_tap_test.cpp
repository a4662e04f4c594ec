// The KDE keyboard tap: its contract, and the keys it hears as kglobalaccel's shortcuts while
// KWin's fake input types into a native Wayland GTK entry.
#include <glib.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "helper/keyboard/keys.h"
#include "helper/system/keyboard_codes.h"
#include "platform/kde/kde_event_tap.h"
#include "platform/kde/kde_key_synthesis.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/event_tap_contract.h"
#include "tests/support/tap_runner.h"
#include "tests/support/wayland/binding_tap_cases.h"
#include "tests/support/wayland/wayland_clients.h"
#include "tests/support/wayland/wayland_session.h"

namespace corvane::testing {
namespace {

namespace wl = helper::wayland;
using namespace bindingtap;

class WaylandEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    CORVANE_REQUIRE_WAYLAND();
    std::signal(SIGPIPE, SIG_IGN);
  }
};
const auto* const kWayland = ::testing::AddGlobalTestEnvironment(new WaylandEnvironment);

// The tap as the Wayland connector builds it: the seat's keymap as fake input of this process
// read it, that keyboard's keys told to the tap as this process's own.
class KdeKeys {
 public:
  // kglobalaccel has one name for both Shifts: the right-hand one is bound.
  static constexpr std::int64_t kRecordedShift = kRightShift;
  static constexpr std::uint64_t kRecordedShiftDown = kRightShiftDown;
  static constexpr bool kBothShiftsBound = false;

  KdeKeys()
      : display_(wl::WaylandDisplay::connect()),
        own_(helper::kde::KdeKeySynthesis::create(display_)) {
    EXPECT_TRUE(own_) << "no fake input";
    auto posted = std::make_shared<helper::linuxdesktop::PostedKeys>();
    if (own_) own_->tellPostsTo(posted);
    tap_ = std::make_unique<helper::kde::KdeEventTap>(
        own_ ? own_->keymap().facts() : helper::linuxdesktop::KeymapFacts{}, posted);
  }
  helper::kde::KdeEventTap& tap() { return *tap_; }
  wl::WaylandKeySynthesis& own() { return *own_; }
  // Another keyboard of the same kind, a user's.
  std::unique_ptr<wl::WaylandKeySynthesis> makeKeyboard() {
    return helper::kde::KdeKeySynthesis::create(display_);
  }
  std::shared_ptr<wl::WaylandDisplay> display() { return display_; }

 private:
  std::shared_ptr<wl::WaylandDisplay> display_;
  std::unique_ptr<helper::kde::KdeKeySynthesis> own_;
  std::unique_ptr<helper::kde::KdeEventTap> tap_;
};

struct KdeTapBackend {
  static constexpr const char* name = "kglobalaccel";
  KdeKeys keys;
  helper::EventTap& port() { return keys.tap(); }
};

}  // namespace
}  // namespace corvane::testing

namespace corvane::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Wayland, EventTapContract, corvane::testing::KdeTapBackend,
                               corvane::testing::BackendName);
}  // namespace corvane::contract

namespace corvane::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(Kde, BindingTapTest, corvane::testing::KdeKeys);

namespace {

using KdeTapTest = BindingTapTest<KdeKeys>;

// The service has one name for left and right Shift: the right-hand key gets the shortcut,
// the other is refused, and either key triggers it.
TEST_F(KdeTapTest, KeysTheServiceCannotTellApartShareOneShortcut) {
  TapRunner runner(keys_.tap());
  ASSERT_TRUE(runner.installed());
  keys_.tap().setShortcutKeys({kLeftShift, kRightShift});
  ASSERT_TRUE(waitForBound({kRightShift}));
  EXPECT_EQ(keys_.tap().refusedSwallowedKeys(), Codes{kLeftShift});
  post(*user_, kLeftShift, true, kLeftShiftDown);
  post(*user_, kLeftShift, false, 0);
  const std::vector<SeenEvent> expected = {
      {helper::KeyEventKind::modifierChanged, kRightShift, kRightShiftDown, 0, false},
      {helper::KeyEventKind::modifierChanged, kRightShift, 0, 0, false},
  };
  EXPECT_EQ(runner.waitForEvents(expected.size()), expected);
}

}  // namespace
}  // namespace corvane::testing
