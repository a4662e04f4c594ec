// The sway keyboard tap: its contract, and the keys it hears through sway's run-time bindings
// while a virtual keyboard types into a native Wayland GTK entry.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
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

void pause(std::chrono::milliseconds time) {
  std::this_thread::sleep_for(time);
}

std::string swaySocket() {
  const char* path = std::getenv("SWAYSOCK");
  return path ? path : "";
}

// sway's run-time bindings, with this process typing on a virtual keyboard.
struct Sway {
  using Tap = helper::sway::SwayEventTap;
  using Keyboard = wl::WlrKeySynthesis;
  static constexpr const char* name = "sway";
  static constexpr const char* kNoKeyboard = "no virtual keyboard";
  // sway binds each key by its key code: both Shifts while recording.
  static constexpr bool kOneNameForBothShifts = false;

  static std::unique_ptr<Tap> makeTap(Keyboard* own,
                                      std::shared_ptr<helper::linuxdesktop::PostedKeys> posted) {
    return std::make_unique<Tap>(swaySocket(),
                                 own ? helper::linuxdesktop::KeyLayout(own->keymap().facts())
                                     : helper::linuxdesktop::KeyLayout(),
                                 std::move(posted));
  }
};

using SwayTapTest = BindingTapTest<BindingKeys<Sway>>;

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

CORVANE_BINDING_TAP_SUITES(Sway, Sway)
