/*
 * Polls the state of accessibility access and sends it as an event when it differs from the last
 * one sent. start sends a first snapshot and sets the timer, whose ticks go through emit. Every
 * send passes through report, which also stores the snapshot, so forced and timed reports share
 * one basis for comparison.
 */
#include "helper/watchers/accessibility_probe.h"

namespace corvane::helper {

AccessibilityProbe::AccessibilityProbe(MainQueue& mainQueue, EventSink& events,
                                       Accessibility& accessibility, Workspace& workspace,
                                       const KeyboardService& keyboard)
    : mainQueue_(mainQueue),
      events_(events),
      accessibility_(accessibility),
      workspace_(workspace),
      keyboard_(keyboard) {}

AccessibilityProbe::~AccessibilityProbe() {
  timer_.cancel();
}

// Tests access with a real call, reading the role of the first always-running application that is
// found. With none running, the system's trust answer stands in.
bool AccessibilityProbe::axWorks() {
  std::vector<RunningApp> apps;
  for (const auto& id : workspace_.catalogue().alwaysRunningApplications()) {
    apps = workspace_.runningApplications(id);
    if (!apps.empty()) break;
  }
  if (apps.empty()) return accessibility_.isProcessTrusted();
  auto result =
      accessibility_.copyAttribute(accessibility_.application(apps.front().pid), axattr::role);
  // Only "disabled for this process" proves accessibility broken; other errors are the
  // target application's.
  return result.code != axcode::apiDisabled;
}

// The first answer is kept for the life of the object, so trust granted or withdrawn later does
// not change this value.
bool AccessibilityProbe::declaredAtLaunch() {
  if (!declaredAtLaunch_) declaredAtLaunch_ = accessibility_.isProcessTrusted();
  return *declaredAtLaunch_;
}

AccessibilityProbe::Snapshot AccessibilityProbe::read() {
  bool declared = declaredAtLaunch();
  bool works = axWorks();
  return {declared, works, keyboard_.tapStatus()};
}

void AccessibilityProbe::report(Snapshot snapshot) {
  last_ = snapshot;
  events_.send(ev::AccessibilityProbe{snapshot.declared, snapshot.axWorks, snapshot.tap});
}

void AccessibilityProbe::start() {
  // A second start while the timer is pending sends nothing and adds no second timer.
  if (timer_.pending()) return;
  report(read());
  timer_ = mainQueue_.repeat(pollInterval, lifetime_.bind([this] { emit(false); }));
}

void AccessibilityProbe::emit(bool force) {
  Snapshot now = read();
  // Before the first report last_ is empty and equals no snapshot, so even an unforced call sends.
  if (!force && last_ == now) return;
  report(std::move(now));
}

}  // namespace corvane::helper
