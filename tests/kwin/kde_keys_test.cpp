// Keys on KWin's fake input: the key synthesis contracts against a native Wayland GTK entry,
// and the seat's keymap, which the user chooses and KWin reads fake input's keys with: the
// paste key is the one that types v in it, wherever that key sits.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/kde/kde_key_synthesis.h"
#include "platform/wayland/wlr_pasteboard.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/key_synthesis_contract.h"
#include "tests/support/wayland/seat_keys_session.h"
#include "tests/support/wayland/wayland_session.h"

namespace corvane::testing {
// Only its provider and offer are used here.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PasteboardContract);

namespace {

namespace wl = helper::wayland;
namespace kde = helper::kde;

// KWin's clipboard is data-control, as on wlroots.
struct KdeKeysBackend : SeatKeysSession<kde::KdeKeySynthesis> {
  static constexpr const char* name = "KWin";
};

}  // namespace
}  // namespace corvane::testing

namespace corvane::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Kde, KeySynthesisContract, corvane::testing::KdeKeysBackend,
                               corvane::testing::BackendName);
INSTANTIATE_TYPED_TEST_SUITE_P(Kde, KeySynthesisSessionContract, corvane::testing::KdeKeysBackend,
                               corvane::testing::BackendName);
}  // namespace corvane::contract

namespace corvane::testing {
namespace {

constexpr unsigned kUsVKey = 55;          // XKB key code of v in a US layout
constexpr unsigned kPeriodKey = 60;       // of the key that types v under Dvorak
constexpr std::int64_t kPeriodCode = 47;  // its product key code, by position

std::filesystem::path layoutFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  return std::filesystem::path(config ? config : "") / "kxkbrc";
}

// Tells KWin to read the layout settings again, as System Settings does.
void reloadLayouts() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_TRUE(bus);
  EXPECT_TRUE(g_dbus_connection_emit_signal(bus, nullptr, "/Layouts", "org.kde.keyboard",
                                            "reloadConfig", nullptr, nullptr));
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

// The user's layout made Dvorak with Control and Caps Lock swapped for the test's length, in
// KWin's own settings.
class DvorakLayout {
 public:
  DvorakLayout() {
    std::ofstream(layoutFile()) << "[Layout]\nLayoutList=us\nVariantList=dvorak\nUse=true\n"
                                   "Options=ctrl:swapcaps\nResetOldOptions=true\n";
    reloadLayouts();
  }
  ~DvorakLayout() {
    std::filesystem::remove(layoutFile());
    reloadLayouts();
  }
  DvorakLayout(const DvorakLayout&) = delete;
  DvorakLayout& operator=(const DvorakLayout&) = delete;
};

// A fake input keyboard made once the seat's keymap types v at `key`.
std::unique_ptr<kde::KdeKeySynthesis> keysWithVAt(
    const std::shared_ptr<wl::WaylandDisplay>& display, unsigned key) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    auto keys = kde::KdeKeySynthesis::create(display);
    if (keys && keys->keymap().facts().symbols[key][0] == 'v') return keys;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

// Under Dvorak with Control on Caps Lock's place, the paste keystroke is the key that types v
// there with the Control the layout has: US V's place types "k" and US Control's locks capitals.
TEST(KdeKeys, ThePasteKeyIsTheOneThatTypesVInTheSeatsLayout) {
  CORVANE_REQUIRE_WAYLAND();
  std::shared_ptr<wl::WaylandDisplay> display = wl::WaylandDisplay::connect();
  ASSERT_TRUE(display);
  {
    DvorakLayout dvorak;
    auto keys = keysWithVAt(display, kPeriodKey);
    ASSERT_TRUE(keys) << "KWin never took the Dvorak layout";
    constexpr unsigned kCapsLockKey = 66;
    ASSERT_EQ(keys->keymap().facts().symbols[kCapsLockKey][0], XKB_KEY_Control_L)
        << "Control is not on Caps Lock's place";
    ASSERT_TRUE(awaitSeatKeyboard(*display, *keys));
    std::string said;
    auto app = startFocused({"python3", WAYLAND_ENTRY_APP}, {"GDK_BACKEND=wayland"}, said);
    ASSERT_TRUE(app) << said;

    const helper::Keystroke paste = keys->pasteKeystroke();
    EXPECT_EQ(paste.keyCode, kPeriodCode);
    auto pasteboard = wl::WlrPasteboard::create(display);
    ASSERT_TRUE(pasteboard);
    auto provider = std::make_shared<CountingProvider>("collé en Dvorak");
    ASSERT_TRUE(offer(*pasteboard, provider));
    ASSERT_TRUE(keys->play(helper::keysteps::typed(paste)));
    EXPECT_TRUE(app->waitForLine(nullptr, "text:collé en Dvorak")) << app->said();
    EXPECT_EQ(provider->pastes, 1);
  }
  // The session's layout back for the tests after this one.
  EXPECT_TRUE(keysWithVAt(display, kUsVKey)) << "the US layout never came back";
}

}  // namespace
}  // namespace corvane::testing
