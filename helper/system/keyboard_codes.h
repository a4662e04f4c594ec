#pragma once

#include <cstdint>

namespace corvane::helper {

// The product's keyboard vocabulary, shared by the services that watch keys and those that
// synthesise them. The numbers are macOS's (virtual key codes by ANSI position, modifier flag
// bits); other backends translate their own key codes and masks to these in one
// table file.

// Flag bits of the modifier keys, as events carry them.
namespace keyflag {
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t leftControlDevice = 0x1;
// The device-independent modifier bits.
inline constexpr std::uint64_t modifiers = command | shift | control | option;
}  // namespace keyflag

// Virtual key codes known by name.
namespace keycode {
inline constexpr std::uint16_t v = 9;
inline constexpr std::uint16_t leftCommand = 55;
inline constexpr std::uint16_t capsLock = 57;
inline constexpr std::uint16_t leftControl = 59;
inline constexpr std::uint16_t function = 63;
}  // namespace keycode

// A key pressed while modifiers are held: `flags` are the flags its key events carry, and
// `modifierKeyCode` is the key whose modifier changes press and release those modifiers.
struct Keystroke {
  std::uint16_t keyCode = 0;
  std::uint64_t flags = 0;
  std::uint16_t modifierKeyCode = 0;

  bool operator==(const Keystroke&) const = default;
};

// The keystrokes of the catalogue above that paste: Command+V in an application, and the
// Control+V that remote-desktop clients forward to the remote side.
namespace keystroke {
inline constexpr Keystroke commandV{keycode::v, keyflag::command, keycode::leftCommand};
inline constexpr Keystroke controlV{keycode::v, keyflag::control | keyflag::leftControlDevice,
                                    keycode::leftControl};
}  // namespace keystroke

// Which keystroke pastes, as the desktop answers it. Both the service that watches keys and
// the one that synthesises them ask, so the user's own paste is recognised by the keystroke
// the helper would post.
class PasteKeystrokes {
 public:
  virtual ~PasteKeystrokes() = default;
  // Main queue. The keystroke that pastes in the application that has keyboard focus now; it
  // may depend on that application (some desktops' terminals paste with another one).
  virtual Keystroke pasteKeystroke() = 0;
  // Main queue. False when `keyCode` cannot be the key of the keystroke that pastes now. A
  // desktop where `pasteKeystroke` is costly answers this from what it already knows, so that
  // most key downs are told apart without asking it.
  virtual bool mayBePasteKey(std::int64_t keyCode) { return keyCode == pasteKeystroke().keyCode; }
};

}  // namespace corvane::helper
