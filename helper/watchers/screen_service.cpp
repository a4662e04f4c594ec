#include "helper/watchers/screen_service.h"

namespace corvane::helper {

ScreenService::ScreenService(MainQueue& mainQueue, EventSink& events, Accessibility& accessibility,
                             Workspace& workspace)
    : mainQueue_(mainQueue),
      events_(events),
      accessibility_(accessibility),
      workspace_(workspace) {}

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
  if (lastReported_ == value) return;
  lastReported_ = value;
  events_.send(ev::ScreenAnchor{value});
}

bool ScreenService::frontmostIsFullscreen() {
  if (!accessibility_.isProcessTrusted()) return false;
  auto front = workspace_.frontmostApplication();
  if (!front) return false;
  AXElement app = accessibility_.application(front->pid);
  accessibility_.setMessagingTimeout(app, messagingTimeout);
  auto window = accessibility_.copyAttribute(app, axattr::focusedWindow).as<AXElement>();
  if (!window || !*window) return false;
  accessibility_.setMessagingTimeout(*window, messagingTimeout);
  return accessibility_.copyAttribute(*window, axattr::fullScreen).as<bool>().value_or(false);
}

}  // namespace corvane::helper
