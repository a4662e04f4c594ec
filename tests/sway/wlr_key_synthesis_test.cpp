// Key synthesis on sway's virtual keyboard: the key synthesis contracts against a native
// Wayland GTK entry, and the keymap a virtual keyboard uploads.
#include <glib.h>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <csignal>
#include <memory>
#include <string>

#include "platform/wayland/wlr_key_synthesis.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/key_synthesis_contract.h"
#include "tests/support/wayland/seat_keys_session.h"
#include "tests/support/wayland/wayland_session.h"

namespace corvane::testing {
namespace {

namespace wl = helper::wayland;

// Only the clipboard contract's helpers are used here; its suite runs in its own binary.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PasteboardContract);

class WaylandEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    CORVANE_REQUIRE_WAYLAND();
    std::signal(SIGPIPE, SIG_IGN);
  }
};
const auto* const kWayland = ::testing::AddGlobalTestEnvironment(new WaylandEnvironment);

struct WlrKeysBackend : SeatKeysSession<wl::WlrKeySynthesis> {
  static constexpr const char* name = "wlroots";
};

}  // namespace
}  // namespace corvane::testing

namespace corvane::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Wayland, KeySynthesisContract, corvane::testing::WlrKeysBackend,
                               corvane::testing::BackendName);
INSTANTIATE_TYPED_TEST_SUITE_P(Wayland, KeySynthesisSessionContract,
                               corvane::testing::WlrKeysBackend, corvane::testing::BackendName);
}  // namespace corvane::contract

namespace corvane::testing {
namespace {

// A second virtual keyboard uploads the seat's keymap, here the first one's German layout:
// the user's layout, not a default, decides which key types what.
TEST(WlrKeys, UploadsTheSeatsOwnKeymap) {
  std::shared_ptr<wl::WaylandDisplay> display = wl::WaylandDisplay::connect();
  ASSERT_TRUE(display);
  auto german = wl::XkbKeymap::withLayout("de");
  ASSERT_TRUE(german);
  auto first = wl::WlrKeySynthesis::create(display, std::move(german));
  ASSERT_TRUE(first);
  ASSERT_TRUE(awaitSeatKeyboard(*display, *first));
  auto second = wl::WlrKeySynthesis::create(display);
  ASSERT_TRUE(second);
  EXPECT_STREQ(xkb_keymap_layout_get_name(second->keymap().get(), 0), "German");
  // The key at QWERTY's y (XKB key code 29) types z there.
  const auto facts = second->keymap().facts();
  EXPECT_EQ(facts.symbols[29][0], XKB_KEY_z);
}

}  // namespace
}  // namespace corvane::testing
