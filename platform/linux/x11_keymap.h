#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

namespace corvane::helper::linuxdesktop {

// X key codes (the server's numbers, 8..255) and the product's key codes and flags, translated
// by key position: a key keeps its code whatever layout the user has chosen.

// The keys down, indexed by X key code, as the server's keymap vector gives them.
using XKeySet = std::bitset<256>;

// The product's key code of the key at X key code `xKeyCode`; nothing for keys the product's
// vocabulary has no code for.
std::optional<std::uint16_t> productKeyCode(unsigned xKeyCode);
// The X key code at the position of the product's `keyCode`; nothing when no such key exists.
std::optional<unsigned> xKeyCodeOf(std::int64_t keyCode);

// The modifier flag that a product modifier key sets while down (its device-independent bit,
// plus its own device bit); nothing for a key that is no modifier. Caps Lock has none: it
// locks rather than holds.
struct ModifierFlags {
  std::uint64_t independent;
  std::uint64_t device;
};
std::optional<ModifierFlags> modifierFlagsOf(std::uint16_t keyCode);
inline bool isModifierKey(std::uint16_t keyCode) {
  return modifierFlagsOf(keyCode).has_value() || keyCode == 57;
}

// The event flags while the keys of `down` are held.
std::uint64_t flagsOfKeysDown(const XKeySet& down);

// Which product flags each of the server's eight modifier bits stands for, from the keys the
// modifier mapping puts in it (Mod4 holding the Super keys stands for Command, and so on).
using ModifierMeaning = std::array<std::uint64_t, 8>;
// `keysOfModifier[i]` lists the X key codes mapped to modifier bit i.
ModifierMeaning meaningOfModifiers(const std::array<XKeySet, 8>& keysOfModifier);
// The product flags of the server's modifier `state` (a mask of the eight modifier bits).
std::uint64_t flagsOfModifierState(unsigned state, const ModifierMeaning& meaning);

}  // namespace corvane::helper::linuxdesktop
