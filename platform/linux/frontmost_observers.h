#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/main_queue.h"
#include "helper/system/workspace.h"

namespace corvane::helper::linuxdesktop {

// The observers of application activations, told once per change of the front application,
// later on the main queue, unless cancelled meanwhile. Main queue only.
class FrontmostObservers {
 public:
  using Front = std::function<std::optional<RunningApp>()>;

  explicit FrontmostObservers(MainQueue& mainQueue) : mainQueue_(mainQueue) {}

  // True while some observer is not cancelled.
  bool active();
  // The first observer starts from `front()`: only later changes are announced.
  TaskHandle add(Workspace::ActivationHandler handler, const Front& front);
  // Announces `front()` when it is another application than the last one; asks it only while
  // someone observes.
  void check(const Front& front);

 private:
  struct Observer {
    std::shared_ptr<TaskHandle::State> state;
    Workspace::ActivationHandler handler;
  };

  MainQueue& mainQueue_;
  std::vector<Observer> observers_;
  std::int32_t lastFrontPid_ = 0;
};

}  // namespace corvane::helper::linuxdesktop
