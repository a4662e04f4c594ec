// The X11 keyboard backend against the real X server: the keyboard ports' contracts, then
// what only a real server shows (raw events, own keystrokes, swallowing by grabs, a lost
// connection).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "platform/x11/x11_tap_connection.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/event_tap_contract.h"
#include "tests/contract/key_synthesis_contract.h"
#include "tests/support/desktop.h"
#include "tests/x11/x11_peer.h"
#include "tests/x11/x11_tap_runner.h"

namespace corvane::testing {
namespace {

using helper::KeyEventKind;
using helper::TapVerdict;
namespace keyflag = helper::keyflag;

// Every test here needs the display; without one they all skip (or fail where required).
class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { CORVANE_REQUIRE_DESKTOP(); }
};
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

struct X11TapBackend {
  static constexpr const char* name = "x11";
  X11Keys backend;
  helper::EventTap& port() { return backend.tap; }
};
struct X11KeysBackend {
  static constexpr const char* name = "x11";
  X11Keys backend;
  helper::KeySynthesis& port() { return backend.keys; }
};
}  // namespace
}  // namespace corvane::testing

namespace corvane::contract {
// Typing into applications is checked on the Wayland desktops' keyboards.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KeySynthesisSessionContract);
INSTANTIATE_TYPED_TEST_SUITE_P(Desktop, EventTapContract, corvane::testing::X11TapBackend,
                               corvane::testing::BackendName);
INSTANTIATE_TYPED_TEST_SUITE_P(Desktop, KeySynthesisContract, corvane::testing::X11KeysBackend,
                               corvane::testing::BackendName);
}  // namespace corvane::contract

namespace corvane::testing {
namespace {

constexpr std::uint64_t kLeftShift = keyflag::shift | 0x02;
constexpr std::uint64_t kLeftCommand = keyflag::command | 0x08;
constexpr std::uint64_t kLeftControl = keyflag::control | 0x01;

class X11Tap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.connected());
    ASSERT_NE(keys.main->get(), nullptr);
  }

  X11Keys keys;
  X11Peer peer;
};

// Keys are named by position; modifiers come as modifier changes carrying the flags after the
// change; a held key pressed again is a repeat.
TEST_F(X11Tap, RawKeysBecomeTheProductsEventsWithTheirFlags) {
  TapRunner runner(keys.tap);
  ASSERT_TRUE(runner.installed());
  EXPECT_TRUE(keys.tap.isEnabled());
  peer.press(xkey::leftSuper);
  peer.press(xkey::leftShift);
  peer.type(xkey::v);
  peer.release(xkey::leftShift);
  peer.release(xkey::leftSuper);
  peer.press(xkey::a);
  peer.press(xkey::a);
  peer.release(xkey::a);
  const std::vector<SeenEvent> expected = {
      {KeyEventKind::modifierChanged, 55, kLeftCommand, 0, false},
      {KeyEventKind::modifierChanged, 56, kLeftCommand | kLeftShift, 0, false},
      {KeyEventKind::keyDown, 9, kLeftCommand | kLeftShift, 0, false},
      {KeyEventKind::keyUp, 9, kLeftCommand | kLeftShift, 0, false},
      {KeyEventKind::modifierChanged, 56, kLeftCommand, 0, false},
      {KeyEventKind::modifierChanged, 55, 0, 0, false},
      {KeyEventKind::keyDown, 0, 0, 0, false},
      {KeyEventKind::keyDown, 0, 0, 1, false},
      {KeyEventKind::keyUp, 0, 0, 0, false},
  };
  EXPECT_EQ(runner.waitForEvents(expected.size()), expected);
}

// The paste keystroke this process posts is marked as its own, modifier included; the same
// keys typed by another client are not.
TEST_F(X11Tap, KeysPostedByThisProcessAreMarkedAsSuch) {
  TapRunner runner(keys.tap);
  ASSERT_TRUE(runner.installed());
  helper::KeySynthesis& synthesis = keys.keys;
  ASSERT_TRUE(postPasteKeystroke(synthesis));
  peer.press(xkey::leftControl);
  peer.type(xkey::v);
  peer.release(xkey::leftControl);
  const std::vector<SeenEvent> expected = {
      {KeyEventKind::modifierChanged, 59, kLeftControl, 0, true},
      {KeyEventKind::keyDown, 9, kLeftControl, 0, true},
      {KeyEventKind::keyUp, 9, kLeftControl, 0, true},
      {KeyEventKind::modifierChanged, 59, 0, 0, true},
      {KeyEventKind::modifierChanged, 59, kLeftControl, 0, false},
      {KeyEventKind::keyDown, 9, kLeftControl, 0, false},
      {KeyEventKind::keyUp, 9, kLeftControl, 0, false},
      {KeyEventKind::modifierChanged, 59, 0, 0, false},
  };
  EXPECT_EQ(runner.waitForEvents(expected.size()), expected);
  EXPECT_TRUE(synthesis.heldModifiers() == 0) << "a key was left down";
}

// The remote paste presses Control on its own ahead of V and lets it go after.
TEST_F(X11Tap, TheRemotePasteHoldsControlAroundV) {
  TapRunner runner(keys.tap);
  ASSERT_TRUE(runner.installed());
  helper::KeySynthesis& synthesis = keys.keys;
  const auto steps = helper::keysteps::heldAround(synthesis.remotePasteKeystroke());
  ASSERT_TRUE(synthesis.play({steps.data(), 1}));
  EXPECT_EQ(synthesis.heldModifiers() & keyflag::modifiers, keyflag::control);
  ASSERT_TRUE(synthesis.play({steps.data() + 1, steps.size() - 1}));
  const std::vector<SeenEvent> expected = {
      {KeyEventKind::modifierChanged, 59, kLeftControl, 0, true},
      {KeyEventKind::keyDown, 9, kLeftControl, 0, true},
      {KeyEventKind::keyUp, 9, kLeftControl, 0, true},
      {KeyEventKind::modifierChanged, 59, 0, 0, true},
  };
  EXPECT_EQ(runner.waitForEvents(expected.size()), expected);
  EXPECT_TRUE(keys.keys.held().none());
}

// A key's release is posted even when the modifier's own release never comes.
TEST_F(X11Tap, KeySynthesisLeavesNoModifierDown) {
  helper::KeySynthesis& synthesis = keys.keys;
  const auto keystroke = helper::keysteps::typed({9, keyflag::control | keyflag::shift, 0});
  ASSERT_TRUE(synthesis.play({keystroke.data(), 1}));
  EXPECT_EQ(synthesis.heldModifiers() & keyflag::modifiers, keyflag::control | keyflag::shift);
  ASSERT_TRUE(synthesis.play({keystroke.data() + 1, 1}));
  EXPECT_EQ(synthesis.heldModifiers() & keyflag::modifiers, 0u);
  EXPECT_TRUE(keys.keys.held().none());
}

// The modifier wait reads the session: a modifier held by another client counts, by position.
TEST_F(X11Tap, SessionFlagsFollowModifiersHeldByAnyClient) {
  struct Case {
    unsigned xKeyCode;
    std::uint64_t flag;
  };
  for (Case c :
       {Case{xkey::leftSuper, keyflag::command}, Case{xkey::rightAlt, keyflag::option},
        Case{xkey::leftShift, keyflag::shift}, Case{xkey::leftControl, keyflag::control}}) {
    peer.press(c.xKeyCode);
    EXPECT_EQ(keys.keys.heldModifiers() & keyflag::modifiers, c.flag) << c.xKeyCode;
    EXPECT_NE(keys.tap.flagsState(helper::KeyStateSource::hardware) & c.flag, 0u);
    peer.release(c.xKeyCode);
  }
  peer.press(xkey::a);
  EXPECT_TRUE(keys.tap.keyState(helper::KeyStateSource::hardware, 0));
  EXPECT_TRUE(keys.tap.keyState(helper::KeyStateSource::session, 0));
  peer.release(xkey::a);
  EXPECT_FALSE(keys.tap.keyState(helper::KeyStateSource::hardware, 0));
  // Locks are not held modifiers.
  peer.type(xkey::capsLock);
  peer.type(xkey::numLock);
  EXPECT_EQ(keys.keys.heldModifiers() & keyflag::modifiers, 0u);
  peer.type(xkey::capsLock);
  peer.type(xkey::numLock);
}

// Both ports answer for the application the window manager calls active: a terminal pastes
// with Control+Shift+V, any other window with Control+V.
TEST_F(X11Tap, TheFocusedTerminalPastesWithControlShiftV) {
  constexpr std::uint64_t kControlShift = keyflag::control | keyflag::shift;
  struct Case {
    const char* windowClass;
    std::uint64_t modifiers;
  };
  for (Case c : {Case{"Xfce4-terminal", kControlShift}, Case{"Corvane-fixture", keyflag::control},
                 Case{"konsole", kControlShift}}) {
    X11Peer application;
    ASSERT_TRUE(application.showFocusedWindow(c.windowClass));
    ASSERT_TRUE(application.becameActive()) << c.windowClass;
    for (helper::Keystroke paste : {keys.tap.pasteKeystroke(), keys.keys.pasteKeystroke()}) {
      EXPECT_EQ(paste.keyCode, helper::keycode::v) << c.windowClass;
      EXPECT_EQ(paste.flags & keyflag::modifiers, c.modifiers) << c.windowClass;
      EXPECT_EQ(paste.modifierKeyCode, helper::keycode::leftControl) << c.windowClass;
    }
  }
}

class X11Swallow : public X11Tap {
 protected:
  void SetUp() override {
    X11Tap::SetUp();
    ASSERT_TRUE(peer.showFocusedWindow());
  }
  // The key presses the focused window got while `keys` were pressed and released in order.
  std::vector<unsigned> typeAndSee(const std::vector<unsigned>& pressed) {
    peer.pressesReceived(0.1);  // whatever came before
    for (unsigned key : pressed) peer.press(key);
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) peer.release(*it);
    return peer.pressesReceived(0.3);
  }
};

// Swallowed: the window never gets the modifier's press, whatever lock is on, and typing
// during the hold still reaches it. The callback still sees every event.
TEST_F(X11Swallow, ASwallowedModifierNeverReachesTheFocusedWindowWhileTypingDoes) {
  TapRunner runner(keys.tap, [](const SeenEvent& event) {
    return event.kind == KeyEventKind::modifierChanged && event.keyCode == 55 ? TapVerdict::swallow
                                                                              : TapVerdict::pass;
  });
  ASSERT_TRUE(runner.installed());
  keys.tap.setSwallowedKeys({55});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the grab is the tap thread's
  EXPECT_EQ(typeAndSee({xkey::leftSuper, xkey::a}), std::vector<unsigned>{xkey::a});
  EXPECT_EQ(runner.waitForEvents(4),
            (std::vector<SeenEvent>{{KeyEventKind::modifierChanged, 55, kLeftCommand, 0, false},
                                    {KeyEventKind::keyDown, 0, kLeftCommand, 0, false},
                                    {KeyEventKind::keyUp, 0, kLeftCommand, 0, false},
                                    {KeyEventKind::modifierChanged, 55, 0, 0, false}}));
  for (unsigned lock : {xkey::capsLock, xkey::numLock}) {
    peer.type(lock);
    EXPECT_EQ(typeAndSee({xkey::leftSuper, xkey::b}), std::vector<unsigned>{xkey::b}) << lock;
    peer.type(lock);
  }
  // No longer swallowed: the press reaches the window again.
  keys.tap.setSwallowedKeys({});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(typeAndSee({xkey::leftSuper}), std::vector<unsigned>{xkey::leftSuper});
}

// A grabbed key the callback lets pass reaches the window as if never grabbed.
TEST_F(X11Swallow, AGrabbedKeyTheCallbackPassesReachesTheWindow) {
  TapRunner runner(keys.tap);
  ASSERT_TRUE(runner.installed());
  keys.tap.setSwallowedKeys({61});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(typeAndSee({xkey::rightAlt, xkey::a}),
            (std::vector<unsigned>{xkey::rightAlt, xkey::a}));
}

// A key another client grabbed first cannot be swallowed; the port reports it, and only it,
// also after a regrab, and the other keys are still swallowed.
TEST_F(X11Swallow, AKeyAnotherClientHoldsIsReportedAndTheOthersAreStillSwallowed) {
  X11Peer desktop;
  desktop.grabKey(xkey::leftSuper);
  TapRunner runner(keys.tap, [](const SeenEvent&) { return TapVerdict::swallow; });
  ASSERT_TRUE(runner.installed());
  EXPECT_TRUE(keys.tap.refusedSwallowedKeys().empty());
  keys.tap.setSwallowedKeys({55});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(keys.tap.refusedSwallowedKeys(), (std::set<std::int64_t>{55}));
  keys.tap.setSwallowedKeys({55, 61});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(keys.tap.refusedSwallowedKeys(), (std::set<std::int64_t>{55}));
  EXPECT_EQ(typeAndSee({xkey::rightAlt, xkey::a}), std::vector<unsigned>{xkey::a});
}

// The server closing the tap's connection ends the stream: the callback hears that the tap
// was disabled, enables it again, and keys arrive on the new connection.
TEST_F(X11Tap, ALostConnectionIsReportedAndEnablingReconnects) {
  TapRunner runner(keys.tap);
  ASSERT_TRUE(runner.installed());
  ASSERT_TRUE(peer.killClientOf(helper::x11::X11TapConnection::markerName, getpid()));
  EXPECT_EQ(runner.waitForNotifications(1), 1);
  EXPECT_TRUE(keys.tap.isEnabled());
  peer.type(xkey::a);
  EXPECT_EQ(runner.waitForEvents(2),
            (std::vector<SeenEvent>{{KeyEventKind::keyDown, 0, 0, 0, false},
                                    {KeyEventKind::keyUp, 0, 0, 0, false}}));
}

}  // namespace
}  // namespace corvane::testing
