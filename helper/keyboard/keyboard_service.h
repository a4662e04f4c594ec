#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/main_queue.h"
#include "helper/keyboard/event_tap.h"
#include "helper/keyboard/gesture_engine.h"
#include "helper/keyboard/keyboard_messages.h"
#include "helper/protocol/event_sink.h"
#include "helper/protocol/protocol.h"
#include "helper/system/accessibility.h"

namespace corvane::helper {

// Global keyboard shortcuts: keeps a system-wide keyboard tap alive, hands its key events to
// the gesture engine and sends the gestures, records a new shortcut key on request, swallows
// modifier shortcut keys and reports the user's own paste keystroke.
//
// Everything runs on the main queue except `onKey` and `onDisabled`, which run on the tap's
// thread and share only `tapRunning_` and `suppressedKeyCodes_` with the main queue, under
// `lock_`.
class KeyboardService {
 public:
  static constexpr double defaultHoldMs = GestureEngine::defaultHoldMs;
  static constexpr double defaultDoubleTapMs = GestureEngine::defaultDoubleTapMs;
  static constexpr double captureHoldMs = 600;
  static constexpr double watchdogInterval = 2.0;  // seconds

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
  // Tap thread.
  TapVerdict onKey(const TapKeyEvent& event);
  void onDisabled(TapDisabled why);
  void markEventsInterrupted();

  // Gestures.
  void updateShortcuts(const std::vector<ShortcutSpec>& shortcuts, double holdMs,
                       double doubleTapMs);
  void handleKeyEvent(const TapKeyEvent& event);

  // Recording, suppression and paste watch.
  void setCapture(bool enabled);
  void setPasteWatch(bool enabled);

  const std::string& tapStatus() const { return tapStatus_; }
  const std::map<std::string, GestureState>& states() const { return engine_.states(); }
  std::int64_t pressIndex() const { return engine_.pressIndex(); }
  bool capturing() const { return capturing_; }
  std::set<std::int64_t> suppressedKeyCodes() const;

 private:
  // Gestures.
  void send(const GestureEngine::Gestures& gestures);
  void followDeadline(double nowMs);
  void deadlineReached(double deadlineMs);
  void tellShortcutKeys();

  // Tap lifecycle and watchdog.
  void watchdogTick();
  void checkHeldKey(const ShortcutSpec& spec);
  void keepTapEnabled();
  void reportReenabling(const char* reenabledMessage);
  void reportRefusedKeys();
  void stopTap();

  // Recording and suppression.
  void handleCapture(const TapKeyEvent& event);
  void captureTimerFired(std::int64_t keyCode);
  void cancelCapture();
  void refreshSuppression();
  void swallow(std::set<std::int64_t> keyCodes);
  bool isUserPaste(const TapKeyEvent& event) const;

  MainQueue& mainQueue_;
  Clock& clock_;
  EventSink& events_;
  Accessibility& accessibility_;
  EventTap& eventTap_;

  // Shared with the tap thread; nothing else is.
  mutable std::mutex lock_;
  bool tapRunning_ = false;
  std::set<std::int64_t> suppressedKeyCodes_;
  // A failed re-enabling was told; cleared by the next one that works.
  std::atomic<bool> reenableFailureTold_{false};

  GestureEngine engine_;
  std::optional<double> scheduledDeadline_;  // the engine's, as the main queue waits for it
  std::optional<TaskHandle> deadlineWork_;
  std::set<std::int64_t> toldShortcutKeys_;  // as the tap was last told them
  bool toldRecording_ = false;
  std::optional<TaskHandle> watchdog_;
  bool lastSecureInput_ = false;
  bool capturing_ = false;
  std::optional<std::int64_t> captureKeyCode_;
  std::optional<TaskHandle> captureWork_;
  bool watchingPaste_ = false;
  std::set<std::int64_t> refusedKeysTold_;
  std::string tapStatus_ = tapstatus::idle;

  LifetimeToken lifetime_;
};

}  // namespace corvane::helper
