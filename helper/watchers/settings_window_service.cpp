/*
 * Polls for the frontmost large window of the system settings application and sends its frame, or
 * its absence, when that changes. setWatching forgets the last report and starts over; it and the
 * timer both pass currentFrame to report. currentFrame goes from the catalogue's application id to
 * process ids, then to the window list, and any missing step counts as no window.
 */
#include "helper/watchers/settings_window_service.h"

#include <cmath>
#include <set>

namespace corvane::helper {

// Rounds the edges outwards instead of the size: x 10.9 with width 100.2 spans 10 to 112, so the
// width is 102, where rounding the width alone would give 101 and cut off the right edge. With x
// 50.5 and width -20 the span is 30 to 51.
Rect integralRect(const Rect& rect) {
  double x = rect.width < 0 ? rect.x + rect.width : rect.x;
  double y = rect.height < 0 ? rect.y + rect.height : rect.y;
  double left = std::floor(x);
  double top = std::floor(y);
  double right = std::ceil(x + std::fabs(rect.width));
  double bottom = std::ceil(y + std::fabs(rect.height));
  return {left, top, right - left, bottom - top};
}

namespace {

bool isFinite(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height);
}

}  // namespace

SettingsWindowService::SettingsWindowService(MainQueue& mainQueue, EventSink& events,
                                             Workspace& workspace)
    : mainQueue_(mainQueue), events_(events), workspace_(workspace) {}

SettingsWindowService::~SettingsWindowService() {
  timer_.cancel();
}

void SettingsWindowService::setWatching(bool enabled) {
  timer_.cancel();
  timer_ = TaskHandle();
  lastReported_.reset();
  if (!enabled) return;
  report(currentFrame());
  timer_ = mainQueue_.repeat(pollInterval, lifetime_.bind([this] { report(currentFrame()); }));
}

void SettingsWindowService::report(const std::optional<Rect>& frame) {
  // The outer optional is tested first so that an initial "no window" is sent and not taken as
  // already reported.
  if (lastReported_ && *lastReported_ == frame) return;
  lastReported_ = frame;
  events_.send(ev::SettingsWindow{frame});
}

std::optional<Rect> SettingsWindowService::currentFrame() {
  auto settingsApp = workspace_.catalogue().settingsApplication();
  if (!settingsApp) return std::nullopt;
  std::set<std::int32_t> pids;
  // Several processes may run under the same id, and a window of any of them qualifies.
  for (const auto& app : workspace_.runningApplications(*settingsApp)) pids.insert(app.pid);
  // The window list is only read while a settings process exists.
  if (pids.empty()) return std::nullopt;
  auto windows = workspace_.windowList(WindowListScope::onScreenExcludeDesktopElements);
  if (!windows) return std::nullopt;
  for (const WindowInfo& window : *windows) {  // front to back
    if (!window.ownerPid || !pids.count(*window.ownerPid)) continue;
    // An absent layer does not equal 0, so such a window is skipped too.
    if (window.layer != 0) continue;
    // Non-finite bounds are not a rectangle the host could be told about.
    if (!window.bounds || !isFinite(*window.bounds)) continue;
    // Sizes may be negative, hence the absolute value. The test is on the size before rounding:
    // 300 passes, 299.5 does not.
    if (std::fabs(window.bounds->width) < minimumSide) continue;
    if (std::fabs(window.bounds->height) < minimumSide) continue;
    // The list runs front to back, so the first window to pass every test is the frontmost one.
    return integralRect(*window.bounds);
  }
  return std::nullopt;
}

}  // namespace corvane::helper
