#pragma once

#include <optional>

#include "common/main_queue.h"
#include "helper/protocol/event_sink.h"
#include "helper/system/workspace.h"

namespace corvane::helper {

// The smallest rectangle with integer coordinates that contains `rect` (a negative size
// first moves the origin to the far corner).
Rect integralRect(const Rect& rect);

// While switched on, reports where the system settings window is, or that there is none: at
// once, then on each quarter-second poll that sees a change.
class SettingsWindowService {
 public:
  static constexpr double pollInterval = 0.25;  // seconds
  static constexpr double minimumSide = 300;    // points; smaller windows are sheets and panels

  SettingsWindowService(MainQueue& mainQueue, EventSink& events, Workspace& workspace);
  ~SettingsWindowService();

  void setWatching(bool enabled);
  // The frontmost qualifying settings window, made integral; nothing when there is none.
  std::optional<Rect> currentFrame();

 private:
  void report(const std::optional<Rect>& frame);

  MainQueue& mainQueue_;
  EventSink& events_;
  Workspace& workspace_;

  TaskHandle timer_;
  // Outer empty: nothing sent since watching was switched on; inner empty: sent "no window".
  std::optional<std::optional<Rect>> lastReported_;
  LifetimeToken lifetime_;
};

}  // namespace corvane::helper
