// Synthetic paste keystrokes and the wait for the user's modifier keys.
#include <array>

#include "helper/paste/paste_messages.h"
#include "helper/paste/paste_service.h"

namespace corvane::helper {
void PasteService::waitForModifiersRelease(Completion completion) {
  probeModifiers(now() + modifierSettleTimeout, std::move(completion));
}

void PasteService::probeModifiers(double deadline, Completion completion) {
  std::uint64_t held = keys_.combinedSessionFlags() & modifierMask;
  if (held == 0) {
    completion(true);
    return;
  }
  if (now() < deadline) {
    mainQueue_.postAfter(probeInterval, lifetime_.bind([this, deadline, completion] {
      probeModifiers(deadline, completion);
    }));
    return;
  }
  events_.log(level::warn, pastelog::modifiersHeldPrefix + describe(held));
  completion(false);
}

std::string PasteService::describe(std::uint64_t flags) {
  struct Name {
    std::uint64_t flag;
    const char* name;
  };
  static constexpr std::array<Name, 4> kNames = {
      Name{keyflag::command, "Command"}, Name{keyflag::shift, "Shift"},
      Name{keyflag::control, "Control"}, Name{keyflag::option, "Option"}};
  std::string text;
  for (const auto& [flag, name] : kNames) {
    if (!(flags & flag)) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

// The platform's paste keystroke for the focused application.
void PasteService::postCommandV() {
  const Keystroke paste = keys_.pasteKeystroke();
  KeyEventSource source = keys_.createSource();
  KeyEvent down = keys_.createKeyboardEvent(source, paste.keyCode, true);
  KeyEvent up = keys_.createKeyboardEvent(source, paste.keyCode, false);
  if (!down || !up) return;
  keys_.setFlags(down, paste.flags);
  keys_.setFlags(up, paste.flags);
  keys_.post(down);
  keys_.post(up);
  // The modifier key itself is never pressed: say that no modifier is down any more.
  if (KeyEvent release = keys_.createKeyboardEvent(source, paste.modifierKeyCode, false)) {
    keys_.setType(release, keyeventtype::flagsChanged);
    keys_.setFlags(release, 0);
    keys_.post(release);
  }
}

// The keystroke remote clients forward, modifier pressed and released around the key.
void PasteService::sendControlV(Completion completion) {
  const Keystroke paste = keys_.remotePasteKeystroke();
  KeyEventSource source = keys_.createSource();
  std::array<KeyEvent, 4> events = {
      keys_.createKeyboardEvent(source, paste.modifierKeyCode, true),
      keys_.createKeyboardEvent(source, paste.keyCode, true),
      keys_.createKeyboardEvent(source, paste.keyCode, false),
      keys_.createKeyboardEvent(source, paste.modifierKeyCode, false)};
  for (const auto& event : events) {
    if (!event) {
      completion(false);
      return;
    }
  }
  keys_.setType(events[0], keyeventtype::flagsChanged);
  keys_.setFlags(events[0], paste.flags);
  keys_.setFlags(events[1], paste.flags);
  keys_.setFlags(events[2], paste.flags);
  keys_.setType(events[3], keyeventtype::flagsChanged);
  keys_.setFlags(events[3], 0);

  for (std::size_t i = 0; i < events.size(); ++i) {
    double delay = i == 0 ? 0.0 : remoteControlLead + static_cast<double>(i - 1) * remoteKeyGap;
    bool last = i + 1 == events.size();
    mainQueue_.postAfter(delay, lifetime_.bind([this, event = events[i], last, completion] {
      keys_.post(event);
      if (last) completion(true);
    }));
  }
}

}  // namespace corvane::helper
