#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "helper/keyboard/event_tap.h"
#include "helper/protocol/protocol.h"

namespace corvane::helper {

// Gesture state of one shortcut id. A plain value: storing it replaces the entry.
struct GestureState {
  bool held = false;
  bool holdFired = false;              // "holdStart" sent for this press, "holdEnd" not yet
  double lastPressTime = 0;            // wall ms; double-tap reference, 0 = no earlier press counts
  double pressedAt = 0;                // wall ms; cancel-window reference
  std::optional<double> holdDeadline;  // wall ms at which the pending hold starts
  std::uint64_t holdOrder = 0;         // among holds due at the same time, the earlier armed first
  bool eventsInterrupted = false;      // key events may have been lost during this press
  bool disagreementLogged = false;     // the watchdog logged a hardware disagreement
};

// Turns the key events of the configured keys into tap, double tap and hold gestures. Pure:
// times come in with the events (wall milliseconds), gestures go out as the events to send,
// and the owner calls `deadlineReached` once `nextDeadline` has come.
class GestureEngine {
 public:
  using Gestures = std::vector<ev::Gesture>;

  static constexpr double defaultHoldMs = 200;
  static constexpr double defaultDoubleTapMs = 300;
  static constexpr double cancelWindowMs = 2000;

  // Replaces the shortcuts; a holding shortcut that goes ends its hold.
  Gestures configure(const std::vector<ShortcutSpec>& shortcuts, double holdMs, double doubleTapMs);
  Gestures key(double nowMs, const TapKeyEvent& event);
  // The deadline `nextDeadline` gave has come: the holds due by then start.
  Gestures deadlineReached(double deadlineMs);
  std::optional<double> nextDeadline() const;

  // Ends every held shortcut, as if released without a gesture but the end of a hold: their
  // key-ups will not come (a recording takes the keys).
  Gestures endHeld();
  // Releases one held shortcut whose key-up was lost.
  Gestures release(const std::string& id);
  // Key events may have been lost: every shortcut held now is marked.
  void markEventsInterrupted();
  // True the first time it is asked during the shortcut's press.
  bool firstDisagreement(const std::string& id);

  const std::vector<ShortcutSpec>& shortcuts() const { return shortcuts_; }
  const std::map<std::string, GestureState>& states() const { return states_; }
  std::int64_t pressIndex() const { return pressIndex_; }

 private:
  void press(double nowMs, const ShortcutSpec& spec, Gestures& out);
  void release(const ShortcutSpec& spec, Gestures& out);
  void cancelRecentHolds(double nowMs, Gestures& out);
  void cancelPendingHolds();
  bool isShortcutKey(std::int64_t keyCode) const;
  void emit(const std::string& id, const char* name, Gestures& out);

  std::vector<ShortcutSpec> shortcuts_;
  double holdMs_ = defaultHoldMs;
  double doubleTapMs_ = defaultDoubleTapMs;
  std::map<std::string, GestureState> states_;  // iterated in id order
  std::int64_t pressIndex_ = 0;
  std::uint64_t holdsArmed_ = 0;
};

}  // namespace corvane::helper
