#include "common/serial_queue.h"

#include <algorithm>

namespace corvane {
namespace {

// Delays beyond this are clamped: the clock's arithmetic must not overflow, and a
// century is as good as never.
constexpr double kLongestDelaySeconds = 100.0 * 365 * 24 * 3600;

std::chrono::steady_clock::duration toDuration(double seconds) {
  // Zero, negative and NaN delays all mean "as soon as possible".
  double clamped = seconds > 0 ? std::min(seconds, kLongestDelaySeconds) : 0.0;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(clamped));
}

}  // namespace

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
  stop();
}

void SerialQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  std::map<Key, Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(scheduled_);
  }
  // `dropped` goes here, outside the lock, in case a capture's destructor submits work.
}

TaskHandle SerialQueue::schedule(double delaySeconds, Task task, bool repeating) {
  auto state = std::make_shared<TaskHandle::State>();
  auto delay = toDuration(delaySeconds);
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      state->finished.store(true);
      return TaskHandle(state);
    }
    auto due = std::chrono::steady_clock::now() + delay;
    scheduled_.emplace(Key{due, sequence_++},
                       Entry{state, std::move(task),
                             repeating ? std::max(delay, std::chrono::steady_clock::duration(1))
                                       : std::chrono::steady_clock::duration::zero()});
  }
  wake_.notify_one();
  return TaskHandle(state);
}

void SerialQueue::post(Task task) {
  schedule(0, std::move(task), false);
}

TaskHandle SerialQueue::postAfter(double delaySeconds, Task task) {
  return schedule(delaySeconds, std::move(task), false);
}

TaskHandle SerialQueue::repeat(double intervalSeconds, Task task) {
  return schedule(intervalSeconds, std::move(task), true);
}

void SerialQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    auto it = scheduled_.begin();
    if (it == scheduled_.end()) {
      wake_.wait(lock);
      continue;
    }
    if (it->second.state->finished.load()) {
      scheduled_.erase(it);
      continue;
    }
    auto due = it->first.first;
    if (due > std::chrono::steady_clock::now()) {
      wake_.wait_until(lock, due);
      continue;
    }
    Entry entry = std::move(it->second);
    scheduled_.erase(it);
    if (entry.interval.count() > 0) {
      // Re-arm before running so that the task may cancel its own timer.
      scheduled_.emplace(Key{due + entry.interval, sequence_++},
                         Entry{entry.state, entry.task, entry.interval});
    } else {
      entry.state->finished.store(true);
    }
    lock.unlock();
    entry.task();
    entry = {};  // the task's captures go away on this thread, outside the lock
    lock.lock();
  }
}

}  // namespace corvane
