// The sway keyboard tap: its contract, and the keys it hears through sway's run-time bindings
// while a virtual keyboard types into a native Wayland GTK entry.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "helper/keyboard/keys.h"
#include "helper/system/keyboard_codes.h"
#include "platform/sway/sway_event_tap.h"
#include "platform/sway/sway_ipc.h"
#include "platform/wayland/wlr_key_synthesis.h"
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

void pause(std::chrono::milliseconds time) {
  std::this_thread::sleep_for(time);
}

std::string swaySocket() {
  const char* path = std::getenv("SWAYSOCK");
  return path ? path : "";
}

// The tap as the Wayland connector builds it: the seat's keymap as a virtual keyboard of
// this process read it, that keyboard's keys told to the tap as this process's own.
class SwayKeys {
 public:
  // sway binds each key by its key code: both Shifts while recording.
  static constexpr std::int64_t kRecordedShift = kLeftShift;
  static constexpr std::uint64_t kRecordedShiftDown = kLeftShiftDown;
  static constexpr bool kBothShiftsBound = true;

  SwayKeys()
      : display_(wl::WaylandDisplay::connect()), own_(wl::WlrKeySynthesis::create(display_)) {
    EXPECT_TRUE(own_) << "no virtual keyboard";
    auto posted = std::make_shared<helper::linuxdesktop::PostedKeys>();
    if (own_) own_->tellPostsTo(posted);
    tap_ = std::make_unique<helper::sway::SwayEventTap>(
        swaySocket(),
        own_ ? helper::linuxdesktop::KeyLayout(own_->keymap().facts())
             : helper::linuxdesktop::KeyLayout(),
        posted);
  }
  helper::sway::SwayEventTap& tap() { return *tap_; }
  wl::WaylandKeySynthesis& own() { return *own_; }
  // Another keyboard of the same kind, a user's.
  std::unique_ptr<wl::WaylandKeySynthesis> makeKeyboard() {
    return wl::WlrKeySynthesis::create(display_);
  }
  std::shared_ptr<wl::WaylandDisplay> display() { return display_; }

 private:
  std::shared_ptr<wl::WaylandDisplay> display_;
  std::unique_ptr<wl::WlrKeySynthesis> own_;
  std::unique_ptr<helper::sway::SwayEventTap> tap_;
};

struct SwayTapBackend {
  static constexpr const char* name = "sway";
  SwayKeys keys;
  helper::EventTap& port() { return keys.tap(); }
};

}  // namespace
}  // namespace corvane::testing

namespace corvane::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Wayland, EventTapContract, corvane::testing::SwayTapBackend,
                               corvane::testing::BackendName);
}  // namespace corvane::contract

namespace corvane::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(Sway, BindingTapTest, corvane::testing::SwayKeys);

namespace {

using SwayTapTest = BindingTapTest<SwayKeys>;

// sway keeps a pointer to the release binding of a held key: that binding is removed only
// once the key is up, and the compositor lives on.
TEST_F(SwayTapTest, AKeyNoLongerWantedStaysBoundWhileHeld) {
  TapRunner runner(keys_.tap());
  ASSERT_TRUE(runner.installed());
  keys_.tap().setShortcutKeys({kB, kF13});
  ASSERT_TRUE(waitForBound({kB, kF13}));
  post(*user_, kB, true, 0);
  ASSERT_EQ(runner.waitForEvents(1).size(), 1u);
  keys_.tap().setShortcutKeys({});
  ASSERT_TRUE(waitForBound({kB}));
  post(*user_, kB, false, 0);
  EXPECT_TRUE(waitForBound({}));
  EXPECT_EQ(runner.waitForEvents(2).size(), 2u);
  auto sway = helper::sway::SwayIpc::connect(swaySocket());
  ASSERT_TRUE(sway);
  EXPECT_TRUE(sway->request(helper::sway::SwayIpc::kGetTree, {}).has_value()) << "sway is gone";
  type(*user_, kB);
  EXPECT_TRUE(waitForText("b")) << app_->said();
}

// Reloading sway's configuration drops the bindings made at run time: the tap binds again.
TEST_F(SwayTapTest, AConfigurationReloadIsFollowed) {
  TapRunner runner(keys_.tap());
  ASSERT_TRUE(runner.installed());
  keys_.tap().setShortcutKeys({kB});
  ASSERT_TRUE(waitForBound({kB}));
  auto sway = helper::sway::SwayIpc::connect(swaySocket());
  ASSERT_TRUE(sway);
  ASSERT_TRUE(sway->runCommands("reload"));
  // The reload runs when sway is idle, and the tap binds again after its event.
  pause(std::chrono::milliseconds(500));
  type(*user_, kB);
  type(*user_, kC);
  EXPECT_TRUE(waitForText("c")) << app_->said();
  EXPECT_EQ(runner.waitForEvents(2).size(), 2u);
  EXPECT_EQ(app_->said().find("text:b"), std::string::npos) << app_->said();
}

}  // namespace
}  // namespace corvane::testing
