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
    for (auto it = states_.begin(); it != states_.end();) {
      GestureState& state = it->second;
      if (!state.held) {
        ++it;
        continue;
      }
      if (state.holdWorkItem) state.holdWorkItem->cancel();
      if (state.holdFired) emitGesture(it->first, gesture::holdEnd);
      it = states_.erase(it);
    }
  }
  refreshSuppression();
}

void KeyboardService::handleCapture(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags) {
  bool down;
  if (type == tapevent::keyDown)
    down = true;  // auto-repeated or not
  else if (type == tapevent::keyUp)
    down = false;
  else if (type == tapevent::flagsChanged)
    down = modifierIsDown(keyCode, flags);
  else
    return;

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
  for (const ShortcutSpec& spec : shortcuts_)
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

bool KeyboardService::isUserPaste(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags,
                                  bool isAutorepeat, bool fromOwnProcess) const {
  return watchingPaste_ && type == tapevent::keyDown && !isAutorepeat && !fromOwnProcess &&
         eventTap_.mayBePasteKey(keyCode) && isPressOf(eventTap_.pasteKeystroke(), keyCode, flags);
}

// Queued behind the work already on the main queue: key events handed over before this
// request are judged by the previous setting.
void KeyboardService::setPasteWatch(bool enabled) {
  mainQueue_.post(lifetime_.bind([this, enabled] { watchingPaste_ = enabled; }));
}

}  // namespace corvane::helper
