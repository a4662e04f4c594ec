// Recording a new shortcut key, the swallowed modifier keys and the watch for the user's own
// paste keystroke.
#include "helper/keyboard/keyboard_service.h"
#include "helper/keyboard/keys.h"

namespace corvane::helper {

void KeyboardService::cancelCapture() {
  if (captureWork_) captureWork_->cancel();
  captureWork_.reset();
  captureKeyCode_.reset();
}

void KeyboardService::setCapture(bool enabled) {
  capturing_ = enabled;
  cancelCapture();
  if (enabled) {
    // Shortcuts held now would never see their key-up: end them.
    send(engine_.endHeld());
    followDeadline(clock_.wallMilliseconds());
  }
  refreshSuppression();
}

void KeyboardService::handleCapture(const TapKeyEvent& event) {
  const std::int64_t keyCode = event.keyCode;
  bool down = false;
  switch (event.kind) {
    case KeyEventKind::keyDown:
      down = true;  // auto-repeated or not
      break;
    case KeyEventKind::keyUp:
      down = false;
      break;
    case KeyEventKind::modifierChanged:
      down = modifierIsDown(keyCode, event.flags);
      break;
  }

  if (down) {
    if (captureKeyCode_ == keyCode) return;  // already timed; repeat does not restart
    if (captureWork_) captureWork_->cancel();
    captureKeyCode_ = keyCode;
    captureWork_ = mainQueue_.postAfter(
        captureHoldMs / 1000.0, lifetime_.bind([this, keyCode] { captureTimerFired(keyCode); }));
  } else if (captureKeyCode_ == keyCode) {
    cancelCapture();
  }
}

void KeyboardService::captureTimerFired(std::int64_t keyCode) {
  if (!capturing_ || captureKeyCode_ != keyCode) return;
  capturing_ = false;
  captureKeyCode_.reset();
  captureWork_.reset();
  refreshSuppression();
  events_.send(ev::KeyCaptured{keyCode});
}

void KeyboardService::refreshSuppression() {
  if (capturing_ != toldRecording_) {
    toldRecording_ = capturing_;
    eventTap_.setRecording(capturing_);
  }
  std::set<std::int64_t> keyCodes;
  for (const ShortcutSpec& spec : engine_.shortcuts())
    if (isSuppressible(spec.keyCode)) keyCodes.insert(spec.keyCode);
  // While recording, fn is kept from the system as well.
  if (capturing_) keyCodes.insert(keycode::function);
  swallow(std::move(keyCodes));
}

// Replaces the swallowed set whole and tells the backend when it changed.
void KeyboardService::swallow(std::set<std::int64_t> keyCodes) {
  bool changed;
  {
    std::lock_guard guard(lock_);
    changed = keyCodes != suppressedKeyCodes_;
    if (changed) suppressedKeyCodes_.swap(keyCodes);
  }
  if (changed) eventTap_.setSwallowedKeys(suppressedKeyCodes());
}

std::set<std::int64_t> KeyboardService::suppressedKeyCodes() const {
  std::lock_guard guard(lock_);
  return suppressedKeyCodes_;
}

bool KeyboardService::isUserPaste(const TapKeyEvent& event) const {
  return watchingPaste_ && event.kind == KeyEventKind::keyDown && !event.autorepeat && !event.own &&
         eventTap_.mayBePasteKey(event.keyCode) &&
         isPressOf(eventTap_.pasteKeystroke(), event.keyCode, event.flags);
}

// Queued behind the work already on the main queue: key events handed over before this
// request are judged by the previous setting.
void KeyboardService::setPasteWatch(bool enabled) {
  mainQueue_.post(lifetime_.bind([this, enabled] { watchingPaste_ = enabled; }));
}

}  // namespace corvane::helper
