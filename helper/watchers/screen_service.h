#pragma once

#include <optional>

#include "common/main_queue.h"
#include "helper/core/event_sink.h"
#include "helper/system/accessibility.h"
#include "helper/system/workspace.h"

namespace corvane::helper {

// While switched on, reports whether the focused window of the frontmost application is in
// full-screen mode: at once, then on each 2-second poll that sees a change.
class ScreenService {
 public:
  static constexpr double pollInterval = 2.0;       // seconds
  static constexpr double messagingTimeout = 0.25;  // seconds, per accessibility read

  ScreenService(MainQueue& mainQueue, EventSink& events, Accessibility& accessibility,
                Workspace& workspace);
  ~ScreenService();

  void setWatching(bool enabled);
  bool frontmostIsFullscreen();

 private:
  void report(bool value);

  MainQueue& mainQueue_;
  EventSink& events_;
  Accessibility& accessibility_;
  Workspace& workspace_;

  TaskHandle timer_;
  std::optional<bool> lastReported_;  // nothing sent since watching was switched on
  LifetimeToken lifetime_;
};

}  // namespace corvane::helper
