#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "common/main_queue.h"

typedef struct _GMainLoop GMainLoop;
typedef struct _GMainContext GMainContext;

namespace corvane {

// The production main queue and clock: GLib's default main context, run on the thread
// that calls `run`. Desktop backends attach their own sources to the same context.
class GLibMainLoop final : public MainQueue, public Clock {
 public:
  GLibMainLoop();
  ~GLibMainLoop() override;
  GLibMainLoop(const GLibMainLoop&) = delete;
  GLibMainLoop& operator=(const GLibMainLoop&) = delete;

  void post(Task task) override;
  TaskHandle postAfter(double delaySeconds, Task task) override;
  TaskHandle repeat(double intervalSeconds, Task task) override;

  double monotonicSeconds() const override;
  double wallMilliseconds() const override;

  // The GLib context behind this queue, for backends to attach their sources to.
  GMainContext* context() const;

  // Runs until `quit`.
  void run();
  void quit();

 private:
  void drainPosted();

  GMainLoop* loop_;
  std::mutex mutex_;
  // Posted tasks run from one FIFO so that their order never depends on GLib's source order.
  std::deque<Task> posted_;
  bool drainScheduled_ = false;
};

}  // namespace corvane
