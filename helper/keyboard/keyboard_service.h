#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/main_queue.h"
#include "helper/keyboard/event_tap.h"
#include "helper/keyboard/keyboard_messages.h"
#include "helper/protocol/event_sink.h"
#include "helper/protocol/protocol.h"
#include "helper/system/accessibility.h"

namespace corvane::helper {

// Gesture state of one shortcut id. A plain value: storing it replaces the entry.
struct GestureState {
  bool held = false;
  bool holdFired = false;    // "holdStart" sent for this press, "holdEnd" not yet
  double lastPressTime = 0;  // wall ms; double-tap reference, 0 = no earlier press counts
  double pressedAt = 0;      // wall ms; cancel-window reference
  std::optional<TaskHandle> holdWorkItem;  // the pending hold timer
  bool eventsInterrupted = false;          // key events may have been lost during this press
  bool disagreementLogged = false;         // the watchdog logged a hardware disagreement
};

// Global keyboard shortcuts: turns the key events of the configured keys into gestures,
// keeps a system-wide keyboard tap alive on its own thread, records a new shortcut key on
// request, swallows modifier shortcut keys and reports the user's own paste keystroke.
//
// Everything runs on the main queue except `onTapEvent`, which runs on the tap thread and
// shares only `tap_`, `tapRunLoop_` and `suppressedKeyCodes_` with the main queue, under
// `lock_`.
class KeyboardService {
 public:
  static constexpr double defaultHoldMs = 200;
  static constexpr double defaultDoubleTapMs = 300;
  static constexpr double cancelWindowMs = 2000;
  static constexpr double captureHoldMs = 600;
  static constexpr double watchdogInterval = 2.0;  // seconds
  static constexpr const char* tapThreadName = "com.corvane.helper.eventtap";

  KeyboardService(MainQueue& mainQueue, Clock& clock, EventSink& events,
                  Accessibility& accessibility, EventTap& eventTap);
  ~KeyboardService();
  KeyboardService(const KeyboardService&) = delete;
  KeyboardService& operator=(const KeyboardService&) = delete;

  // Asks the accessibility probe for an unforced report; the composition root sets it.
  std::function<void()> reportToProbe;

  // Accessibility trust, as the host is told it, and the prompt that asks for it.
  bool isTrusted();
  void requestPermission();
  // Whether the keyboard can be watched here; on some desktops it needs no accessibility trust.
  bool mayWatchKeyboard();

  // Tap lifecycle and watchdog.
  void start();
  void stop();
  TapVerdict onTapEvent(std::uint32_t type, const TapEvent& event);
  void markEventsInterrupted();

  // Gesture engine.
  void updateShortcuts(const std::vector<ShortcutSpec>& shortcuts, double holdMs,
                       double doubleTapMs);
  void handleKeyEvent(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags,
                      bool isAutorepeat, bool fromOwnProcess);

  // Recording, suppression and paste watch.
  void setCapture(bool enabled);
  void setPasteWatch(bool enabled);

  const std::string& tapStatus() const { return tapStatus_; }
  const std::map<std::string, GestureState>& states() const { return states_; }
  std::int64_t pressIndex() const { return pressIndex_; }
  bool capturing() const { return capturing_; }
  std::set<std::int64_t> suppressedKeyCodes() const;

 private:
  // Gesture engine.
  void press(const ShortcutSpec& spec);
  void release(const ShortcutSpec& spec);
  void holdTimerFired(const ShortcutSpec& spec);
  void cancelRecentHolds();
  void cancelPendingHolds();
  bool isShortcutKey(std::int64_t keyCode) const;
  void tellShortcutKeys();
  void emitGesture(const std::string& id, const char* name);

  // Tap lifecycle and watchdog.
  void runTapThread(std::binary_semaphore& ready);
  void watchdogTick();
  void checkHeldKey(const ShortcutSpec& spec);
  void keepTapEnabled(EventTap::Tap& tap);
  void reportReenabling(EventTap::Tap& tap, const char* reenabledMessage);
  void reportRefusedKeys();
  void endTapThread();

  // Recording and suppression.
  void handleCapture(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags);
  void captureTimerFired(std::int64_t keyCode);
  void cancelCapture();
  void refreshSuppression();
  void swallow(std::set<std::int64_t> keyCodes);
  bool isUserPaste(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags, bool isAutorepeat,
                   bool fromOwnProcess) const;

  MainQueue& mainQueue_;
  Clock& clock_;
  EventSink& events_;
  Accessibility& accessibility_;
  EventTap& eventTap_;

  // Shared with the tap thread; nothing else is.
  mutable std::mutex lock_;
  std::shared_ptr<EventTap::Tap> tap_;
  std::shared_ptr<EventTap::RunLoop> tapRunLoop_;
  std::set<std::int64_t> suppressedKeyCodes_;
  // A failed re-enabling was told; cleared by the next one that works.
  std::atomic<bool> reenableFailureTold_{false};

  std::vector<ShortcutSpec> shortcuts_;
  std::set<std::int64_t> toldShortcutKeys_;  // as the tap was last told them
  bool toldRecording_ = false;
  double holdMs_ = defaultHoldMs;
  double doubleTapMs_ = defaultDoubleTapMs;
  std::map<std::string, GestureState> states_;  // iterated in id order
  std::int64_t pressIndex_ = 0;
  std::optional<TaskHandle> watchdog_;
  bool lastSecureInput_ = false;
  bool capturing_ = false;
  std::optional<std::int64_t> captureKeyCode_;
  std::optional<TaskHandle> captureWork_;
  bool watchingPaste_ = false;
  std::set<std::int64_t> refusedKeysTold_;
  std::string tapStatus_ = tapstatus::idle;

  std::thread tapThread_;
  LifetimeToken lifetime_;
};

}  // namespace corvane::helper
