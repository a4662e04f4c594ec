#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "helper/system/keyboard_codes.h"

namespace corvane::helper {

// One key of a synthetic keystroke going down or up. A modifier key's step presses or
// releases that key alone, and `flags` are the modifiers in effect after it. Any other key is
// typed with the modifiers of `flags` held: those not down yet are pressed for it and let go
// with its release.
struct KeyStep {
  std::uint16_t keyCode = 0;
  bool down = false;
  std::uint64_t flags = 0;

  bool operator==(const KeyStep&) const = default;
};

// Synthetic keystrokes injected as if typed, the modifier state of the session, and the
// keystrokes that paste. Main queue only.
class KeySynthesis : public PasteKeystrokes {
 public:
  // The keystroke a remote-desktop client forwards to the remote side as a paste.
  virtual Keystroke remotePasteKeystroke() = 0;

  // The modifier flags held now on all keyboards of the session, as the desktop sees them.
  virtual std::uint64_t heldModifiers() = 0;
  // False when the key with `keyCode` cannot be typed now (no keyboard, no such key).
  virtual bool canType(std::uint16_t keyCode) = 0;
  // Types `keys` at once, in order, where every event tap sees them. False, with nothing
  // typed, when one of them cannot be typed.
  virtual bool play(std::span<const KeyStep> keys) = 0;
};

// The steps of the keystrokes the product types.
namespace keysteps {
// The key down and up with the keystroke's modifiers, as a local paste types it.
inline std::array<KeyStep, 2> typed(const Keystroke& keystroke) {
  return {KeyStep{keystroke.keyCode, true, keystroke.flags},
          KeyStep{keystroke.keyCode, false, keystroke.flags}};
}
// The keystroke's modifier key up, with no modifier left.
inline KeyStep modifierReleased(const Keystroke& keystroke) {
  return {keystroke.modifierKeyCode, false, 0};
}
// The modifier key pressed on its own, the key down and up, then the modifier released: the
// order a remote-desktop client forwards.
inline std::array<KeyStep, 4> heldAround(const Keystroke& keystroke) {
  return {KeyStep{keystroke.modifierKeyCode, true, keystroke.flags},
          KeyStep{keystroke.keyCode, true, keystroke.flags},
          KeyStep{keystroke.keyCode, false, keystroke.flags}, modifierReleased(keystroke)};
}
}  // namespace keysteps

}  // namespace corvane::helper
