#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace corvane {

// Handle of a delayed task or repeating timer. Copies share one state; cancelling
// any copy stops the work. A default-constructed handle refers to nothing.
class TaskHandle {
 public:
  struct State {
    std::atomic<bool> finished{false};
  };

  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void cancel() const {
    if (state_) state_->finished.store(true);
  }
  // True while the work may still run (not cancelled, and for one-shot tasks not yet run).
  bool pending() const { return state_ && !state_->finished.load(); }

 private:
  std::shared_ptr<State> state_;
};

// The main queue: one thread runs every task, timer and delayed task, one at a time.
// `post` may be called from any thread; the other operations from the main queue or any thread.
class MainQueue {
 public:
  using Task = std::function<void()>;
  virtual ~MainQueue() = default;

  // Runs `task` on the main queue after the tasks posted before it.
  virtual void post(Task task) = 0;
  // Runs `task` once, `delaySeconds` from now, unless cancelled first.
  virtual TaskHandle postAfter(double delaySeconds, Task task) = 0;
  // Runs `task` every `intervalSeconds` (first run one interval from now) until cancelled.
  virtual TaskHandle repeat(double intervalSeconds, Task task) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a clock that never jumps; only differences are meaningful.
  virtual double monotonicSeconds() const = 0;
  // Wall-clock milliseconds since 1970-01-01 UTC.
  virtual double wallMilliseconds() const = 0;
};

// Lets scheduled work hold its owner weakly: a task wrapped by `bind` does nothing once the
// owner (and with it this token) is gone. Owner and tasks must live on the same thread.
class LifetimeToken {
 public:
  template <class F>
  auto bind(F f) const {
    return [weak = std::weak_ptr<const char>(token_), f = std::move(f)](auto&&... args) mutable {
      if (auto alive = weak.lock()) f(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  std::shared_ptr<const char> token_ = std::make_shared<const char>('\0');
};

}  // namespace corvane
