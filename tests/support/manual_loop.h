#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "common/main_queue.h"

namespace corvane::testing {

// A main queue and clock for tests: time moves only when the test advances it. Tasks due at
// the same time run in the order they were scheduled. `post` is thread-safe, so another
// thread may hand work over while the test drives the loop.
class ManualLoop final : public MainQueue, public Clock {
 public:
  void post(Task task) override;
  TaskHandle postAfter(double delaySeconds, Task task) override;
  TaskHandle repeat(double intervalSeconds, Task task) override;

  double monotonicSeconds() const override;
  double wallMilliseconds() const override;

  // Runs every task due now (including those they schedule for now).
  void runUntilIdle();
  // Moves time forward by `seconds`, running each task at its due time.
  void advance(double seconds);
  // Moves time to the next due task and runs it; false when nothing is scheduled.
  bool runNext();
  // Seconds since the loop was created.
  double elapsed() const;
  bool hasScheduled() const;

 private:
  struct Entry {
    std::shared_ptr<TaskHandle::State> state;
    Task task;
    double interval;  // 0 for one-shot tasks
  };
  using Key = std::pair<double, std::uint64_t>;  // due time, scheduling order

  TaskHandle schedule(double due, Task task, double interval);
  bool runOneDue(double limit);

  static constexpr double kStartMonotonic = 1000.0;
  static constexpr double kStartWallMs = 1.7e12;

  mutable std::mutex mutex_;
  double now_ = 0;
  std::uint64_t sequence_ = 0;
  std::map<Key, Entry> scheduled_;
};

}  // namespace corvane::testing
