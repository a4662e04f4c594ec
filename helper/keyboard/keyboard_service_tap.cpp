// The event tap's thread and callback, and the watchdog that keeps the tap alive and repairs
// key releases lost while it was not.
#include "helper/keyboard/keyboard_service.h"
#include "helper/keyboard/keys.h"

namespace corvane::helper {

void KeyboardService::start() {
  {
    std::lock_guard guard(lock_);
    if (tap_) return;
  }
  endTapThread();  // a thread left from a refused start has already ended
  auto ready = std::make_shared<std::binary_semaphore>(0);
  tapThread_ = std::thread([this, ready] { runTapThread(*ready); });
  ready->acquire();

  bool installed;
  {
    std::lock_guard guard(lock_);
    installed = tap_ != nullptr;
  }
  if (installed) {
    tapStatus_ = tapstatus::running;
    reenableFailureTold_ = false;  // a new tap, a new outage
    refreshSuppression();
    watchdog_ = mainQueue_.repeat(watchdogInterval, lifetime_.bind([this] { watchdogTick(); }));
    events_.send(ev::TapState{true});
    return;
  }
  endTapThread();
  tapStatus_ = tapstatus::refused;
  events_.log(level::error, kTapRefusedMessage);
  events_.send(ev::AccessibilityStatus{false});
  if (reportToProbe) reportToProbe();
}

// Signals `ready` on every path, so `start` never waits forever.
void KeyboardService::runTapThread(std::binary_semaphore& ready) {
  eventTap_.prepareThread(tapThreadName);
  auto tap = eventTap_.createTap(
      [this](std::uint32_t type, const TapEvent& event) { return onTapEvent(type, event); });
  if (!tap) {
    ready.release();
    return;
  }
  eventTap_.attachToCurrentRunLoop(*tap);
  eventTap_.setEnabled(*tap, true);
  {
    std::lock_guard guard(lock_);
    tap_ = tap;
    tapRunLoop_ = eventTap_.currentRunLoop();
  }
  ready.release();
  eventTap_.runCurrentRunLoop();
  eventTap_.detachAndInvalidate(*tap);
}

// Tap thread. On the path of every keystroke of the session: read, hand over, decide.
TapVerdict KeyboardService::onTapEvent(std::uint32_t type, const TapEvent& event) {
  if (tapevent::isDisabledNotification(type)) {
    std::shared_ptr<EventTap::Tap> tap;
    {
      std::lock_guard guard(lock_);
      tap = tap_;
    }
    // Without a tap (being stopped) there is nothing re-enabled to report.
    if (tap) {
      eventTap_.setEnabled(*tap, true);
      mainQueue_.post(lifetime_.bind([this] { markEventsInterrupted(); }));
      reportReenabling(*tap, kTapDisabledBySystemMessage);
    }
    return TapVerdict::pass;
  }
  std::int64_t keyCode = event.keyCode();
  std::uint64_t flags = event.flags();
  bool isAutorepeat = event.autorepeat() != 0;
  bool fromOwnProcess = event.postedByThisProcess();
  // Every event reaches the engine, swallowed or not, in tap order.
  mainQueue_.post(lifetime_.bind([this, type, keyCode, flags, isAutorepeat, fromOwnProcess] {
    handleKeyEvent(type, keyCode, flags, isAutorepeat, fromOwnProcess);
  }));
  // The paste keystrokes' own modifier changes must reach the target application.
  if (type == tapevent::flagsChanged && !fromOwnProcess) {
    std::lock_guard guard(lock_);
    if (suppressedKeyCodes_.contains(keyCode)) return TapVerdict::swallow;
  }
  return TapVerdict::pass;
}

void KeyboardService::stop() {
  tapStatus_ = tapstatus::idle;
  capturing_ = false;
  cancelCapture();
  refreshSuppression();
  if (watchdog_) watchdog_->cancel();
  watchdog_.reset();
  swallow({});
  endTapThread();
}

// Takes the tap and its run loop away, stops the thread and waits for it to end. The
// callback never waits for the main queue, so the wait is short.
void KeyboardService::endTapThread() {
  std::shared_ptr<EventTap::Tap> tap;
  std::shared_ptr<EventTap::RunLoop> runLoop;
  {
    std::lock_guard guard(lock_);
    tap = std::move(tap_);
    runLoop = std::move(tapRunLoop_);
  }
  if (tap) eventTap_.setEnabled(*tap, false);
  if (runLoop) eventTap_.stopRunLoop(*runLoop);
  if (tapThread_.joinable()) tapThread_.join();
}

void KeyboardService::watchdogTick() {
  std::shared_ptr<EventTap::Tap> tap;
  {
    std::lock_guard guard(lock_);
    tap = tap_;
  }
  if (tap) keepTapEnabled(*tap);
  bool secure = eventTap_.secureInputEnabled();
  // Key events may be lost while secure input lasts.
  if (secure && !lastSecureInput_) markEventsInterrupted();
  for (const ShortcutSpec& spec : shortcuts_) checkHeldKey(spec);
  if (secure != lastSecureInput_) {
    lastSecureInput_ = secure;
    events_.send(ev::SecureInput{secure, std::nullopt});
  }
  reportRefusedKeys();
}

void KeyboardService::keepTapEnabled(EventTap::Tap& tap) {
  if (!eventTap_.isEnabled(tap)) {
    eventTap_.setEnabled(tap, true);
    markEventsInterrupted();
    reportReenabling(tap, kTapFoundDisabledMessage);
  } else if (reenableFailureTold_.exchange(false)) {
    // A re-enabling told as failed came through after all (a reconnection slower than the
    // wait for it): the host hears it now.
    events_.send(ev::TapState{true});
    events_.log(level::warn, kTapFoundDisabledMessage);
  }
}

// Any thread. The tap is said re-enabled only when it is: a re-enabling that failed (its
// display gone for good) is told once per outage, and the watchdog keeps trying.
void KeyboardService::reportReenabling(EventTap::Tap& tap, const char* reenabledMessage) {
  if (eventTap_.isEnabled(tap)) {
    reenableFailureTold_ = false;
    events_.send(ev::TapState{true});
    events_.log(level::warn, reenabledMessage);
    return;
  }
  if (!reenableFailureTold_.exchange(true)) events_.log(level::warn, kTapReenableFailedMessage);
}

// A backend that registers swallowed keys ahead of time may find one taken; each is told once.
void KeyboardService::reportRefusedKeys() {
  for (std::int64_t keyCode : eventTap_.refusedSwallowedKeys())
    if (refusedKeysTold_.insert(keyCode).second)
      events_.log(level::warn, swallowRefusedMessage(keyCode));
}

// Releases a shortcut held in the engine but up in the hardware, when events were lost;
// otherwise only says so, once per press.
void KeyboardService::checkHeldKey(const ShortcutSpec& spec) {
  auto it = states_.find(spec.id);
  if (it == states_.end() || !it->second.held) return;
  // Key-state queries take 16-bit key codes; no other key can be asked about.
  if (spec.keyCode < 0 || spec.keyCode > 0xFFFF) return;
  auto keyCode = static_cast<std::uint16_t>(spec.keyCode);
  if (eventTap_.keyState(KeyStateSource::hardware, keyCode)) return;
  GestureState& state = it->second;
  if (state.eventsInterrupted) {
    events_.send(ev::StaleKey{spec.id});
    events_.log(level::warn, staleKeyMessage(spec.keyCode));
    release(spec);
    return;
  }
  if (state.disagreementLogged) return;
  state.disagreementLogged = true;
  bool sessionDown = eventTap_.keyState(KeyStateSource::session, keyCode);
  bool hardwareFlag = false;
  bool sessionFlag = false;
  if (auto bit = modifierDownBit(spec.keyCode)) {
    hardwareFlag = (eventTap_.flagsState(KeyStateSource::hardware) & *bit) != 0;
    sessionFlag = (eventTap_.flagsState(KeyStateSource::session) & *bit) != 0;
  }
  events_.log(level::warn,
              disagreementMessage(spec.keyCode, sessionDown, hardwareFlag, sessionFlag));
}

}  // namespace corvane::helper
