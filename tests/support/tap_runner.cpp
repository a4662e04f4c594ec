#include "tests/support/tap_runner.h"

namespace corvane::testing {

bool postPasteKeystroke(helper::KeySynthesis& synthesis) {
  const helper::Keystroke paste = synthesis.pasteKeystroke();
  const helper::KeyStep release = helper::keysteps::modifierReleased(paste);
  if (!synthesis.canType(release.keyCode)) return false;
  return synthesis.play(helper::keysteps::typed(paste)) && synthesis.play({&release, 1});
}

TapRunner::TapRunner(helper::EventTap& port, Verdict verdict)
    : port_(port), verdict_(std::move(verdict)) {
  installed_ = port_.start({[this](const SeenEvent& event) { return onKey(event); },
                            [this](helper::TapDisabled) { onDisabled(); }});
}

TapRunner::~TapRunner() {
  if (installed_) port_.stop();
}

void TapRunner::onDisabled() {
  port_.setEnabled(true);
  std::lock_guard guard(mutex_);
  ++notifications_;
  changed_.notify_all();
}

helper::TapVerdict TapRunner::onKey(const SeenEvent& event) {
  helper::TapVerdict verdict = verdict_ ? verdict_(event) : helper::TapVerdict::pass;
  std::lock_guard guard(mutex_);
  seen_.push_back(event);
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
