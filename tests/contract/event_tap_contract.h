#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "helper/keyboard/event_tap.h"
#include "helper/keyboard/keys.h"

namespace corvane::contract {

// What the keyboard service relies on from an event tap, whatever the desktop. `Backend` holds
// one and hands it out through `port()`.
template <class Backend>
class EventTapContract : public ::testing::Test {
 protected:
  helper::EventTap& tap() { return backend_.port(); }

 private:
  Backend backend_;
};

TYPED_TEST_SUITE_P(EventTapContract);

// A paste keystroke without a modifier would make every plain press of its key the user's
// paste; its modifier key must send modifier changes the service can read.
TYPED_TEST_P(EventTapContract, ThePasteKeystrokeHoldsAModifier) {
  helper::Keystroke paste = this->tap().pasteKeystroke();
  EXPECT_NE(paste.flags & helper::keyflag::modifiers, 0u);
  EXPECT_TRUE(helper::modifierDownBit(paste.modifierKeyCode).has_value());
  EXPECT_FALSE(helper::modifierDownBit(paste.keyCode).has_value());
}

// The service's start and stop: a tap is refused, or runs enabled until stopped, and starts
// again after a stop. Where the keyboard may not be watched, the tap is always refused. A stop
// without a tap, or a second one, does nothing.
TYPED_TEST_P(EventTapContract, ATapIsRefusedOrRunsUntilStoppedAndStartsAgain) {
  helper::EventTap& tap = this->tap();
  const bool mayWatch = tap.mayWatchKeyboard();
  tap.stop();
  for (int round = 0; round < 2; ++round) {
    std::atomic<int> heard{0};
    const bool started = tap.start({[&](const helper::TapKeyEvent&) {
                                      ++heard;
                                      return helper::TapVerdict::pass;
                                    },
                                    [&](helper::TapDisabled) { ++heard; }});
    if (!started) {
      EXPECT_EQ(round, 0) << "a tap that ran did not start again";
      EXPECT_FALSE(tap.isEnabled());
      return;
    }
    EXPECT_TRUE(mayWatch) << "a tap was started where the keyboard may not be watched";
    EXPECT_TRUE(tap.isEnabled()) << "round " << round;
    tap.stop();  // never returns when the thread does not end
    EXPECT_FALSE(tap.isEnabled()) << "round " << round;
    const int afterStop = heard;
    tap.stop();
    EXPECT_EQ(heard, afterStop) << "a handler ran after the stop";
  }
}

// The watchdog and the suppression ask these with or without a tap; a fresh session holds
// nothing down, and nothing was refused before any key was registered.
TYPED_TEST_P(EventTapContract, KeyStateAnswersWithoutATap) {
  helper::EventTap& tap = this->tap();
  for (auto source : {helper::KeyStateSource::session, helper::KeyStateSource::hardware}) {
    EXPECT_FALSE(tap.keyState(source, helper::keycode::leftControl));
    EXPECT_EQ(tap.flagsState(source) & helper::keyflag::modifiers, 0u);
  }
  EXPECT_FALSE(tap.secureInputEnabled());
  EXPECT_TRUE(tap.refusedSwallowedKeys().empty());
}

REGISTER_TYPED_TEST_SUITE_P(EventTapContract, ThePasteKeystrokeHoldsAModifier,
                            ATapIsRefusedOrRunsUntilStoppedAndStartsAgain,
                            KeyStateAnswersWithoutATap);

}  // namespace corvane::contract
