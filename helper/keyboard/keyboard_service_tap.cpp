// The event tap's start, stop and handlers, and the watchdog that keeps the tap alive and
// repairs key releases lost while it was not.
#include <utility>

#include "helper/keyboard/keyboard_service.h"
#include "helper/keyboard/keys.h"

namespace corvane::helper {

void KeyboardService::start() {
  {
    std::lock_guard guard(lock_);
    if (tapRunning_) return;
    // Before the tap's thread runs: a notification it sends at once finds the tap running.
    tapRunning_ = true;
  }
  TapHandlers handlers{[this](const TapKeyEvent& event) { return onKey(event); },
                       [this](TapDisabled why) { onDisabled(why); }};
  if (eventTap_.start(std::move(handlers))) {
    tapStatus_ = tapstatus::running;
    reenableFailureTold_ = false;  // a new tap, a new outage
    refreshSuppression();
    watchdog_ = mainQueue_.repeat(watchdogInterval, lifetime_.bind([this] { watchdogTick(); }));
    events_.send(ev::TapState{true});
    return;
  }
  {
    std::lock_guard guard(lock_);
    tapRunning_ = false;
  }
  tapStatus_ = tapstatus::refused;
  events_.log(level::error, kTapRefusedMessage);
  events_.send(ev::AccessibilityStatus{false});
  if (reportToProbe) reportToProbe();
}

// Tap thread. The system disabled the tap: enable it again, and say whether that worked.
void KeyboardService::onDisabled(TapDisabled) {
  {
    std::lock_guard guard(lock_);
    // Without a tap (being stopped) there is nothing re-enabled to report.
    if (!tapRunning_) return;
  }
  eventTap_.setEnabled(true);
  mainQueue_.post(lifetime_.bind([this] { markEventsInterrupted(); }));
  reportReenabling(kTapDisabledBySystemMessage);
}

// Tap thread. On the path of every keystroke of the session: hand over, decide.
TapVerdict KeyboardService::onKey(const TapKeyEvent& event) {
  // Every event reaches the engine, swallowed or not, in tap order.
  mainQueue_.post(lifetime_.bind([this, event] { handleKeyEvent(event); }));
  // The paste keystrokes' own modifier changes must reach the target application.
  if (event.kind == KeyEventKind::modifierChanged && !event.own) {
    std::lock_guard guard(lock_);
    if (suppressedKeyCodes_.contains(event.keyCode)) return TapVerdict::swallow;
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
  stopTap();
}

// Ends the tap and waits for its thread. The handlers never wait for the main queue, so the
// wait is short.
void KeyboardService::stopTap() {
  bool running;
  {
    std::lock_guard guard(lock_);
    running = std::exchange(tapRunning_, false);
  }
  if (running) eventTap_.stop();
}

void KeyboardService::watchdogTick() {
  bool running;
  {
    std::lock_guard guard(lock_);
    running = tapRunning_;
  }
  if (running) keepTapEnabled();
  bool secure = eventTap_.secureInputEnabled();
  // Key events may be lost while secure input lasts.
  if (secure && !lastSecureInput_) markEventsInterrupted();
  for (const ShortcutSpec& spec : engine_.shortcuts()) checkHeldKey(spec);
  if (secure != lastSecureInput_) {
    lastSecureInput_ = secure;
    events_.send(ev::SecureInput{secure, std::nullopt});
  }
  reportRefusedKeys();
}

void KeyboardService::keepTapEnabled() {
  if (!eventTap_.isEnabled()) {
    eventTap_.setEnabled(true);
    markEventsInterrupted();
    reportReenabling(kTapFoundDisabledMessage);
  } else if (reenableFailureTold_.exchange(false)) {
    // A re-enabling told as failed came through after all (a reconnection slower than the
    // wait for it): the host hears it now.
    events_.send(ev::TapState{true});
    events_.log(level::warn, kTapFoundDisabledMessage);
  }
}

// Any thread. The tap is said re-enabled only when it is: a re-enabling that failed (its
// display gone for good) is told once per outage, and the watchdog keeps trying.
void KeyboardService::reportReenabling(const char* reenabledMessage) {
  if (eventTap_.isEnabled()) {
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
  auto it = engine_.states().find(spec.id);
  if (it == engine_.states().end() || !it->second.held) return;
  // Key-state queries take 16-bit key codes; no other key can be asked about.
  if (spec.keyCode < 0 || spec.keyCode > 0xFFFF) return;
  auto keyCode = static_cast<std::uint16_t>(spec.keyCode);
  if (eventTap_.keyState(KeyStateSource::hardware, keyCode)) return;
  if (it->second.eventsInterrupted) {
    events_.send(ev::StaleKey{spec.id});
    events_.log(level::warn, staleKeyMessage(spec.keyCode));
    send(engine_.release(spec.id));
    followDeadline(clock_.wallMilliseconds());
    return;
  }
  if (!engine_.firstDisagreement(spec.id)) return;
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
