/*
 * Runs a simulated keyboard tap on a real thread, so handlers are called from a different thread
 * than the test's. `deliver` and `disable` hand a job to `submit`, which queues it and blocks
 * until the loop in `run` has passed it through `runJob` and marked it done. One mutex guards the
 * shared state, and one condition variable carries the signals between callers and the tap thread.
 * A handler may enable or disable the tap, but must not deliver events or stop it: the tap thread
 * would be waiting for itself.
 */
#include "tests/support/fake_event_tap.h"

namespace corvane::testing {

// State of one successful start, held by both the fake and the tap thread. `stopped` is the
// request to finish, `ended` is the thread's answer to it, and `named` tells `start` that the
// thread's name and id are recorded.
struct FakeEventTap::FakeTap {
  explicit FakeTap(helper::TapHandlers h) : handlers(std::move(h)) {}
  const helper::TapHandlers handlers;
  bool named = false;
  bool enabled = false;
  bool stopped = false;
  bool ended = false;
};

FakeEventTap::~FakeEventTap() {
  stop();
}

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
  // Calls the copy, so replacing the function meanwhile cannot destroy the one that is running.
  return may();
}

std::optional<TapVerdict> FakeEventTap::deliver(helper::KeyEventKind kind, std::int64_t keyCode,
                                                std::uint64_t flags, bool autorepeat,
                                                Poster poster) {
  Job keyJob;
  keyJob.key = helper::TapKeyEvent{kind, keyCode, flags, autorepeat, poster == Poster::self};
  auto job = submit(std::move(keyJob));
  return job ? job->verdict : std::nullopt;
}

bool FakeEventTap::disable(helper::TapDisabled why) {
  {
    std::lock_guard held(mutex_);
    // Cleared before the notification is queued, so a handler that enables the tap again has the
    // last word.
    if (tap_) tap_->enabled = false;
  }
  Job notification;
  notification.why = why;
  auto job = submit(std::move(notification));
  return job && job->heard;
}

void FakeEventTap::disableQuietly() {
  std::lock_guard held(mutex_);
  if (tap_) tap_->enabled = false;
}

void FakeEventTap::enableLate() {
  std::lock_guard held(mutex_);
  // Sets the flag without looking at `enablingRefused_`, so it works while enabling is still
  // refused.
  if (tap_) tap_->enabled = true;
}

std::shared_ptr<FakeEventTap::Job> FakeEventTap::submit(Job job) {
  auto shared = std::make_shared<Job>(std::move(job));
  std::unique_lock held(mutex_);
  // Once `ended` is set, no thread would mark the job done and the wait below would not return.
  if (!tap_ || tap_->stopped || tap_->ended) return nullptr;
  jobs_.push_back(shared);
  changed_.notify_all();
  changed_.wait(held, [&] { return shared->done; });
  return shared;
}

// Tap thread, with `held` locked; the handler runs unlocked, since it calls back into the
// fake (enabling the tap).
void FakeEventTap::runJob(std::unique_lock<std::mutex>& held, FakeTap& tap, Job& job) {
  // `heard` stays false and the verdict empty, yet `run` still marks the job done, which frees the
  // caller.
  if (job.key && !tap.enabled) return;  // lost, as while the system has it disabled
  held.unlock();
  std::optional<TapVerdict> verdict;
  if (job.key)
    verdict = tap.handlers.key(*job.key);
  else
    tap.handlers.disabled(job.why);
  held.lock();
  job.verdict = verdict;
  job.heard = true;
}

void FakeEventTap::run(std::shared_ptr<FakeTap> tap) {
  std::unique_lock held(mutex_);
  threadName_ = helper::fitThreadName(helper::kTapThreadName, threadNameLimit_);
  tapThreadId_ = std::this_thread::get_id();
  tap->named = true;
  changed_.notify_all();
  for (;;) {
    changed_.wait(held, [&] { return tap->stopped || !jobs_.empty(); });
    // Checked before the queue, so jobs still waiting when the tap stops do not reach the handler.
    if (tap->stopped) break;
    std::shared_ptr<Job> job = jobs_.front();
    jobs_.pop_front();
    runJob(held, *tap, *job);
    job->done = true;
    changed_.notify_all();
  }
  tap->ended = true;
  // Releases callers blocked in `submit`: for these jobs `deliver` returns nothing and `disable`
  // returns false.
  for (auto& job : jobs_) job->done = true;
  jobs_.clear();
  changed_.notify_all();
}

bool FakeEventTap::start(helper::TapHandlers handlers) {
  // Asked before locking, because `mayWatchKeyboard` takes the same non-recursive mutex.
  const bool may = mayWatchKeyboard();
  std::unique_lock held(mutex_);
  if (refused_ || !may || (tap_ && !tap_->stopped)) return false;
  ++tapsCreated_;
  auto tap = std::make_shared<FakeTap>(std::move(handlers));
  // With enabling refused the start still succeeds, but the tap begins disabled and key events are
  // lost.
  tap->enabled = !enablingRefused_;
  tap_ = tap;
  thread_ = std::thread([this, tap] { run(tap); });
  // The wait releases the mutex, which `run` needs to record its name and id; both can be read
  // once `start` returns.
  changed_.wait(held, [&] { return tap->named; });
  return true;
}

void FakeEventTap::stop() {
  std::thread thread;
  {
    std::lock_guard held(mutex_);
    if (tap_) {
      tap_->enabled = false;
      tap_->stopped = true;
    }
    // Taken out under the lock but joined after it, since `run` needs the mutex to see `stopped`
    // and finish. A second call, such as the destructor's, finds nothing to join.
    thread = std::move(thread_);
    changed_.notify_all();
  }
  if (thread.joinable()) thread.join();
}

void FakeEventTap::setEnabled(bool enabled) {
  std::lock_guard held(mutex_);
  // While enabling is refused, even a request to enable turns a running tap off: true && !true is
  // false.
  if (tap_) tap_->enabled = enabled && !enablingRefused_;
}

bool FakeEventTap::isEnabled() {
  std::lock_guard held(mutex_);
  return tap_ && tap_->enabled;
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
  // Appended even when nothing changed: {1}, {1} and {} leave three entries, so a test sees order
  // and repeats.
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

bool FakeEventTap::tapStopped() const {
  std::lock_guard held(mutex_);
  // The last tap is kept after `stop`, so this stays true until the next successful start.
  return tap_ && tap_->stopped;
}

bool FakeEventTap::threadEnded() const {
  std::lock_guard held(mutex_);
  return tap_ && tap_->ended;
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
