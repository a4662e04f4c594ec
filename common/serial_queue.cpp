#include "common/serial_queue.h"

#include <glib.h>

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

// A poll timeout that never wakes before `wait` has passed.
int ceilMilliseconds(std::chrono::steady_clock::duration wait) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  return static_cast<int>(std::min<long long>(ms, G_MAXINT));
}

}  // namespace

struct SerialQueue::Source {
  GSource base;
  SerialQueue* queue;

  static gboolean prepare(GSource* source, gint* timeoutMs) {
    return reinterpret_cast<Source*>(source)->queue->nextDue(timeoutMs);
  }
  static gboolean check(GSource* source) {
    return reinterpret_cast<Source*>(source)->queue->nextDue(nullptr);
  }
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<Source*>(source)->queue->runNext();
    return G_SOURCE_CONTINUE;
  }
  static GSourceFuncs funcs;
};

GSourceFuncs SerialQueue::Source::funcs = {prepare, check, dispatch, nullptr, nullptr, nullptr};

void SerialQueue::ContextUnref::operator()(GMainContext* context) const {
  g_main_context_unref(context);
}

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), context_(g_main_context_new()), thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
  stop();
}

void SerialQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  g_main_context_wakeup(context_.get());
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
  g_main_context_wakeup(context_.get());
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
  GMainContext* context = context_.get();
  g_main_context_push_thread_default(context);
  GSource* source = g_source_new(&Source::funcs, sizeof(Source));
  reinterpret_cast<Source*>(source)->queue = this;
  g_source_attach(source, context);
  while (!stopRequested()) g_main_context_iteration(context, TRUE);
  g_source_destroy(source);
  g_source_unref(source);
  g_main_context_pop_thread_default(context);
}

bool SerialQueue::stopRequested() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

bool SerialQueue::nextDue(int* timeoutMs) {
  std::lock_guard lock(mutex_);
  if (timeoutMs) *timeoutMs = -1;
  if (stopping_) return false;
  auto it = scheduled_.begin();
  while (it != scheduled_.end() && it->second.state->finished.load()) it = scheduled_.erase(it);
  if (it == scheduled_.end()) return false;
  auto wait = it->first.first - std::chrono::steady_clock::now();
  if (wait <= std::chrono::steady_clock::duration::zero()) {
    if (timeoutMs) *timeoutMs = 0;
    return true;
  }
  if (timeoutMs) *timeoutMs = ceilMilliseconds(wait);
  return false;
}

void SerialQueue::runNext() {
  std::unique_lock lock(mutex_);
  auto it = scheduled_.begin();
  if (stopping_ || it == scheduled_.end()) return;
  auto due = it->first.first;
  if (it->second.state->finished.load() || due > std::chrono::steady_clock::now()) return;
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
}

}  // namespace corvane
