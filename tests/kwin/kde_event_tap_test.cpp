// The KDE keyboard tap: its contract, and the keys it hears as kglobalaccel's shortcuts while
// KWin's fake input types into a native Wayland GTK entry.
#include <glib.h>
#include <gtest/gtest.h>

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

// kglobalaccel's shortcuts, with this process typing on KWin's fake input.
struct Kde {
  using Tap = helper::kde::KdeEventTap;
  using Keyboard = helper::kde::KdeKeySynthesis;
  static constexpr const char* name = "kglobalaccel";
  static constexpr const char* kNoKeyboard = "no fake input";
  // kglobalaccel has one name for both Shifts: the right-hand one is bound.
  static constexpr bool kOneNameForBothShifts = true;

  static std::unique_ptr<Tap> makeTap(Keyboard* own,
                                      std::shared_ptr<helper::linuxdesktop::PostedKeys> posted) {
    return std::make_unique<Tap>(own ? own->keymap().facts() : helper::linuxdesktop::KeymapFacts{},
                                 std::move(posted));
  }
};

using KdeTapTest = BindingTapTest<BindingKeys<Kde>>;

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

CORVANE_BINDING_TAP_SUITES(Kde, Kde)
