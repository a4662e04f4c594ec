// The gesture engine: key events of the configured keys become tap, double tap and hold
// gestures.
#include <algorithm>

#include "helper/keyboard/keyboard_service.h"
#include "helper/keyboard/keys.h"

namespace corvane::helper {
namespace {

bool wants(const ShortcutSpec& spec, const char* gestureName) {
  return std::find(spec.gestures.begin(), spec.gestures.end(), gestureName) != spec.gestures.end();
}
bool wantsHold(const ShortcutSpec& spec) {
  return wants(spec, gesture::holdStart) || wants(spec, gesture::holdEnd);
}
bool wantsDoubleTap(const ShortcutSpec& spec) {
  return wants(spec, gesture::doubleTap);
}
bool wantsTap(const ShortcutSpec& spec) {
  return wants(spec, gesture::tap);
}

void cancel(std::optional<TaskHandle>& work) {
  if (work) work->cancel();
  work.reset();
}

}  // namespace

void KeyboardService::emitGesture(const std::string& id, const char* name) {
  ++pressIndex_;
  events_.send(ev::Gesture{id, name, pressIndex_});
}

bool KeyboardService::isShortcutKey(std::int64_t keyCode) const {
  return std::any_of(shortcuts_.begin(), shortcuts_.end(),
                     [keyCode](const ShortcutSpec& spec) { return spec.keyCode == keyCode; });
}

void KeyboardService::handleKeyEvent(std::uint32_t type, std::int64_t keyCode, std::uint64_t flags,
                                     bool isAutorepeat, bool fromOwnProcess) {
  if (isUserPaste(type, keyCode, flags, isAutorepeat, fromOwnProcess))
    events_.send(ev::UserPaste{});
  // The paste keystrokes' own modifier changes are not the user's modifier keys: they
  // neither press nor release a shortcut, nor the key being recorded.
  bool ownModifierChange = type == tapevent::flagsChanged && fromOwnProcess;
  if (capturing_) {
    if (!ownModifierChange) handleCapture(type, keyCode, flags);
    return;
  }
  // A key down of any other key is typing, even a keystroke this process synthesised.
  if (type == tapevent::keyDown && !isAutorepeat && !isShortcutKey(keyCode)) {
    cancelPendingHolds();
    cancelRecentHolds();
  }
  if (ownModifierChange) return;
  for (const ShortcutSpec& spec : shortcuts_) {
    if (spec.keyCode != keyCode) continue;
    switch (type) {
      case tapevent::flagsChanged:
        if (modifierIsDown(keyCode, flags))
          press(spec);
        else
          release(spec);
        break;
      case tapevent::keyUp:
        release(spec);
        break;
      case tapevent::keyDown:
        if (!isAutorepeat) press(spec);
        break;
      default:
        break;
    }
  }
}

// Typing before a hold started: that press will neither hold nor complete a double tap.
void KeyboardService::cancelPendingHolds() {
  for (auto& [id, state] : states_) {
    if (!state.held || state.holdFired) continue;
    cancel(state.holdWorkItem);
    state.lastPressTime = 0;
  }
}

// Typing soon after a hold started: the user is writing, not dictating.
void KeyboardService::cancelRecentHolds() {
  double now = clock_.wallMilliseconds();
  for (auto& [id, state] : states_) {
    if (!state.held || !state.holdFired || !(now - state.pressedAt < cancelWindowMs)) continue;
    state.holdFired = false;
    state.lastPressTime = 0;
    cancel(state.holdWorkItem);
    emitGesture(id, gesture::holdCancel);
  }
}

void KeyboardService::press(const ShortcutSpec& spec) {
  if (!wantsHold(spec) && !wantsDoubleTap(spec)) {
    emitGesture(spec.id, gesture::tap);
    return;
  }
  // Every path below stores an entry, so creating it here changes nothing.
  GestureState& state = states_[spec.id];
  if (state.held) return;
  double previous = state.lastPressTime;
  double now = clock_.wallMilliseconds();
  // A clock set back gives a negative difference, which counts as within the window.
  if (wantsDoubleTap(spec) && now - previous < doubleTapMs_) {
    cancel(state.holdWorkItem);
    state = GestureState{false, false, now, now, std::nullopt, false, false};
    emitGesture(spec.id, gesture::doubleTap);
    return;
  }
  if (wantsHold(spec)) {
    state.holdWorkItem = mainQueue_.postAfter(
        holdMs_ / 1000.0, lifetime_.bind([this, spec] { holdTimerFired(spec); }));
  }
  state.held = true;
  state.holdFired = false;
  state.lastPressTime = now;
  state.pressedAt = now;
  state.eventsInterrupted = false;
  state.disagreementLogged = false;
}

void KeyboardService::holdTimerFired(const ShortcutSpec& spec) {
  auto it = states_.find(spec.id);
  if (it == states_.end() || !it->second.held) return;
  it->second.holdFired = true;
  it->second.holdWorkItem.reset();
  emitGesture(spec.id, gesture::holdStart);
}

void KeyboardService::release(const ShortcutSpec& spec) {
  auto it = states_.find(spec.id);
  if (it == states_.end() || !it->second.held) return;
  GestureState& state = it->second;
  bool shouldTap;
  if (state.holdWorkItem) {
    shouldTap = true;  // up before the hold started
    cancel(state.holdWorkItem);
  } else {
    shouldTap = !wantsHold(spec) || state.holdFired;
  }
  bool holdFired = state.holdFired;
  state.held = false;
  state.holdFired = false;
  if (holdFired)
    emitGesture(spec.id, gesture::holdEnd);
  else if (wantsTap(spec) && shouldTap)
    emitGesture(spec.id, gesture::tap);
}

void KeyboardService::updateShortcuts(const std::vector<ShortcutSpec>& shortcuts, double holdMs,
                                      double doubleTapMs) {
  shortcuts_ = shortcuts;
  holdMs_ = holdMs;
  doubleTapMs_ = doubleTapMs;
  for (auto it = states_.begin(); it != states_.end();) {
    const std::string& id = it->first;
    bool kept = std::any_of(shortcuts_.begin(), shortcuts_.end(),
                            [&id](const ShortcutSpec& spec) { return spec.id == id; });
    if (kept) {
      ++it;
      continue;
    }
    cancel(it->second.holdWorkItem);
    // Not a new press: this end carries the index of the last event sent.
    if (it->second.held && it->second.holdFired)
      events_.send(ev::Gesture{id, gesture::holdEnd, pressIndex_});
    it = states_.erase(it);
  }
  refreshSuppression();
  tellShortcutKeys();
}

void KeyboardService::tellShortcutKeys() {
  std::set<std::int64_t> keyCodes;
  for (const ShortcutSpec& spec : shortcuts_) keyCodes.insert(spec.keyCode);
  if (keyCodes == toldShortcutKeys_) return;
  toldShortcutKeys_ = std::move(keyCodes);
  eventTap_.setShortcutKeys(toldShortcutKeys_);
}

void KeyboardService::markEventsInterrupted() {
  for (auto& [id, state] : states_)
    if (state.held) state.eventsInterrupted = true;
}

}  // namespace corvane::helper
