// Synthetic paste keystrokes and the wait for the user's modifier keys.
#include <array>

#include "helper/paste/paste_messages.h"
#include "helper/paste/paste_service.h"

namespace corvane::helper {
void PasteService::waitForModifiersRelease(Completion completion) {
  probeModifiers(now() + modifierSettleTimeout, std::move(completion));
}

void PasteService::probeModifiers(double deadline, Completion completion) {
  std::uint64_t held = keys_.heldModifiers() & modifierMask;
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
  if (!keys_.play(keysteps::typed(paste))) return;
  // The modifier key itself is never pressed: say that no modifier is down any more.
  const KeyStep release = keysteps::modifierReleased(paste);
  keys_.play({&release, 1});
}

// The keystroke remote clients forward, modifier pressed and released around the key.
void PasteService::sendControlV(Completion completion) {
  const Keystroke paste = keys_.remotePasteKeystroke();
  if (!keys_.canType(paste.modifierKeyCode) || !keys_.canType(paste.keyCode)) {
    completion(false);
    return;
  }
  const auto steps = keysteps::heldAround(paste);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    double delay = i == 0 ? 0.0 : remoteControlLead + static_cast<double>(i - 1) * remoteKeyGap;
    bool last = i + 1 == steps.size();
    mainQueue_.postAfter(delay, lifetime_.bind([this, step = steps[i], last, completion] {
      // The keys could be typed when the keystroke began: a keyboard lost since types nothing,
      // and the keystroke counts as sent.
      keys_.play({&step, 1});
      if (last) completion(true);
    }));
  }
}

}  // namespace corvane::helper
