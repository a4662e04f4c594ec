#pragma once

#include <cstdint>
#include <optional>

#include "helper/system/keyboard_codes.h"

namespace corvane::helper {

// Modifier keys send only modifier changes; this device-dependent bit of the flags says
// whether the key is now down. Nothing for Caps Lock and for any other key code: such an
// event always counts as a release.
std::optional<std::uint64_t> modifierDownBit(std::int64_t keyCode);

// True when a modifier change of `keyCode` with `flags` means the key went down.
inline bool modifierIsDown(std::int64_t keyCode, std::uint64_t flags) {
  auto bit = modifierDownBit(keyCode);
  return bit && (flags & *bit) != 0;
}

// True when a key event of `keyCode` with `flags` is `keystroke`: its key, with at least its
// modifiers held (device-dependent bits aside).
inline bool isPressOf(const Keystroke& keystroke, std::int64_t keyCode, std::uint64_t flags) {
  std::uint64_t wanted = keystroke.flags & keyflag::modifiers;
  return keyCode == keystroke.keyCode && (flags & wanted) == wanted;
}

// Modifier keys whose modifier changes may be swallowed: all but Caps Lock.
bool isSuppressible(std::int64_t keyCode);

}  // namespace corvane::helper
