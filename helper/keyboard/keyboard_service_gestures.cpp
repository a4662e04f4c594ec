// The gesture engine fed with the tap's key events, its gestures sent, and its next deadline
// waited for on the main queue.
#include "helper/keyboard/keyboard_service.h"

namespace corvane::helper {

void KeyboardService::send(const GestureEngine::Gestures& gestures) {
  for (const ev::Gesture& gesture : gestures) events_.send(gesture);
}

void KeyboardService::handleKeyEvent(const TapKeyEvent& event) {
  if (isUserPaste(event)) events_.send(ev::UserPaste{});
  if (capturing_) {
    // The paste keystrokes' own modifier changes are not the user's: they neither press nor
    // release the key being recorded.
    if (!(event.kind == KeyEventKind::modifierChanged && event.own)) handleCapture(event);
    return;
  }
  double now = clock_.wallMilliseconds();
  send(engine_.key(now, event));
  followDeadline(now);
}

// One wait at a time, for the engine's earliest deadline, measured from the engine's own time
// `nowMs`. A later deadline waits until the earlier one has come; once nothing is due, no wait.
void KeyboardService::followDeadline(double nowMs) {
  std::optional<double> next = engine_.nextDeadline();
  if (next && scheduledDeadline_ && *scheduledDeadline_ <= *next) return;
  if (deadlineWork_) deadlineWork_->cancel();
  deadlineWork_.reset();
  scheduledDeadline_ = next;
  if (!next) return;
  double deadline = *next;
  deadlineWork_ = mainQueue_.postAfter(
      (deadline - nowMs) / 1000.0, lifetime_.bind([this, deadline] { deadlineReached(deadline); }));
}

void KeyboardService::deadlineReached(double deadlineMs) {
  scheduledDeadline_.reset();
  deadlineWork_.reset();
  send(engine_.deadlineReached(deadlineMs));
  followDeadline(deadlineMs);
}

void KeyboardService::updateShortcuts(const std::vector<ShortcutSpec>& shortcuts, double holdMs,
                                      double doubleTapMs) {
  send(engine_.configure(shortcuts, holdMs, doubleTapMs));
  followDeadline(clock_.wallMilliseconds());
  refreshSuppression();
  tellShortcutKeys();
}

void KeyboardService::tellShortcutKeys() {
  std::set<std::int64_t> keyCodes;
  for (const ShortcutSpec& spec : engine_.shortcuts()) keyCodes.insert(spec.keyCode);
  if (keyCodes == toldShortcutKeys_) return;
  toldShortcutKeys_ = std::move(keyCodes);
  eventTap_.setShortcutKeys(toldShortcutKeys_);
}

void KeyboardService::markEventsInterrupted() {
  engine_.markEventsInterrupted();
}

}  // namespace corvane::helper
