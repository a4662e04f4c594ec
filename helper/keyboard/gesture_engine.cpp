// The gesture engine: key events of the configured keys become tap, double tap and hold
// gestures.
#include "helper/keyboard/gesture_engine.h"

#include <algorithm>

#include "helper/keyboard/keyboard_messages.h"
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

}  // namespace

void GestureEngine::emit(const std::string& id, const char* name, Gestures& out) {
  ++pressIndex_;
  out.push_back(ev::Gesture{id, name, pressIndex_});
}

bool GestureEngine::isShortcutKey(std::int64_t keyCode) const {
  return std::any_of(shortcuts_.begin(), shortcuts_.end(),
                     [keyCode](const ShortcutSpec& spec) { return spec.keyCode == keyCode; });
}

GestureEngine::Gestures GestureEngine::key(double nowMs, const TapKeyEvent& event) {
  Gestures out;
  // A key down of any other key is typing, even a keystroke this process synthesised.
  if (event.kind == KeyEventKind::keyDown && !event.autorepeat && !isShortcutKey(event.keyCode)) {
    cancelPendingHolds();
    cancelRecentHolds(nowMs, out);
  }
  // The paste keystrokes' own modifier changes are not the user's modifier keys.
  if (event.kind == KeyEventKind::modifierChanged && event.own) return out;
  for (const ShortcutSpec& spec : shortcuts_) {
    if (spec.keyCode != event.keyCode) continue;
    switch (event.kind) {
      case KeyEventKind::modifierChanged:
        if (modifierIsDown(event.keyCode, event.flags))
          press(nowMs, spec, out);
        else
          release(spec, out);
        break;
      case KeyEventKind::keyUp:
        release(spec, out);
        break;
      case KeyEventKind::keyDown:
        if (!event.autorepeat) press(nowMs, spec, out);
        break;
    }
  }
  return out;
}

// Typing before a hold started: that press will neither hold nor complete a double tap.
void GestureEngine::cancelPendingHolds() {
  for (auto& [id, state] : states_) {
    if (!state.held || state.holdFired) continue;
    state.holdDeadline.reset();
    state.lastPressTime = 0;
  }
}

// Typing soon after a hold started: the user is writing, not dictating.
void GestureEngine::cancelRecentHolds(double nowMs, Gestures& out) {
  for (auto& [id, state] : states_) {
    if (!state.held || !state.holdFired || !(nowMs - state.pressedAt < cancelWindowMs)) continue;
    state.holdFired = false;
    state.lastPressTime = 0;
    state.holdDeadline.reset();
    emit(id, gesture::holdCancel, out);
  }
}

void GestureEngine::press(double nowMs, const ShortcutSpec& spec, Gestures& out) {
  if (!wantsHold(spec) && !wantsDoubleTap(spec)) {
    emit(spec.id, gesture::tap, out);
    return;
  }
  // Every path below stores an entry, so creating it here changes nothing.
  GestureState& state = states_[spec.id];
  if (state.held) return;
  double previous = state.lastPressTime;
  // A clock set back gives a negative difference, which counts as within the window.
  if (wantsDoubleTap(spec) && nowMs - previous < doubleTapMs_) {
    state = GestureState{};
    state.lastPressTime = nowMs;
    state.pressedAt = nowMs;
    emit(spec.id, gesture::doubleTap, out);
    return;
  }
  state.holdDeadline.reset();
  if (wantsHold(spec)) {
    state.holdDeadline = nowMs + holdMs_;
    state.holdOrder = ++holdsArmed_;
  }
  state.held = true;
  state.holdFired = false;
  state.lastPressTime = nowMs;
  state.pressedAt = nowMs;
  state.eventsInterrupted = false;
  state.disagreementLogged = false;
}

std::optional<double> GestureEngine::nextDeadline() const {
  std::optional<double> next;
  for (const auto& [id, state] : states_)
    if (state.holdDeadline && (!next || *state.holdDeadline < *next)) next = state.holdDeadline;
  return next;
}

// The holds due start in the order they were armed, as timers of their own would fire.
GestureEngine::Gestures GestureEngine::deadlineReached(double deadlineMs) {
  std::vector<std::pair<std::uint64_t, std::string>> due;
  for (const auto& [id, state] : states_)
    if (state.held && state.holdDeadline && *state.holdDeadline <= deadlineMs)
      due.emplace_back(state.holdOrder, id);
  std::sort(due.begin(), due.end());
  Gestures out;
  for (const auto& [order, id] : due) {
    GestureState& state = states_.at(id);
    state.holdFired = true;
    state.holdDeadline.reset();
    emit(id, gesture::holdStart, out);
  }
  return out;
}

void GestureEngine::release(const ShortcutSpec& spec, Gestures& out) {
  auto it = states_.find(spec.id);
  if (it == states_.end() || !it->second.held) return;
  GestureState& state = it->second;
  bool shouldTap;
  if (state.holdDeadline) {
    shouldTap = true;  // up before the hold started
    state.holdDeadline.reset();
  } else {
    shouldTap = !wantsHold(spec) || state.holdFired;
  }
  bool holdFired = state.holdFired;
  state.held = false;
  state.holdFired = false;
  if (holdFired)
    emit(spec.id, gesture::holdEnd, out);
  else if (wantsTap(spec) && shouldTap)
    emit(spec.id, gesture::tap, out);
}

GestureEngine::Gestures GestureEngine::release(const std::string& id) {
  Gestures out;
  for (const ShortcutSpec& spec : shortcuts_)
    if (spec.id == id) {
      release(spec, out);
      break;
    }
  return out;
}

GestureEngine::Gestures GestureEngine::configure(const std::vector<ShortcutSpec>& shortcuts,
                                                 double holdMs, double doubleTapMs) {
  shortcuts_ = shortcuts;
  holdMs_ = holdMs;
  doubleTapMs_ = doubleTapMs;
  Gestures out;
  for (auto it = states_.begin(); it != states_.end();) {
    const std::string& id = it->first;
    bool kept = std::any_of(shortcuts_.begin(), shortcuts_.end(),
                            [&id](const ShortcutSpec& spec) { return spec.id == id; });
    if (kept) {
      ++it;
      continue;
    }
    // Not a new press: this end carries the index of the last event sent.
    if (it->second.held && it->second.holdFired)
      out.push_back(ev::Gesture{id, gesture::holdEnd, pressIndex_});
    it = states_.erase(it);
  }
  return out;
}

GestureEngine::Gestures GestureEngine::endHeld() {
  Gestures out;
  for (auto it = states_.begin(); it != states_.end();) {
    if (!it->second.held) {
      ++it;
      continue;
    }
    if (it->second.holdFired) emit(it->first, gesture::holdEnd, out);
    it = states_.erase(it);
  }
  return out;
}

void GestureEngine::markEventsInterrupted() {
  for (auto& [id, state] : states_)
    if (state.held) state.eventsInterrupted = true;
}

bool GestureEngine::firstDisagreement(const std::string& id) {
  auto it = states_.find(id);
  if (it == states_.end() || it->second.disagreementLogged) return false;
  it->second.disagreementLogged = true;
  return true;
}

}  // namespace corvane::helper
