// The X11 keyboard backend under the keymaps people set up: the paste keystroke, the user's
// own paste, the Control key and AltGr follow the keymap; letters keep their place.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "helper/keyboard/keys.h"
#include "tests/support/desktop.h"
#include "tests/x11/x11_peer.h"
#include "tests/x11/x11_tap_runner.h"

namespace corvane::testing {
namespace {

using helper::KeyEventKind;
namespace keyflag = helper::keyflag;

constexpr std::uint64_t kLeftControl = keyflag::control | 0x01;
// The modifier bits a received key may carry besides Control: Num Lock (Mod2) aside.
constexpr unsigned kOtherModifiers =
    ShiftMask | LockMask | Mod1Mask | Mod3Mask | Mod4Mask | Mod5Mask;

struct KeyboardSetup {
  const char* name;
  const char* setxkbmap;
  int group;                // the group in use
  unsigned control;         // the key the user holds as Control
  unsigned altGr;           // right Alt, or AltGr
  unsigned vKey;            // the key the paste must press
  int vGroup;               // the group in which that key types v
  std::uint16_t pasteCode;  // the product's code of that key (its place)
};

const KeyboardSetup kSetups[] = {
    {"us", "-layout us -variant '' -option ''", 0, 37, 108, 55, 0, 9},
    {"us ctrl:swapcaps", "-layout us -variant '' -option '' -option ctrl:swapcaps", 0, 66, 108, 55,
     0, 9},
    {"us ctrl:swap_lalt_lctl", "-layout us -variant '' -option '' -option ctrl:swap_lalt_lctl", 0,
     64, 108, 55, 0, 9},
    {"de", "-layout de -variant '' -option ''", 0, 37, 108, 55, 0, 9},
    {"fr", "-layout fr -variant '' -option ''", 0, 37, 108, 55, 0, 9},
    {"us,ru in the second group", "-layout us,ru -variant , -option ''", 1, 37, 108, 55, 0, 9},
    {"dvorak", "-layout us -variant dvorak -option ''", 0, 37, 108, 60, 0, 47},
};

class X11Keymaps : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DESKTOP();
    ASSERT_TRUE(peer.connected());
    ASSERT_NE(keys.main->get(), nullptr);
    ASSERT_TRUE(keymap.saved()) << "xkbcomp could not save the session's keymap";
    ASSERT_TRUE(peer.showFocusedWindow());
  }

  // Puts the set-up in place and waits until the running tap has read it: the tap's
  // connection hears of the new keymap before any key typed after it.
  void use(const KeyboardSetup& setup, TapRunner& runner) {
    ASSERT_TRUE(keymap.use(setup.setxkbmap)) << setup.name;
    peer.lockGroup(setup.group);
    peer.type(xkey::a);
    ASSERT_EQ(runner.waitForEvents(2).size(), 2u) << setup.name;
    runner.clear();
    peer.pressesReceived(0.1);
  }

  X11Keys keys;
  X11Peer peer;
  SessionKeymap keymap;  // put back before the peer's window goes
};

TEST_F(X11Keymaps, ThePasteKeysTheUsersControlAndAltGrFollowTheKeymap) {
  TapRunner runner(keys.tap);
  ASSERT_TRUE(runner.installed());
  for (const KeyboardSetup& setup : kSetups) {
    SCOPED_TRACE(setup.name);
    use(setup, runner);

    // The focused window gets Control then v, with no other modifier, and Caps Lock stays off.
    helper::Keystroke paste = keys.keys.pasteKeystroke();
    EXPECT_EQ(paste.keyCode, setup.pasteCode);
    ASSERT_TRUE(postPasteKeystroke(keys.keys));
    auto presses = peer.pressesWithState(0.3);
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0].keyCode, setup.control);
    EXPECT_EQ(presses[1].keyCode, setup.vKey);
    EXPECT_EQ(peer.symbolOf(presses[1].keyCode, setup.vGroup), static_cast<KeySym>(XK_v));
    EXPECT_EQ(presses[1].state & (ControlMask | kOtherModifiers), unsigned{ControlMask});
    EXPECT_EQ(peer.lockedModifiers() & LockMask, 0u) << "Caps Lock was switched on";
    EXPECT_TRUE(keys.keys.held().none());
    runner.waitForEvents(4);
    runner.clear();

    // The user's own Control+V: Control is left Control (what recording reports), and the V
    // key down is the paste keystroke, also for the cheap first look.
    peer.press(setup.control);
    peer.type(setup.vKey);
    peer.release(setup.control);
    const std::vector<SeenEvent> expected = {
        {KeyEventKind::modifierChanged, 59, kLeftControl, 0, false},
        {KeyEventKind::keyDown, setup.pasteCode, kLeftControl, 0, false},
        {KeyEventKind::keyUp, setup.pasteCode, kLeftControl, 0, false},
        {KeyEventKind::modifierChanged, 59, 0, 0, false},
    };
    auto seen = runner.waitForEvents(expected.size());
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(keys.tap.mayBePasteKey(setup.pasteCode));
    EXPECT_FALSE(keys.tap.mayBePasteKey(0));
    EXPECT_TRUE(helper::isPressOf(keys.tap.pasteKeystroke(), setup.pasteCode, kLeftControl));
    runner.clear();

    // AltGr (or right Alt) held is right Option held: the paste waits for it.
    peer.press(setup.altGr);
    EXPECT_EQ(keys.keys.heldModifiers() & keyflag::modifiers, keyflag::option);
    EXPECT_TRUE(keys.tap.keyState(helper::KeyStateSource::hardware, 61));
    peer.release(setup.altGr);
    EXPECT_EQ(keys.keys.heldModifiers() & keyflag::modifiers, 0u);
    EXPECT_EQ(runner.waitForEvents(2),
              (std::vector<SeenEvent>{
                  {KeyEventKind::modifierChanged, 61, keyflag::option | 0x40, 0, false},
                  {KeyEventKind::modifierChanged, 61, 0, 0, false}}));
    runner.clear();
  }
}

// A swallowed shortcut follows the keymap too: under swapcaps the user's Control key is the one
// grabbed, and the key that now locks Caps Lock reaches the window.
TEST_F(X11Keymaps, TheSwallowedControlIsTheKeyThatMakesControl) {
  TapRunner runner(keys.tap, [](const SeenEvent& event) {
    return event.kind == KeyEventKind::modifierChanged && event.keyCode == 59
               ? helper::TapVerdict::swallow
               : helper::TapVerdict::pass;
  });
  ASSERT_TRUE(runner.installed());
  use(kSetups[1], runner);
  keys.tap.setSwallowedKeys({59});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the grab is the tap thread's
  peer.press(66);
  peer.type(xkey::a);
  peer.release(66);
  EXPECT_EQ(peer.pressesReceived(0.3), std::vector<unsigned>{xkey::a});
  peer.type(37);  // Caps Lock, now
  peer.type(37);
  EXPECT_EQ(peer.pressesReceived(0.3), (std::vector<unsigned>{37, 37}));
  keys.tap.setSwallowedKeys({});
}

}  // namespace
}  // namespace corvane::testing
