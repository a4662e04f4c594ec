/*
 * Compares the front application's process id with the last one seen and posts the handlers when
 * it changed. Cancelled observers are swept out whenever activity is checked.
 */
#include "platform/linux/frontmost_observers.h"

namespace corvane::helper::linuxdesktop {

bool FrontmostObservers::active() {
  std::erase_if(observers_, [](const Observer& o) { return o.state->finished.load(); });
  return !observers_.empty();
}

TaskHandle FrontmostObservers::add(Workspace::ActivationHandler handler, const Front& front) {
  auto state = std::make_shared<TaskHandle::State>();
  if (!active()) {
    // With nobody observing, the remembered id was not kept up to date, so it is read afresh.
    auto app = front();
    lastFrontPid_ = app ? app->pid : 0;
  }
  observers_.push_back({state, std::move(handler)});
  return TaskHandle(state);
}

void FrontmostObservers::check(const Front& front) {
  if (!active()) return;
  auto app = front();
  const std::int32_t pid = app ? app->pid : 0;
  // One announcement per application change, not per window.
  if (pid == lastFrontPid_) return;
  lastFrontPid_ = pid;
  if (!app) return;
  for (const Observer& observer : observers_) {
    mainQueue_.post([state = observer.state, handler = observer.handler, app = *app] {
      // Tested again because the observer may be cancelled between posting and running.
      if (!state->finished.load()) handler(app);
    });
  }
}

}  // namespace corvane::helper::linuxdesktop
