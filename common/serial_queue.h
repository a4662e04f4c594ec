#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "common/main_queue.h"

namespace corvane {

// A serial context of its own: one dedicated thread runs every task, delayed task and timer,
// one at a time, in order of due time (then of scheduling). Every operation is thread-safe.
class SerialQueue final : public MainQueue {
 public:
  explicit SerialQueue(std::string label);
  // Stops the thread; work not yet run is dropped.
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(Task task) override;
  TaskHandle postAfter(double delaySeconds, Task task) override;
  TaskHandle repeat(double intervalSeconds, Task task) override;

  // Lets the running task finish, drops the rest and joins the thread. Owners call it before
  // the objects its tasks use go away. Idempotent; later submissions are dropped.
  void stop();
  const std::string& label() const { return label_; }

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Entry {
    std::shared_ptr<TaskHandle::State> state;
    Task task;
    std::chrono::steady_clock::duration interval;  // zero for one-shot tasks
  };
  using Key = std::pair<TimePoint, std::uint64_t>;  // due time, scheduling order

  TaskHandle schedule(double delaySeconds, Task task, bool repeating);
  void run();

  const std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Key, Entry> scheduled_;
  std::uint64_t sequence_ = 0;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace corvane
