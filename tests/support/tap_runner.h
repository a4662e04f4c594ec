#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "helper/keyboard/event_tap.h"
#include "helper/paste/key_synthesis.h"

namespace corvane::testing {

// Types the paste keystroke as the paste service does: the key with the keystroke's flags,
// then the modifier key's release. False when its keys cannot be typed.
bool postPasteKeystroke(helper::KeySynthesis& synthesis);

// One event as the tap's key handler saw it.
using SeenEvent = helper::TapKeyEvent;

// Runs the tap as the keyboard service does: a disabled notification is answered by enabling
// the tap again. `verdict` decides each key event.
class TapRunner {
 public:
  using Verdict = std::function<helper::TapVerdict(const SeenEvent&)>;

  explicit TapRunner(helper::EventTap& port, Verdict verdict = nullptr);
  ~TapRunner();
  TapRunner(const TapRunner&) = delete;
  TapRunner& operator=(const TapRunner&) = delete;

  bool installed() const { return installed_; }

  // Waits until the handler has seen `count` key events, or `seconds` have passed; returns
  // those seen so far.
  std::vector<SeenEvent> waitForEvents(std::size_t count, double seconds = 5);
  // Waits for the given number of disabled notifications.
  int waitForNotifications(int count, double seconds = 5);
  void clear();

 private:
  helper::TapVerdict onKey(const SeenEvent& event);
  void onDisabled();

  helper::EventTap& port_;
  Verdict verdict_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SeenEvent> seen_;
  int notifications_ = 0;
  bool installed_ = false;
};

}  // namespace corvane::testing
