#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

#include "helper/system/keyboard_codes.h"

namespace corvane::helper::linuxdesktop {

// X key codes (the server's numbers, 8..255) and the product's key codes and flags. Keys are
// translated by position, so that a letter key keeps its code whatever layout the user has
// chosen; modifier keys by what they do in the keymap, so that the key the user holds as
// Control is Control wherever it sits.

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

// The event flags while the keys of `down` are held.
std::uint64_t flagsOfKeysDown(const XKeySet& down);

// Keysyms, as the server numbers them.
using KeySymbol = std::uint32_t;

// What this backend reads of the server's keymap: each key's symbol at the first level of
// each group (0 for none), and the keys of each of the eight modifier bits.
struct KeymapFacts {
  static constexpr int kMaxGroups = 4;
  std::array<std::array<KeySymbol, kMaxGroups>, 256> symbols{};
  std::array<XKeySet, 8> keysOfModifier{};
};

// Which product flags each of the server's eight modifier bits stands for, from the keys the
// modifier mapping puts in it (Mod4 holding the Super keys stands for Command, and so on).
using ModifierMeaning = std::array<std::uint64_t, 8>;
// `keysOfModifier[i]` lists the X key codes mapped to modifier bit i.
ModifierMeaning meaningOfModifiers(const std::array<XKeySet, 8>& keysOfModifier);
// The product flags of the server's modifier `state` (a mask of the eight modifier bits).
std::uint64_t flagsOfModifierState(unsigned state, const ModifierMeaning& meaning);

// One keymap's translation. Modifier keys get the code of the modifier their symbol names
// (Control_L is left Control, AltGr is right Option, Caps_Lock is Caps Lock), or that their
// modifier bit gives (a key in the Control bit is Control); every other key keeps the code of
// its position, unless a modifier now holds that code. Built without a keymap, it is the
// position table alone.
class KeyLayout {
 public:
  KeyLayout();
  explicit KeyLayout(const KeymapFacts& facts);

  std::optional<std::uint16_t> productKeyCode(unsigned xKeyCode) const;
  // The key to press for `keyCode`: the one at its position when that key still has this code,
  // else the lowest X key code that has it.
  std::optional<unsigned> xKeyCodeOf(std::int64_t keyCode) const;
  // Every key that has `keyCode`.
  XKeySet xKeyCodesOf(std::int64_t keyCode) const;
  // True for a modifier key (Caps Lock included): it sends modifier changes.
  bool isModifier(unsigned xKeyCode) const;
  std::uint64_t flagsOfKeysDown(const XKeySet& down) const;
  ModifierMeaning meaningOfModifiers(const std::array<XKeySet, 8>& keysOfModifier) const;

  // The key that types a Latin v in `group`; in the first group that has one when that group
  // has none; V's place when no group has one.
  unsigned pasteKey(int group) const;
  // True when `keyCode` is the code of the paste key of some group.
  bool mayBePasteKey(std::int64_t keyCode) const;

 private:
  void assignPositions(const XKeySet& taken);

  std::array<std::optional<std::uint16_t>, 256> product_{};
  XKeySet modifiers_;
  std::array<std::optional<unsigned>, KeymapFacts::kMaxGroups> vKeys_{};
};

// Control and the key that types v in the first group of `layout`.
Keystroke controlPasteKeystroke(const KeyLayout& layout);

}  // namespace corvane::helper::linuxdesktop
