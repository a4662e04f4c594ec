#pragma once

// The cases every tap that binds its keys with the desktop keeps (sway's bindings, KDE's global
// shortcuts), with a native Wayland GTK entry as the application and the user typing on a
// keyboard of another connection, whose keys are not this process's as the tap sees them.
// `Keys` builds the tap as the connector does and names the recorded Shift:
//   Keys::kRecordedShift, Keys::kRecordedShiftDown  the Shift a recording hears, its flags
//   Keys::kBothShiftsBound                          whether the other Shift is bound too
//   tap(), own(), display(), makeKeyboard()
// `BindingKeys<Desktop>` is such a `Keys` for a desktop's tap, and `BindingTapBackend<Desktop>`
// the backend its event tap contract runs on; `CORVANE_BINDING_TAP_SUITES` runs both suites.

#include <glib.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "helper/keyboard/event_tap.h"
#include "helper/keyboard/keys.h"
#include "helper/system/keyboard_codes.h"
#include "platform/linux/posted_keys.h"
#include "platform/wayland/wayland_key_synthesis.h"
#include "tests/support/tap_runner.h"
#include "tests/support/wayland/wayland_clients.h"
#include "tests/support/wayland/wayland_session.h"

namespace corvane::testing {

namespace bindingtap {
using Codes = std::set<std::int64_t>;
constexpr std::int64_t kA = 0;
constexpr std::int64_t kB = 11;
constexpr std::int64_t kC = 8;
constexpr std::int64_t kF13 = 105;
constexpr std::int64_t kRightControl = 62;
constexpr std::uint64_t kRightControlDown = helper::keyflag::control | 0x2000;
constexpr std::int64_t kLeftShift = 56;
constexpr std::uint64_t kLeftShiftDown = helper::keyflag::shift | 0x2;
constexpr std::int64_t kRightShift = 60;
constexpr std::uint64_t kRightShiftDown = helper::keyflag::shift | 0x4;
}  // namespace bindingtap

// The binding taps need a compositor, and write to its sockets, which it may close.
class BindingTapEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    CORVANE_REQUIRE_WAYLAND();
    std::signal(SIGPIPE, SIG_IGN);
  }
};
inline const auto* const kBindingTapEnvironment =
    ::testing::AddGlobalTestEnvironment(new BindingTapEnvironment);

// The tap as the Wayland connector builds it: the seat's keymap as a keyboard of this process
// read it, that keyboard's keys told to the tap as this process's own. `Desktop` names `Tap`,
// `Keyboard` (this process's keyboard class there, with `create(display)`), `kNoKeyboard`
// (what is missing when none is made), `kOneNameForBothShifts` (the desktop binds the
// right-hand Shift for both, else each by its own key code) and `makeTap(own or null, posted)`.
template <class Desktop>
class BindingKeys {
 public:
  static constexpr bool kBothShiftsBound = !Desktop::kOneNameForBothShifts;
  static constexpr std::int64_t kRecordedShift =
      kBothShiftsBound ? bindingtap::kLeftShift : bindingtap::kRightShift;
  static constexpr std::uint64_t kRecordedShiftDown =
      kBothShiftsBound ? bindingtap::kLeftShiftDown : bindingtap::kRightShiftDown;

  BindingKeys()
      : display_(helper::wayland::WaylandDisplay::connect()),
        own_(Desktop::Keyboard::create(display_)) {
    EXPECT_TRUE(own_) << Desktop::kNoKeyboard;
    auto posted = std::make_shared<helper::linuxdesktop::PostedKeys>();
    if (own_) own_->tellPostsTo(posted);
    tap_ = Desktop::makeTap(own_.get(), posted);
  }
  typename Desktop::Tap& tap() { return *tap_; }
  helper::wayland::WaylandKeySynthesis& own() { return *own_; }
  // Another keyboard of the same kind, a user's.
  std::unique_ptr<helper::wayland::WaylandKeySynthesis> makeKeyboard() {
    return Desktop::Keyboard::create(display_);
  }
  std::shared_ptr<helper::wayland::WaylandDisplay> display() { return display_; }

 private:
  std::shared_ptr<helper::wayland::WaylandDisplay> display_;
  std::unique_ptr<typename Desktop::Keyboard> own_;
  std::unique_ptr<typename Desktop::Tap> tap_;
};

template <class Desktop>
struct BindingTapBackend {
  static constexpr const char* name = Desktop::name;
  BindingKeys<Desktop> keys;
  helper::EventTap& port() { return keys.tap(); }
};

template <class Keys>
class BindingTapTest;

// The event tap contract and the binding cases, on `Desktop`'s tap.
#define CORVANE_BINDING_TAP_SUITES(Prefix, Desktop)                                              \
  namespace corvane::contract {                                                                  \
  INSTANTIATE_TYPED_TEST_SUITE_P(Wayland, EventTapContract,                                      \
                                 corvane::testing::BindingTapBackend<corvane::testing::Desktop>, \
                                 corvane::testing::BackendName);                                 \
  }                                                                                              \
  namespace corvane::testing {                                                                   \
  INSTANTIATE_TYPED_TEST_SUITE_P(Prefix, BindingTapTest, BindingKeys<Desktop>);                  \
  }

template <class Keys>
class BindingTapTest : public ::testing::Test {
 protected:
  using Codes = bindingtap::Codes;

  void SetUp() override {
    user_ = keys_.makeKeyboard();
    ASSERT_TRUE(user_);
    ASSERT_TRUE(awaitSeatKeyboard(*keys_.display(), *user_)) << "the seat never got a keyboard";
    std::string said;
    app_ = startFocused({"python3", WAYLAND_ENTRY_APP}, {"GDK_BACKEND=wayland"}, said);
    ASSERT_TRUE(app_) << said;
  }

  // One key of `keyboard` down or up.
  void post(helper::KeySynthesis& keyboard, std::int64_t keyCode, bool down, std::uint64_t flags) {
    const helper::KeyStep step{static_cast<std::uint16_t>(keyCode), down, flags};
    ASSERT_TRUE(keyboard.play({&step, 1}));
    keys_.display()->flush();
  }
  void type(helper::KeySynthesis& keyboard, std::int64_t keyCode) {
    post(keyboard, keyCode, true, 0);
    post(keyboard, keyCode, false, 0);
  }
  bool waitForText(const std::string& text) { return app_->waitForLine(nullptr, "text:" + text); }
  // Registration runs on the tap thread.
  bool waitForBound(const Codes& codes) {
    return runUntil(
        nullptr, [&] { return keys_.tap().boundKeys() == codes; }, 10);
  }

  Keys keys_;
  std::unique_ptr<helper::wayland::WaylandKeySynthesis> user_;
  std::unique_ptr<RunningClient> app_;
};

TYPED_TEST_SUITE_P(BindingTapTest);

// The shortcut keys and the modifier to swallow reach the tap, press and release, and never
// the application; other keys reach the application and not the tap.
TYPED_TEST_P(BindingTapTest, BoundKeysReachTheTapAndNotTheApplication) {
  using namespace bindingtap;
  using helper::KeyEventKind;
  auto& tap = this->keys_.tap();
  auto& user = *this->user_;
  TapRunner runner(tap);
  ASSERT_TRUE(runner.installed());
  tap.setShortcutKeys({kB, kF13, kRightControl});
  tap.setSwallowedKeys({kRightControl});
  ASSERT_TRUE(this->waitForBound({kB, kF13, kRightControl}));

  this->type(user, kA);
  this->type(user, kB);
  this->type(user, kC);
  EXPECT_TRUE(this->waitForText("ac")) << this->app_->said();
  this->post(user, kRightControl, true, kRightControlDown);
  ASSERT_EQ(runner.waitForEvents(3).size(), 3u);
  EXPECT_TRUE(tap.keyState(helper::KeyStateSource::hardware, kRightControl));
  EXPECT_NE(tap.flagsState(helper::KeyStateSource::session) & helper::keyflag::control, 0u);
  this->post(user, kRightControl, false, 0);
  this->type(user, kF13);

  const std::vector<SeenEvent> expected = {
      {KeyEventKind::keyDown, kB, 0, 0, false},
      {KeyEventKind::keyUp, kB, 0, 0, false},
      {KeyEventKind::modifierChanged, kRightControl, kRightControlDown, 0, false},
      {KeyEventKind::modifierChanged, kRightControl, 0, 0, false},
      {KeyEventKind::keyDown, kF13, 0, 0, false},
      {KeyEventKind::keyUp, kF13, 0, 0, false},
  };
  EXPECT_EQ(runner.waitForEvents(expected.size()), expected);
  EXPECT_FALSE(tap.keyState(helper::KeyStateSource::hardware, kRightControl));
  EXPECT_EQ(this->app_->said().find("text:ab"), std::string::npos) << this->app_->said();
}

// The keyboard this process types on reaches the bindings too: its keys are told as its own.
TYPED_TEST_P(BindingTapTest, ThisProcesssOwnKeysAreMarked) {
  using namespace bindingtap;
  using helper::KeyEventKind;
  TapRunner runner(this->keys_.tap());
  ASSERT_TRUE(runner.installed());
  this->keys_.tap().setShortcutKeys({kB});
  ASSERT_TRUE(this->waitForBound({kB}));
  this->type(this->keys_.own(), kB);
  this->type(*this->user_, kB);
  const std::vector<SeenEvent> expected = {
      {KeyEventKind::keyDown, kB, 0, 0, true},
      {KeyEventKind::keyUp, kB, 0, 0, true},
      {KeyEventKind::keyDown, kB, 0, 0, false},
      {KeyEventKind::keyUp, kB, 0, 0, false},
  };
  EXPECT_EQ(runner.waitForEvents(expected.size()), expected);
}

// While a shortcut is recorded, the keys a shortcut is usually made of are heard too, and
// only meanwhile.
TYPED_TEST_P(BindingTapTest, RecordingHearsTheModifiersAndSpareFunctionKeys) {
  using namespace bindingtap;
  using helper::KeyEventKind;
  constexpr std::int64_t shift = TypeParam::kRecordedShift;
  constexpr std::int64_t otherShift = shift == kLeftShift ? kRightShift : kLeftShift;
  auto& tap = this->keys_.tap();
  TapRunner runner(tap);
  ASSERT_TRUE(runner.installed());
  tap.setShortcutKeys({kB});
  tap.setRecording(true);
  ASSERT_TRUE(runUntil(
      nullptr,
      [&] {
        Codes bound = tap.boundKeys();
        return bound.contains(kB) && bound.contains(kF13) && bound.contains(kRightControl) &&
               bound.contains(shift) && bound.contains(otherShift) == TypeParam::kBothShiftsBound &&
               !bound.contains(helper::keycode::capsLock);
      },
      10))
      << tap.boundKeys().size();
  this->post(*this->user_, shift, true, TypeParam::kRecordedShiftDown);
  this->post(*this->user_, shift, false, 0);
  this->type(*this->user_, kF13);
  const std::vector<SeenEvent> expected = {
      {KeyEventKind::modifierChanged, shift, TypeParam::kRecordedShiftDown, 0, false},
      {KeyEventKind::modifierChanged, shift, 0, 0, false},
      {KeyEventKind::keyDown, kF13, 0, 0, false},
      {KeyEventKind::keyUp, kF13, 0, 0, false},
  };
  EXPECT_EQ(runner.waitForEvents(expected.size()), expected);
  tap.setRecording(false);
  EXPECT_TRUE(this->waitForBound({kB}));
}

// A disabled tap, and a tap that is gone, leave the keys to the applications: nothing stays
// bound behind them.
TYPED_TEST_P(BindingTapTest, ADisabledOrRemovedTapLeavesTheKeysToTheApplications) {
  using namespace bindingtap;
  auto& tap = this->keys_.tap();
  {
    TapRunner runner(tap);
    ASSERT_TRUE(runner.installed());
    tap.setShortcutKeys({kB});
    ASSERT_TRUE(this->waitForBound({kB}));
    tap.setEnabled(false);
    ASSERT_TRUE(this->waitForBound({}));
    this->type(*this->user_, kB);
    EXPECT_TRUE(this->waitForText("b")) << this->app_->said();

    tap.setEnabled(true);
    ASSERT_TRUE(this->waitForBound({kB}));
    this->type(*this->user_, kB);
    ASSERT_EQ(runner.waitForEvents(2).size(), 2u);
  }
  EXPECT_TRUE(tap.boundKeys().empty());
  this->type(*this->user_, kB);
  EXPECT_TRUE(this->waitForText("bb")) << this->app_->said();
}

// A shortcut key given up while held, or held when the tap goes, does not count as held once
// released: the watchdog trusts these states to end a hold whose release was lost.
TYPED_TEST_P(BindingTapTest, AKeyGivenUpWhileHeldIsNotLeftDown) {
  using namespace bindingtap;
  auto& tap = this->keys_.tap();
  auto& user = *this->user_;
  auto released = [&] {
    return runUntil(
        nullptr,
        [&] {
          return !tap.keyState(helper::KeyStateSource::hardware, kRightControl) &&
                 tap.flagsState(helper::KeyStateSource::session) == 0;
        },
        10);
  };
  {
    TapRunner runner(tap);
    ASSERT_TRUE(runner.installed());
    tap.setShortcutKeys({kRightControl});
    ASSERT_TRUE(this->waitForBound({kRightControl}));
    this->post(user, kRightControl, true, kRightControlDown);
    ASSERT_EQ(runner.waitForEvents(1).size(), 1u);
    EXPECT_TRUE(tap.keyState(helper::KeyStateSource::hardware, kRightControl));
    tap.setShortcutKeys({});
    this->post(user, kRightControl, false, 0);
    EXPECT_TRUE(released());
    EXPECT_TRUE(this->waitForBound({}));

    tap.setShortcutKeys({kRightControl});
    ASSERT_TRUE(this->waitForBound({kRightControl}));
    this->post(user, kRightControl, true, kRightControlDown);
    ASSERT_TRUE(runUntil(
        nullptr, [&] { return tap.keyState(helper::KeyStateSource::hardware, kRightControl); },
        10));
  }
  this->post(user, kRightControl, false, 0);
  EXPECT_TRUE(released());
}

REGISTER_TYPED_TEST_SUITE_P(BindingTapTest, BoundKeysReachTheTapAndNotTheApplication,
                            ThisProcesssOwnKeysAreMarked,
                            RecordingHearsTheModifiersAndSpareFunctionKeys,
                            ADisabledOrRemovedTapLeavesTheKeysToTheApplications,
                            AKeyGivenUpWhileHeldIsNotLeftDown);

}  // namespace corvane::testing
