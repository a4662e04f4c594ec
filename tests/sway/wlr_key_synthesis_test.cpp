// Key synthesis on sway's virtual keyboard against a native Wayland GTK 3 entry: typed keys,
// keys with modifier flags, and Control+V pasting the clipboard backend's lazy offer.
#include <glib.h>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <csignal>
#include <memory>
#include <string>

#include "helper/system/keyboard_codes.h"
#include "platform/wayland/wayland_key_synthesis.h"
#include "platform/wayland/wlr_pasteboard.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/key_synthesis_contract.h"
#include "tests/contract/pasteboard_contract.h"
#include "tests/support/wayland/wayland_clients.h"
#include "tests/support/wayland/wayland_session.h"

namespace corvane::testing {
namespace {

namespace wl = helper::wayland;
namespace keyflag = helper::keyflag;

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

// The backend on a connection of its own, dispatched by the default context.
class WlrKeysBackend {
 public:
  static constexpr const char* name = "wlroots";
  WlrKeysBackend() : display_(wl::WaylandDisplay::connect()) {
    keys_ = wl::WaylandKeySynthesis::create(display_);
    EXPECT_TRUE(keys_) << "no virtual keyboard";
  }
  helper::KeySynthesis& port() { return *keys_; }
  wl::WaylandKeySynthesis& keys() { return *keys_; }
  std::shared_ptr<wl::WaylandDisplay> display() { return display_; }

 private:
  std::shared_ptr<wl::WaylandDisplay> display_;
  std::unique_ptr<wl::WaylandKeySynthesis> keys_;
};

}  // namespace
}  // namespace corvane::testing

namespace corvane::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Wayland, KeySynthesisContract, corvane::testing::WlrKeysBackend,
                               corvane::testing::BackendName);
}  // namespace corvane::contract

namespace corvane::testing {
namespace {

// The entry application with the keyboard focus, and the keys to type into it.
class WlrKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(awaitSeatKeyboard(*backend_.display(), backend_.keys()))
        << "the seat never got a keyboard";
    std::string said;
    app_ = startFocused({"python3", WAYLAND_ENTRY_APP}, {"GDK_BACKEND=wayland"}, said);
    ASSERT_TRUE(app_) << said;
  }

  void tap(std::uint16_t keyCode, std::uint64_t flags) {
    auto& keys = backend_.port();
    auto source = keys.createSource();
    for (bool down : {true, false}) {
      auto event = keys.createKeyboardEvent(source, keyCode, down);
      ASSERT_TRUE(event);
      keys.setFlags(event, flags);
      keys.post(event);
    }
  }

  WlrKeysBackend backend_;
  std::unique_ptr<RunningClient> app_;
};

// Letters by their product key codes, the modifiers by the event's flags; nothing stays held.
TEST_F(WlrKeysTest, TypedKeysReachTheFocusedApplication) {
  struct Case {
    std::uint16_t keyCode;
    std::uint64_t flags;
    const char* text;  // the entry's text after the key
  };
  const Case cases[] = {
      {0, 0, "a"},                                          // a
      {11, keyflag::shift, "aB"},                           // b with Shift
      {8, keyflag::shift | 0x04 /* right Shift */, "aBC"},  // c with the right Shift
      {helper::keycode::v, 0, "aBCv"},
  };
  for (const Case& c : cases) {
    tap(c.keyCode, c.flags);
    EXPECT_TRUE(app_->waitForLine(nullptr, std::string("text:") + c.text)) << app_->said();
    EXPECT_EQ(backend_.keys().held().count(), 0u) << c.text;
    EXPECT_EQ(backend_.port().combinedSessionFlags() & keyflag::modifiers, 0u) << c.text;
  }
}

// The paste as the service makes it: the lazy offer on the clipboard, then the keystroke that
// pastes; the application's read is the one paste the provider sees.
TEST_F(WlrKeysTest, ThePasteKeystrokePastesTheLazyOffer) {
  auto pasteboard = wl::WlrPasteboard::create(backend_.display());
  ASSERT_TRUE(pasteboard);
  auto provider = std::make_shared<CountingProvider>("collé ici");
  ASSERT_TRUE(offer(*pasteboard, provider));
  const helper::Keystroke paste = backend_.port().pasteKeystroke();
  tap(paste.keyCode, paste.flags);
  EXPECT_TRUE(app_->waitForLine(nullptr, "text:collé ici")) << app_->said();
  EXPECT_EQ(provider->pastes, 1);
  EXPECT_EQ(backend_.keys().held().count(), 0u);
}

// A second virtual keyboard uploads the seat's keymap, here the first one's German layout:
// the user's layout, not a default, decides which key types what.
TEST(WlrKeys, UploadsTheSeatsOwnKeymap) {
  std::shared_ptr<wl::WaylandDisplay> display = wl::WaylandDisplay::connect();
  ASSERT_TRUE(display);
  auto german = wl::XkbKeymap::withLayout("de");
  ASSERT_TRUE(german);
  auto first = wl::WaylandKeySynthesis::create(display, std::move(german));
  ASSERT_TRUE(first);
  ASSERT_TRUE(awaitSeatKeyboard(*display, *first));
  auto second = wl::WaylandKeySynthesis::create(display);
  ASSERT_TRUE(second);
  EXPECT_STREQ(xkb_keymap_layout_get_name(second->keymap().get(), 0), "German");
  // The key at QWERTY's y (XKB key code 29) types z there.
  const auto facts = second->keymap().facts();
  EXPECT_EQ(facts.symbols[29][0], XKB_KEY_z);
}

}  // namespace
}  // namespace corvane::testing
