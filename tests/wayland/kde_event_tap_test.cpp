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
#include "platform/wayland/kde_event_tap.h"
#include "platform/wayland/wayland_key_synthesis.h"
#include "tests/contract/backend_name.h"
#include "tests/contract/event_tap_contract.h"
#include "tests/support/tap_runner.h"
#include "tests/wayland/wayland_clients.h"
#include "tests/wayland/wayland_session.h"

namespace corvane::testing {
namespace {

namespace wl = helper::wayland;
namespace keyflag = helper::keyflag;
namespace tapevent = helper::tapevent;
using Codes = std::set<std::int64_t>;

constexpr std::int64_t kA = 0;
constexpr std::int64_t kB = 11;
constexpr std::int64_t kC = 8;
constexpr std::int64_t kF13 = 105;
constexpr std::int64_t kRightControl = 62;
constexpr std::uint64_t kRightControlDown = keyflag::control | 0x2000;
constexpr std::int64_t kLeftShift = 56;
constexpr std::int64_t kRightShift = 60;
constexpr std::uint64_t kRightShiftDown = keyflag::shift | 0x4;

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
  KdeKeys()
      : display_(wl::WaylandDisplay::connect()), own_(wl::WaylandKeySynthesis::create(display_)) {
    EXPECT_TRUE(own_ && std::string(own_->system()) == "KWin") << "no fake input";
    auto posted = std::make_shared<helper::linuxdesktop::PostedKeys>();
    if (own_) own_->tellPostsTo(posted);
    tap_ = std::make_unique<wl::KdeEventTap>(
        own_ ? own_->keymap().facts() : helper::linuxdesktop::KeymapFacts{}, posted);
  }
  wl::KdeEventTap& tap() { return *tap_; }
  wl::WaylandKeySynthesis& own() { return *own_; }
  std::shared_ptr<wl::WaylandDisplay> display() { return display_; }

 private:
  std::shared_ptr<wl::WaylandDisplay> display_;
  std::unique_ptr<wl::WaylandKeySynthesis> own_;
  std::unique_ptr<wl::KdeEventTap> tap_;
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
namespace {

// The entry application with the keyboard focus; the user types on a virtual keyboard of
// another connection, whose keys are not this process's as the tap sees them.
class KdeTapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user_ = wl::WaylandKeySynthesis::create(keys_.display());
    ASSERT_TRUE(user_);
    ASSERT_TRUE(awaitSeatKeyboard(*keys_.display(), *user_)) << "the seat never got a keyboard";
    std::string said;
    app_ = startFocused({"python3", WAYLAND_ENTRY_APP}, {"GDK_BACKEND=wayland"}, said);
    ASSERT_TRUE(app_) << said;
  }

  // One key event of `type` on `keyboard`.
  void post(helper::KeySynthesis& keyboard, std::int64_t keyCode, bool down, std::uint32_t type,
            std::uint64_t flags) {
    auto event = keyboard.createKeyboardEvent(keyboard.createSource(),
                                              static_cast<std::uint16_t>(keyCode), down);
    ASSERT_TRUE(event);
    keyboard.setType(event, type);
    keyboard.setFlags(event, flags);
    keyboard.post(event);
    keys_.display()->flush();
  }
  void type(helper::KeySynthesis& keyboard, std::int64_t keyCode) {
    post(keyboard, keyCode, true, helper::keyeventtype::keyDown, 0);
    post(keyboard, keyCode, false, helper::keyeventtype::keyUp, 0);
  }
  bool waitForText(const std::string& text) { return app_->waitForLine(nullptr, "text:" + text); }
  // Registration runs on the tap thread.
  bool waitForBound(const Codes& codes) {
    return runUntil(
        nullptr, [&] { return keys_.tap().boundKeys() == codes; }, 10);
  }

  KdeKeys keys_;
  std::unique_ptr<wl::WaylandKeySynthesis> user_;
  std::unique_ptr<RunningClient> app_;
};

// The shortcut keys and the modifier to swallow reach the tap, press and release, and never
// the application; other keys reach the application and not the tap.
TEST_F(KdeTapTest, BoundKeysReachTheTapAndNotTheApplication) {
  TapRunner runner(keys_.tap());
  ASSERT_TRUE(runner.installed());
  keys_.tap().setShortcutKeys({kB, kF13, kRightControl});
  keys_.tap().setSwallowedKeys({kRightControl});
  ASSERT_TRUE(waitForBound({kB, kF13, kRightControl}));

  type(*user_, kA);
  type(*user_, kB);
  type(*user_, kC);
  EXPECT_TRUE(waitForText("ac")) << app_->said();
  post(*user_, kRightControl, true, helper::keyeventtype::flagsChanged, kRightControlDown);
  ASSERT_EQ(runner.waitForEvents(3).size(), 3u);
  EXPECT_TRUE(keys_.tap().keyState(helper::KeyStateSource::hardware, kRightControl));
  EXPECT_NE(keys_.tap().flagsState(helper::KeyStateSource::session) & keyflag::control, 0u);
  post(*user_, kRightControl, false, helper::keyeventtype::flagsChanged, 0);
  type(*user_, kF13);

  const std::vector<SeenEvent> expected = {
      {tapevent::keyDown, kB, 0, 0, false},
      {tapevent::keyUp, kB, 0, 0, false},
      {tapevent::flagsChanged, kRightControl, kRightControlDown, 0, false},
      {tapevent::flagsChanged, kRightControl, 0, 0, false},
      {tapevent::keyDown, kF13, 0, 0, false},
      {tapevent::keyUp, kF13, 0, 0, false},
  };
  EXPECT_EQ(runner.waitForEvents(expected.size()), expected);
  EXPECT_FALSE(keys_.tap().keyState(helper::KeyStateSource::hardware, kRightControl));
  EXPECT_EQ(app_->said().find("text:ab"), std::string::npos) << app_->said();
}

// The service has one name for left and right Shift: the right-hand key gets the shortcut,
// the other is refused, and either key triggers it.
TEST_F(KdeTapTest, KeysTheServiceCannotTellApartShareOneShortcut) {
  TapRunner runner(keys_.tap());
  ASSERT_TRUE(runner.installed());
  keys_.tap().setShortcutKeys({kLeftShift, kRightShift});
  ASSERT_TRUE(waitForBound({kRightShift}));
  EXPECT_EQ(keys_.tap().refusedSwallowedKeys(), Codes{kLeftShift});
  post(*user_, kLeftShift, true, helper::keyeventtype::flagsChanged, keyflag::shift | 0x2);
  post(*user_, kLeftShift, false, helper::keyeventtype::flagsChanged, 0);
  const std::vector<SeenEvent> expected = {
      {tapevent::flagsChanged, kRightShift, kRightShiftDown, 0, false},
      {tapevent::flagsChanged, kRightShift, 0, 0, false},
  };
  EXPECT_EQ(runner.waitForEvents(expected.size()), expected);
}

// Fake input of this process reaches the shortcuts too: its keys are told as its own.
TEST_F(KdeTapTest, ThisProcesssOwnKeysAreMarked) {
  TapRunner runner(keys_.tap());
  ASSERT_TRUE(runner.installed());
  keys_.tap().setShortcutKeys({kB});
  ASSERT_TRUE(waitForBound({kB}));
  type(keys_.own(), kB);
  type(*user_, kB);
  const std::vector<SeenEvent> expected = {
      {tapevent::keyDown, kB, 0, 0, true},
      {tapevent::keyUp, kB, 0, 0, true},
      {tapevent::keyDown, kB, 0, 0, false},
      {tapevent::keyUp, kB, 0, 0, false},
  };
  EXPECT_EQ(runner.waitForEvents(expected.size()), expected);
}

// While a shortcut is recorded, the keys a shortcut is usually made of are heard too, and
// only meanwhile.
TEST_F(KdeTapTest, RecordingHearsTheModifiersAndSpareFunctionKeys) {
  TapRunner runner(keys_.tap());
  ASSERT_TRUE(runner.installed());
  keys_.tap().setShortcutKeys({kB});
  keys_.tap().setRecording(true);
  ASSERT_TRUE(runUntil(
      nullptr,
      [&] {
        Codes bound = keys_.tap().boundKeys();
        return bound.contains(kB) && bound.contains(kF13) && bound.contains(kRightControl) &&
               bound.contains(kRightShift) && !bound.contains(kLeftShift) &&
               !bound.contains(helper::keycode::capsLock);
      },
      10))
      << keys_.tap().boundKeys().size();
  post(*user_, kRightShift, true, helper::keyeventtype::flagsChanged, kRightShiftDown);
  post(*user_, kRightShift, false, helper::keyeventtype::flagsChanged, 0);
  type(*user_, kF13);
  const std::vector<SeenEvent> expected = {
      {tapevent::flagsChanged, kRightShift, kRightShiftDown, 0, false},
      {tapevent::flagsChanged, kRightShift, 0, 0, false},
      {tapevent::keyDown, kF13, 0, 0, false},
      {tapevent::keyUp, kF13, 0, 0, false},
  };
  EXPECT_EQ(runner.waitForEvents(expected.size()), expected);
  keys_.tap().setRecording(false);
  EXPECT_TRUE(waitForBound({kB}));
}

// A disabled tap, and a tap that is gone, leave the keys to the applications: nothing stays
// registered with the service behind them.
TEST_F(KdeTapTest, ADisabledOrRemovedTapLeavesTheKeysToTheApplications) {
  {
    TapRunner runner(keys_.tap());
    ASSERT_TRUE(runner.installed());
    keys_.tap().setShortcutKeys({kB});
    ASSERT_TRUE(waitForBound({kB}));
    keys_.tap().setEnabled(runner.tap(), false);
    ASSERT_TRUE(waitForBound({}));
    type(*user_, kB);
    EXPECT_TRUE(waitForText("b")) << app_->said();

    keys_.tap().setEnabled(runner.tap(), true);
    ASSERT_TRUE(waitForBound({kB}));
    type(*user_, kB);
    ASSERT_EQ(runner.waitForEvents(2).size(), 2u);
  }
  EXPECT_TRUE(keys_.tap().boundKeys().empty());
  type(*user_, kB);
  EXPECT_TRUE(waitForText("bb")) << app_->said();
}

}  // namespace
}  // namespace corvane::testing
