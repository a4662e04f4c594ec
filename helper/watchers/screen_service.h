#pragma once

#include <optional>

#include "common/main_queue.h"
#include "helper/protocol/event_sink.h"
#include "helper/system/workspace.h"

namespace corvane::helper {

// While switched on, reports whether the focused window of the frontmost application is in
// full-screen mode: at once, then on each 2-second poll that sees a change. The desktop tells
// full screen (`Workspace::frontmostWindowIsFullScreen`); this service keeps the polling and
// reporting rules.
class ScreenService {
 public:
  static constexpr double pollInterval = 2.0;  // seconds

  ScreenService(MainQueue& mainQueue, EventSink& events, Workspace& workspace);
  ~ScreenService();

  void setWatching(bool enabled);
  bool frontmostIsFullscreen();

 private:
  void report(bool value);

  MainQueue& mainQueue_;
  EventSink& events_;
  Workspace& workspace_;

  TaskHandle timer_;
  std::optional<bool> lastReported_;  // nothing sent since watching was switched on
  LifetimeToken lifetime_;
};

}  // namespace corvane::helper
