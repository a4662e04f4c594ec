#include "tests/support/manual_loop.h"

#include <algorithm>

namespace corvane::testing {

void ManualLoop::post(Task task) {
  std::lock_guard lock(mutex_);
  scheduled_.emplace(Key{now_, sequence_++},
                     Entry{std::make_shared<TaskHandle::State>(), std::move(task), 0});
}

TaskHandle ManualLoop::schedule(double due, Task task, double interval) {
  auto state = std::make_shared<TaskHandle::State>();
  std::lock_guard lock(mutex_);
  scheduled_.emplace(Key{due, sequence_++}, Entry{state, std::move(task), interval});
  return TaskHandle(state);
}

TaskHandle ManualLoop::postAfter(double delaySeconds, Task task) {
  return schedule(elapsed() + std::max(0.0, delaySeconds), std::move(task), 0);
}

TaskHandle ManualLoop::repeat(double intervalSeconds, Task task) {
  return schedule(elapsed() + intervalSeconds, std::move(task), intervalSeconds);
}

double ManualLoop::elapsed() const {
  std::lock_guard lock(mutex_);
  return now_;
}

double ManualLoop::monotonicSeconds() const {
  return kStartMonotonic + elapsed();
}

double ManualLoop::wallMilliseconds() const {
  return kStartWallMs + elapsed() * 1000.0;
}

bool ManualLoop::hasScheduled() const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, entry] : scheduled_)
    if (!entry.state->finished.load()) return true;
  return false;
}

bool ManualLoop::runOneDue(double limit) {
  Entry entry;
  {
    std::lock_guard lock(mutex_);
    auto it = scheduled_.begin();
    while (it != scheduled_.end() && it->second.state->finished.load()) it = scheduled_.erase(it);
    if (it == scheduled_.end() || it->first.first > limit) return false;
    now_ = std::max(now_, it->first.first);
    entry = std::move(it->second);
    scheduled_.erase(it);
    if (entry.interval > 0) {
      // Re-arm before running so that the task may cancel its own timer.
      scheduled_.emplace(Key{now_ + entry.interval, sequence_++},
                         Entry{entry.state, entry.task, entry.interval});
    } else {
      entry.state->finished.store(true);
    }
  }
  entry.task();
  return true;
}

void ManualLoop::runUntilIdle() {
  while (runOneDue(elapsed())) {
  }
}

void ManualLoop::advance(double seconds) {
  double target = elapsed() + seconds;
  while (runOneDue(target)) {
  }
  std::lock_guard lock(mutex_);
  now_ = std::max(now_, target);
}

bool ManualLoop::runNext() {
  return runOneDue(1e300);
}

}  // namespace corvane::testing
