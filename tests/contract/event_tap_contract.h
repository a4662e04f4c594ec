#pragma once

#include <gtest/gtest.h>

#include <future>
#include <thread>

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
// paste; its modifier key must send flags-changed events the service can read.
TYPED_TEST_P(EventTapContract, ThePasteKeystrokeHoldsAModifier) {
  helper::Keystroke paste = this->tap().pasteKeystroke();
  EXPECT_NE(paste.flags & helper::keyflag::modifiers, 0u);
  EXPECT_TRUE(helper::modifierDownBit(paste.modifierKeyCode).has_value());
  EXPECT_FALSE(helper::modifierDownBit(paste.keyCode).has_value());
}

// The service's start and stop: a tap is refused (nothing) or, enabled, runs on its own
// thread until another thread stops its run loop, even a stop that comes before the run.
// Where the keyboard may not be watched, the tap is always refused.
TYPED_TEST_P(EventTapContract, ATapIsRefusedOrRunsUntilStoppedFromAnotherThread) {
  helper::EventTap& tap = this->tap();
  const bool mayWatch = tap.mayWatchKeyboard();
  std::promise<std::shared_ptr<helper::EventTap::RunLoop>> installed;
  auto runLoop = installed.get_future();
  bool enabledWhileRunning = false;
  std::thread tapThread([&] {
    tap.prepareThread("com.corvane.helper.eventtap");
    auto created = tap.createTap(
        [](std::uint32_t, const helper::TapEvent&) { return helper::TapVerdict::pass; });
    if (!created) {
      installed.set_value(nullptr);
      return;
    }
    tap.attachToCurrentRunLoop(*created);
    tap.setEnabled(*created, true);
    enabledWhileRunning = tap.isEnabled(*created);
    installed.set_value(tap.currentRunLoop());
    tap.runCurrentRunLoop();
    tap.detachAndInvalidate(*created);
  });
  std::shared_ptr<helper::EventTap::RunLoop> loop = runLoop.get();
  if (loop) tap.stopRunLoop(*loop);
  tapThread.join();  // never returns when the stop is lost
  if (loop) {
    EXPECT_TRUE(enabledWhileRunning);
    EXPECT_TRUE(mayWatch) << "a tap was created where the keyboard may not be watched";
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
                            ATapIsRefusedOrRunsUntilStoppedFromAnotherThread,
                            KeyStateAnswersWithoutATap);

}  // namespace corvane::contract
