#include "tests/support/tap_runner.h"

#include <future>

namespace corvane::testing {

bool postPasteKeystroke(helper::KeySynthesis& synthesis) {
  const helper::Keystroke paste = synthesis.pasteKeystroke();
  const helper::KeyStep release = helper::keysteps::modifierReleased(paste);
  if (!synthesis.canType(release.keyCode)) return false;
  return synthesis.play(helper::keysteps::typed(paste)) && synthesis.play({&release, 1});
}

TapRunner::TapRunner(helper::EventTap& port, Verdict verdict)
    : port_(port), verdict_(std::move(verdict)) {
  std::promise<void> ready;
  thread_ = std::thread([this, &ready] {
    port_.prepareThread("com.corvane.helper.eventtap");
    auto tap = port_.createTap(
        [this](std::uint32_t type, const helper::TapEvent& event) { return onEvent(type, event); });
    if (tap) {
      port_.attachToCurrentRunLoop(*tap);
      port_.setEnabled(*tap, true);
      std::lock_guard guard(mutex_);
      tap_ = tap;
      runLoop_ = port_.currentRunLoop();
    }
    ready.set_value();
    if (!tap) return;
    port_.runCurrentRunLoop();
    port_.detachAndInvalidate(*tap);
  });
  ready.get_future().wait();
}

TapRunner::~TapRunner() {
  if (tap_) port_.setEnabled(*tap_, false);
  if (runLoop_) port_.stopRunLoop(*runLoop_);
  thread_.join();
}

helper::TapVerdict TapRunner::onEvent(std::uint32_t type, const helper::TapEvent& event) {
  if (helper::tapevent::isDisabledNotification(type)) {
    port_.setEnabled(*tap_, true);
    std::lock_guard guard(mutex_);
    ++notifications_;
    changed_.notify_all();
    return helper::TapVerdict::pass;
  }
  SeenEvent seen{type, event.keyCode(), event.flags(), event.autorepeat(),
                 event.postedByThisProcess()};
  helper::TapVerdict verdict = verdict_ ? verdict_(seen) : helper::TapVerdict::pass;
  std::lock_guard guard(mutex_);
  seen_.push_back(seen);
  changed_.notify_all();
  return verdict;
}

std::vector<SeenEvent> TapRunner::waitForEvents(std::size_t count, double seconds) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                    [&] { return seen_.size() >= count; });
  return seen_;
}

int TapRunner::waitForNotifications(int count, double seconds) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                    [&] { return notifications_ >= count; });
  return notifications_;
}

void TapRunner::clear() {
  std::lock_guard guard(mutex_);
  seen_.clear();
}

}  // namespace corvane::testing
