#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "common/main_queue.h"

typedef struct _GMainContext GMainContext;

namespace corvane {

// A serial context of its own: one dedicated thread runs every task, delayed task and timer,
// one at a time, in order of due time (then of scheduling). Every operation is thread-safe.
// The thread runs a GLib main context of its own (`context`), its thread-default one, so a
// backend's sources and asynchronous D-Bus replies dispatch on this thread too, between tasks,
// in the order they were attached.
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
  // The GLib context this queue's thread runs; lives as long as the queue.
  GMainContext* context() const { return context_.get(); }

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Entry {
    std::shared_ptr<TaskHandle::State> state;
    Task task;
    std::chrono::steady_clock::duration interval;  // zero for one-shot tasks
  };
  using Key = std::pair<TimePoint, std::uint64_t>;  // due time, scheduling order

  struct ContextUnref {
    void operator()(GMainContext* context) const;
  };
  struct Source;
  friend struct Source;

  TaskHandle schedule(double delaySeconds, Task task, bool repeating);
  void run();
  bool stopRequested();
  // The scheduled work as a GLib source: when the next task is due, and running it.
  bool nextDue(int* timeoutMs);
  void runNext();

  const std::string label_;
  std::unique_ptr<GMainContext, ContextUnref> context_;
  std::mutex mutex_;
  std::map<Key, Entry> scheduled_;
  std::uint64_t sequence_ = 0;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace corvane
