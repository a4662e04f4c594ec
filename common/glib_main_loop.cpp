/*
 * Runs posted, delayed and repeating tasks as sources on GLib's default main context. Posts
 * collect in a deque guarded by the mutex, which a single idle source empties in batches. Each
 * timer is its own source, sharing a finished flag with the handle returned to the caller.
 */
#include "common/glib_main_loop.h"

#include <glib.h>

#include <cmath>

namespace corvane {
namespace {

struct TimedTask {
  std::shared_ptr<TaskHandle::State> state;
  MainQueue::Task task;
  bool repeating;
};

guint toMilliseconds(double seconds) {
  // Written negated so that NaN also gives 0. The cap of 4.0e9 ms stays within a 32-bit guint;
  // 0.25 s gives 250.
  if (!(seconds > 0)) return 0;
  return static_cast<guint>(std::llround(std::min(seconds * 1000.0, 4.0e9)));
}

gboolean runTimedTask(gpointer data) {
  auto* timed = static_cast<TimedTask*>(data);
  if (timed->state->finished.load()) return G_SOURCE_REMOVE;
  // Set before the task runs, so its handle already reports not pending inside the task.
  if (!timed->repeating) timed->state->finished.store(true);
  timed->task();
  // The flag is read again because a repeating task may cancel its own handle.
  return timed->repeating && !timed->state->finished.load() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void freeTimedTask(gpointer data) {
  delete static_cast<TimedTask*>(data);
}

TaskHandle schedule(double seconds, MainQueue::Task task, bool repeating) {
  auto state = std::make_shared<TaskHandle::State>();
  // GLib owns the task from here and frees it through the destroy notify.
  auto* timed = new TimedTask{state, std::move(task), repeating};
  g_timeout_add_full(G_PRIORITY_DEFAULT, toMilliseconds(seconds), runTimedTask, timed,
                     freeTimedTask);
  return TaskHandle(state);
}

}  // namespace

GLibMainLoop::GLibMainLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}

GLibMainLoop::~GLibMainLoop() {
  g_main_loop_unref(loop_);
}

void GLibMainLoop::post(Task task) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
  if (drainScheduled_) return;
  drainScheduled_ = true;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) -> gboolean {
        static_cast<GLibMainLoop*>(self)->drainPosted();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GLibMainLoop::drainPosted() {
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    // Swap and flag reset share one lock, so a post arriving later sees the flag down and
    // schedules a new drain.
    batch.swap(posted_);
    drainScheduled_ = false;
  }
  // Runs unlocked: a task may itself call `post`, which takes the mutex; what it posts waits for
  // the next batch.
  for (auto& task : batch) task();
}

TaskHandle GLibMainLoop::postAfter(double delaySeconds, Task task) {
  return schedule(delaySeconds, std::move(task), false);
}

TaskHandle GLibMainLoop::repeat(double intervalSeconds, Task task) {
  return schedule(intervalSeconds, std::move(task), true);
}

double GLibMainLoop::monotonicSeconds() const {
  return static_cast<double>(g_get_monotonic_time()) / 1e6;
}

double GLibMainLoop::wallMilliseconds() const {
  return static_cast<double>(g_get_real_time()) / 1e3;
}

GMainContext* GLibMainLoop::context() const {
  return g_main_loop_get_context(loop_);
}

void GLibMainLoop::run() {
  g_main_loop_run(loop_);
}

void GLibMainLoop::quit() {
  g_main_loop_quit(loop_);
}

}  // namespace corvane
