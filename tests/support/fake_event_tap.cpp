#include "tests/support/fake_event_tap.h"

namespace corvane::testing {

struct FakeEventTap::FakeTap final : public Tap {
  explicit FakeTap(Callback c) : callback(std::move(c)) {}
  const Callback callback;
  bool enabled = false;
  bool attached = false;
  bool invalidated = false;
};

struct FakeEventTap::FakeRunLoop final : public RunLoop {
  bool stopped = false;
  bool ended = false;
};

void FakeEventTap::refuse(bool refused) {
  std::lock_guard held(mutex_);
  refused_ = refused;
}

void FakeEventTap::followTrust(std::function<bool()> trusted) {
  std::lock_guard held(mutex_);
  mayWatchKeyboard_ = std::move(trusted);
}

void FakeEventTap::setMayWatchKeyboard(bool may) {
  std::lock_guard held(mutex_);
  mayWatchKeyboard_ = [may] { return may; };
}

// Asked outside the fake's lock: the answer may come from another fake.
bool FakeEventTap::mayWatchKeyboard() {
  std::function<bool()> may;
  {
    std::lock_guard held(mutex_);
    may = mayWatchKeyboard_;
  }
  return may();
}

std::optional<TapVerdict> FakeEventTap::deliver(std::uint32_t type, std::int64_t keyCode,
                                                std::uint64_t flags, std::int64_t autorepeat,
                                                Poster poster) {
  return submit(type, Event(keyCode, flags, autorepeat, poster));
}

std::optional<TapVerdict> FakeEventTap::disable(std::uint32_t notification) {
  {
    std::lock_guard held(mutex_);
    if (tap_) tap_->enabled = false;
  }
  return submit(notification, Event(0, 0, 0, Poster::other));
}

void FakeEventTap::disableQuietly() {
  std::lock_guard held(mutex_);
  if (tap_) tap_->enabled = false;
}

void FakeEventTap::enableLate() {
  std::lock_guard held(mutex_);
  if (tap_) tap_->enabled = true;
}

std::optional<TapVerdict> FakeEventTap::submit(std::uint32_t type, Event event) {
  auto job = std::make_shared<Job>(Job{type, event, false, std::nullopt});
  std::unique_lock held(mutex_);
  if (!tap_ || tap_->invalidated || !runLoop_ || runLoop_->stopped || runLoop_->ended)
    return std::nullopt;
  jobs_.push_back(job);
  changed_.notify_all();
  changed_.wait(held, [&] { return job->done; });
  return job->verdict;
}

// Tap thread, with `held` locked; the callback runs unlocked, since it calls back into the
// fake (enabling the tap).
void FakeEventTap::runJob(std::unique_lock<std::mutex>& held, Job& job) {
  std::shared_ptr<FakeTap> tap = tap_;
  bool notification = helper::tapevent::isDisabledNotification(job.type);
  if (!tap || !tap->attached || tap->invalidated) return;
  if (!notification && !tap->enabled) return;  // lost, as while the system has it disabled
  held.unlock();
  TapVerdict verdict = tap->callback(job.type, job.event);
  held.lock();
  job.verdict = verdict;
}

void FakeEventTap::runCurrentRunLoop() {
  std::unique_lock held(mutex_);
  if (!runLoop_ || runLoop_->ended) runLoop_ = std::make_shared<FakeRunLoop>();
  std::shared_ptr<FakeRunLoop> loop = runLoop_;
  for (;;) {
    changed_.wait(held, [&] { return loop->stopped || !jobs_.empty(); });
    if (loop->stopped) break;
    std::shared_ptr<Job> job = jobs_.front();
    jobs_.pop_front();
    runJob(held, *job);
    job->done = true;
    changed_.notify_all();
  }
  loop->ended = true;
  for (auto& job : jobs_) job->done = true;
  jobs_.clear();
  changed_.notify_all();
}

void FakeEventTap::prepareThread(std::string_view name) {
  std::lock_guard held(mutex_);
  threadName_ = helper::fitThreadName(name, threadNameLimit_);
}

std::shared_ptr<helper::EventTap::Tap> FakeEventTap::createTap(Callback callback) {
  const bool may = mayWatchKeyboard();
  std::lock_guard held(mutex_);
  tapThreadId_ = std::this_thread::get_id();
  if (refused_ || !may) return nullptr;
  ++tapsCreated_;
  tap_ = std::make_shared<FakeTap>(std::move(callback));
  return tap_;
}

void FakeEventTap::attachToCurrentRunLoop(Tap& tap) {
  std::lock_guard held(mutex_);
  static_cast<FakeTap&>(tap).attached = true;
}

std::shared_ptr<helper::EventTap::RunLoop> FakeEventTap::currentRunLoop() {
  std::lock_guard held(mutex_);
  if (!runLoop_ || runLoop_->ended) runLoop_ = std::make_shared<FakeRunLoop>();
  return runLoop_;
}

void FakeEventTap::detachAndInvalidate(Tap& tap) {
  std::lock_guard held(mutex_);
  auto& fake = static_cast<FakeTap&>(tap);
  fake.attached = false;
  fake.invalidated = true;
}

void FakeEventTap::setEnabled(Tap& tap, bool enabled) {
  std::lock_guard held(mutex_);
  static_cast<FakeTap&>(tap).enabled = enabled && !enablingRefused_;
}

bool FakeEventTap::isEnabled(Tap& tap) {
  std::lock_guard held(mutex_);
  return static_cast<FakeTap&>(tap).enabled;
}

void FakeEventTap::stopRunLoop(RunLoop& runLoop) {
  std::lock_guard held(mutex_);
  static_cast<FakeRunLoop&>(runLoop).stopped = true;
  changed_.notify_all();
}

void FakeEventTap::setKeyDown(KeyStateSource source, std::uint16_t keyCode, bool down) {
  std::lock_guard held(mutex_);
  auto& keys = source == KeyStateSource::hardware ? hardwareKeys_ : sessionKeys_;
  if (down)
    keys.insert(keyCode);
  else
    keys.erase(keyCode);
}

void FakeEventTap::setFlagsState(KeyStateSource source, std::uint64_t flags) {
  std::lock_guard held(mutex_);
  (source == KeyStateSource::hardware ? hardwareFlags_ : sessionFlags_) = flags;
}

void FakeEventTap::setSecureInput(bool on) {
  std::lock_guard held(mutex_);
  secureInput_ = on;
}

void FakeEventTap::refuseEnabling(bool refused) {
  std::lock_guard held(mutex_);
  enablingRefused_ = refused;
}

void FakeEventTap::setRefusedSwallowedKeys(const std::set<std::int64_t>& keyCodes) {
  std::lock_guard held(mutex_);
  refusedSwallowedKeys_ = keyCodes;
}

void FakeEventTap::setPasteKeystroke(helper::Keystroke keystroke) {
  std::lock_guard held(mutex_);
  pasteKeystroke_ = keystroke;
}

void FakeEventTap::setThreadNameLimit(std::size_t maxBytes) {
  std::lock_guard held(mutex_);
  threadNameLimit_ = maxBytes;
}

bool FakeEventTap::keyState(KeyStateSource source, std::uint16_t keyCode) {
  std::lock_guard held(mutex_);
  return (source == KeyStateSource::hardware ? hardwareKeys_ : sessionKeys_).contains(keyCode);
}

std::uint64_t FakeEventTap::flagsState(KeyStateSource source) {
  std::lock_guard held(mutex_);
  return source == KeyStateSource::hardware ? hardwareFlags_ : sessionFlags_;
}

bool FakeEventTap::secureInputEnabled() {
  std::lock_guard held(mutex_);
  return secureInput_;
}

helper::Keystroke FakeEventTap::pasteKeystroke() {
  std::lock_guard held(mutex_);
  ++pasteKeystrokesAsked_;
  return pasteKeystroke_;
}

bool FakeEventTap::mayBePasteKey(std::int64_t keyCode) {
  std::lock_guard held(mutex_);
  return keyCode == pasteKeystroke_.keyCode;
}

int FakeEventTap::pasteKeystrokesAsked() const {
  std::lock_guard held(mutex_);
  return pasteKeystrokesAsked_;
}

std::set<std::int64_t> FakeEventTap::refusedSwallowedKeys() {
  std::lock_guard held(mutex_);
  return refusedSwallowedKeys_;
}

void FakeEventTap::setSwallowedKeys(const std::set<std::int64_t>& keyCodes) {
  std::lock_guard held(mutex_);
  swallowedUpdates_.push_back(keyCodes);
}

void FakeEventTap::setShortcutKeys(const std::set<std::int64_t>& keyCodes) {
  std::lock_guard held(mutex_);
  shortcutKeyUpdates_.push_back(keyCodes);
}

void FakeEventTap::setRecording(bool recording) {
  std::lock_guard held(mutex_);
  recordingUpdates_.push_back(recording);
}

std::vector<bool> FakeEventTap::recordingUpdates() const {
  std::lock_guard held(mutex_);
  return recordingUpdates_;
}

std::vector<std::set<std::int64_t>> FakeEventTap::shortcutKeyUpdates() const {
  std::lock_guard held(mutex_);
  return shortcutKeyUpdates_;
}

int FakeEventTap::tapsCreated() const {
  std::lock_guard held(mutex_);
  return tapsCreated_;
}

bool FakeEventTap::tapEnabled() const {
  std::lock_guard held(mutex_);
  return tap_ && tap_->enabled;
}

bool FakeEventTap::tapInvalidated() const {
  std::lock_guard held(mutex_);
  return tap_ && tap_->invalidated;
}

bool FakeEventTap::runLoopEnded() const {
  std::lock_guard held(mutex_);
  return runLoop_ && runLoop_->ended;
}

std::string FakeEventTap::threadName() const {
  std::lock_guard held(mutex_);
  return threadName_;
}

std::thread::id FakeEventTap::tapThreadId() const {
  std::lock_guard held(mutex_);
  return tapThreadId_;
}

std::vector<std::set<std::int64_t>> FakeEventTap::swallowedUpdates() const {
  std::lock_guard held(mutex_);
  return swallowedUpdates_;
}

}  // namespace corvane::testing
