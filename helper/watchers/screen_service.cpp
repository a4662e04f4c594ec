/*
 * Polls the workspace's full-screen answer on a timer and sends it when it changes. setWatching
 * clears the timer and the last value before anything else, so each switch-on, even a repeated
 * one, sends the current state again.
 */
#include "helper/watchers/screen_service.h"

namespace corvane::helper {

ScreenService::ScreenService(MainQueue& mainQueue, EventSink& events, Workspace& workspace)
    : mainQueue_(mainQueue), events_(events), workspace_(workspace) {}

ScreenService::~ScreenService() {
  timer_.cancel();
}

void ScreenService::setWatching(bool enabled) {
  timer_.cancel();
  timer_ = TaskHandle();
  lastReported_.reset();
  if (!enabled) return;
  report(frontmostIsFullscreen());
  timer_ =
      mainQueue_.repeat(pollInterval, lifetime_.bind([this] { report(frontmostIsFullscreen()); }));
}

void ScreenService::report(bool value) {
  // An empty lastReported_ differs from false as well as true, so the first answer is sent either
  // way.
  if (lastReported_ == value) return;
  lastReported_ = value;
  events_.send(ev::ScreenAnchor{value});
}

bool ScreenService::frontmostIsFullscreen() {
  return workspace_.frontmostWindowIsFullScreen();
}

}  // namespace corvane::helper
