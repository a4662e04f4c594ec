// The real helper in a sway or KWin session: the Wayland helper contract, then shortcut keys
// that become gesture lines through sway's bindings or kglobalaccel's shortcuts, a modifier the
// user holds that does not spoil a paste, and the front application, its full screen and the
// settings window followed.
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/kde/kde_key_synthesis.h"
#include "platform/kde/kde_windows.h"
#include "platform/sway/sway_ipc.h"
#include "platform/wayland/wlr_key_synthesis.h"
#include "protocols/kde-plasma-window-management-client.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/helper_wayland_contract.h"
#include "tests/support/wayland/wayland_clients.h"
#include "tests/support/wayland/wayland_session.h"

namespace corvane::testing {
namespace {

namespace wl = helper::wayland;
using helper::PasteboardBytes;
using nlohmann::json;

constexpr double kTimeout = 10.0;
constexpr auto kHeld = std::chrono::milliseconds(500);  // well past the 200 ms hold
constexpr std::uint16_t kRightOption = 61;
constexpr std::uint64_t kRightOptionDown = helper::keyflag::option | 0x40;
constexpr const char* kAppId = "org.example.Entry";

void pause(std::chrono::milliseconds time) {
  std::this_thread::sleep_for(time);
}

json gesture(const char* name, int index) {
  return {{"type", "gesture"}, {"shortcutId", "dictate"}, {"gesture", name}, {"index", index}};
}

bool onKwin() {
  const char* compositor = std::getenv("CORVANE_WAYLAND_COMPOSITOR");
  return compositor && std::string(compositor) == "kwin";
}

// The focused window made full screen or back, as the user would through the compositor.
bool setFullScreen(bool fullScreen) {
  if (!onKwin()) {
    auto sway = helper::sway::SwayIpc::connect(std::getenv("SWAYSOCK"));
    return sway && sway->runCommands(fullScreen ? "fullscreen enable" : "fullscreen disable");
  }
  auto windows = helper::kde::KdeWindows::create(wl::WaylandDisplay::connect());
  auto front = windows ? windows->active() : std::nullopt;
  return front &&
         windows->requestStates(
             front->uuid, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_FULLSCREEN,
             fullScreen ? ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_FULLSCREEN : 0) &&
         windows->sync();
}

// True once kglobalaccel gives Alt (Qt::Key_Alt) to a shortcut: the helper's, in these tests.
bool kglobalaccelHoldsAlt() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel",
      "isGlobalShortcutAvailable", g_variant_new("(is)", 0x01000023, "probe"),
      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  gboolean available = TRUE;
  g_variant_get(reply, "(b)", &available);
  g_variant_unref(reply);
  return !available;
}

// The helper's tap thread binds right Option: kglobalaccel says when it holds the key; sway's
// bindings are made within a few milliseconds.
void awaitRightOptionBound() {
  if (!onKwin()) return pause(std::chrono::milliseconds(300));
  EXPECT_TRUE(runUntil(nullptr, kglobalaccelHoldsAlt, kTimeout)) << "Alt never bound";
}

// The sway or KWin desktop, whichever session runs the tests, with the user's keyboard: a
// keyboard of the seat, of the kind the compositor offers.
class WaylandDesktop {
 public:
  static constexpr const char* name = "wayland";
  static std::string systems() {
    return onKwin() ? "Systèmes — raccourcis : kglobalaccel, frappe : KWin, presse-papier : "
                      "wlroots, fenêtres : KWin, accessibilité : AT-SPI, "
                    : "Systèmes — raccourcis : sway, frappe : wlroots, presse-papier : wlroots, "
                      "fenêtres : sway, accessibilité : AT-SPI, ";
  }
  static std::optional<PasteboardBytes> paste(const std::string& mime) {
    return wlPaste(nullptr, mime);
  }
  const char* clipboardPeer() { return WLR_CLIPBOARD_PEER; }
  // A terminal known by its app id, with its accessibility off.
  std::vector<std::string> terminalEnv() { return {"GDK_BACKEND=wayland", "NO_AT_BRIDGE=1"}; }
  void setUp() {
    CORVANE_REQUIRE_WAYLAND();
    display_ = wl::WaylandDisplay::connect();
    ASSERT_TRUE(display_);
    if (onKwin())
      user_ = helper::kde::KdeKeySynthesis::create(display_);
    else
      user_ = wl::WlrKeySynthesis::create(display_);
    ASSERT_TRUE(user_) << "no keyboard to type on";
    ASSERT_TRUE(awaitSeatKeyboard(*display_, *user_));
  }

  std::shared_ptr<wl::WaylandDisplay> display_;
  std::unique_ptr<wl::WaylandKeySynthesis> user_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Wayland, HelperOnWaylandContract, WaylandDesktop, BackendName);

class HelperOnWayland : public HelperOnWaylandContract<WaylandDesktop> {
 protected:
  // A modifier of the user's keyboard pressed (with its flags) or released.
  void modifier(std::uint16_t keyCode, std::uint64_t flags, bool down) {
    const helper::KeyStep step{keyCode, down, down ? flags : 0};
    ASSERT_TRUE(traits_.user_->play({&step, 1}));
    traits_.display_->flush();
  }
  // The user's right Option (Alt_R).
  void rightOption(bool down) { modifier(kRightOption, kRightOptionDown, down); }
};

// A tap, a double tap and a hold of right Option, as the compositor's bindings tell them.
TEST_F(HelperOnWayland, ShortcutKeysBecomeGestureLines) {
  auto app = entry();
  ASSERT_TRUE(app);
  send({{"type", "updateShortcuts"},
        {"shortcuts",
         {{{"id", "dictate"},
           {"keyCode", kRightOption},
           {"gestures", {"tap", "doubleTap", "holdStart", "holdEnd"}}}}}});
  awaitRightOptionBound();
  rightOption(true);
  rightOption(false);
  rightOption(true);
  rightOption(false);
  EXPECT_EQ(quietLines(0.6), (std::vector<json>{gesture("tap", 1), gesture("doubleTap", 2)}));
  rightOption(true);
  pause(kHeld);
  rightOption(false);
  EXPECT_EQ(quietLines(0.6), (std::vector<json>{gesture("holdStart", 3), gesture("holdEnd", 4)}));
}

// Recording a new shortcut: right Option held long enough is the key captured.
TEST_F(HelperOnWayland, AHeldKeyIsRecordedAsTheNewShortcut) {
  auto app = entry();
  ASSERT_TRUE(app);
  send({{"type", "captureKey"}, {"enabled", true}});
  awaitRightOptionBound();
  rightOption(true);
  pause(std::chrono::milliseconds(800));  // past the 600 ms a recorded key is held
  rightOption(false);
  EXPECT_EQ(nextOfType("keyCaptured"), (json{{"type", "keyCaptured"}, {"keyCode", kRightOption}}));
}

// The front application as getContext names it, and the screen anchor following its window
// made full screen and back through the compositor.
TEST_F(HelperOnWayland, TheFrontApplicationAndItsFullScreenAreFollowed) {
  auto app = entry();
  ASSERT_TRUE(app);
  send({{"type", "getContext"}, {"requestId", 1}, {"maxChars", 10}});
  EXPECT_EQ(nextOfType("context")["app"], kAppId);

  send({{"type", "watchScreenAnchor"}, {"enabled", true}});
  EXPECT_EQ(nextOfType("screenAnchor")["bottomFree"], false);
  ASSERT_TRUE(setFullScreen(true));
  EXPECT_EQ(nextOfType("screenAnchor")["bottomFree"], true);
  ASSERT_TRUE(setFullScreen(false));
  EXPECT_EQ(nextOfType("screenAnchor")["bottomFree"], false);
  send({{"type", "watchScreenAnchor"}, {"enabled", false}});
}

// The desktop's settings window, as the compositor lays it out: found with its frame, gone
// when it closes.
TEST_F(HelperOnWayland, TheSettingsWindowIsFollowed) {
  send({{"type", "watchSettingsWindow"}, {"enabled", true}});
  EXPECT_EQ(nextOfType("settingsWindow")["frame"], nullptr);
  std::string said;
  auto settings = startFocused({"python3", WAYLAND_ENTRY_APP, "org.gnome.Settings", "Réglages"},
                               {"GDK_BACKEND=wayland"}, said);
  ASSERT_TRUE(settings) << said;
  json frame = nextOfType("settingsWindow")["frame"];
  ASSERT_TRUE(frame.is_object()) << frame.dump();
  EXPECT_GE(frame["width"].get<int>(), 300) << frame.dump();
  EXPECT_GE(frame["height"].get<int>(), 300) << frame.dump();
  settings.reset();
  EXPECT_EQ(nextOfType("settingsWindow")["frame"], nullptr);
  send({{"type", "watchSettingsWindow"}, {"enabled", false}});
}

// A modifier the user still holds on their keyboard does not reach the paste keystroke: sway
// sends each keyboard's own modifiers with its keys (Control+Alt+V would not paste here).
TEST_F(HelperOnWayland, AModifierTheUserHoldsDoesNotSpoilThePaste) {
  auto app = entry();
  ASSERT_TRUE(app);
  constexpr std::uint16_t kLeftOption = 58;
  modifier(kLeftOption, helper::keyflag::option | 0x20, true);
  send({{"type", "pasteText"}, {"text", "tenu"}, {"restoreClipboard", true}});
  EXPECT_EQ(nextOfType("pasteOutcome")["requested"], true);
  EXPECT_TRUE(app->waitForLine(nullptr, "text:tenu")) << app->said();
  modifier(kLeftOption, 0, false);
}

}  // namespace
}  // namespace corvane::testing
