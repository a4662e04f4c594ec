/*
 * Plays key steps on one keyboard through a keymap's layout and picks the paste keystroke by the
 * front application. `play` has `keys_` resolve codes through `keyOf`; `keys_` sends through the
 * callback set at construction, which ends in the backend's `send`.
 */
#include "platform/wayland/layout_key_synthesis.h"

#include "platform/atspi/atspi_terminal.h"
#include "platform/linux/terminals.h"

namespace corvane::helper::wayland {
namespace {

// XKB's key codes are evdev's plus 8: below, no evdev key.
constexpr unsigned kXkbOffset = 8;

}  // namespace

LayoutKeySynthesis::LayoutKeySynthesis(linuxdesktop::KeyLayout layout)
    : layout_(std::move(layout)), keys_([this](unsigned key, bool down) { send(key, down); }) {}

Keystroke LayoutKeySynthesis::pasteKeystroke() {
  Keystroke paste = linuxdesktop::controlPasteKeystroke(layout_);
  auto front = front_ ? front_() : std::nullopt;
  if (!front) return paste;
  // The accessibility bus is asked only when the id names no terminal; no answer counts as not a
  // terminal.
  const bool terminal = (front->id && linuxdesktop::isTerminalEmulator(*front->id, {})) ||
                        (front->pid > 0 && atspi::focusIsOnTerminal(front->pid).value_or(false));
  if (!terminal) return paste;
  Keystroke terminalPaste = linuxdesktop::kTerminalPaste;
  // The key stays the layout's own paste key; only the rest of the keystroke is the terminal's.
  terminalPaste.keyCode = paste.keyCode;
  return terminalPaste;
}

std::uint64_t LayoutKeySynthesis::heldModifiers() {
  return layout_.flagsOfKeysDown(keys_.held());
}

std::optional<unsigned> LayoutKeySynthesis::keyOf(std::uint16_t keyCode) const {
  auto key = layout_.xKeyCodeOf(keyCode);
  // Taking 8 from a smaller unsigned code would wrap: 7 would become 4294967295.
  if (!key || *key < kXkbOffset) return std::nullopt;
  return key;
}

bool LayoutKeySynthesis::canType(std::uint16_t keyCode) {
  return keyboardReady() && keyOf(keyCode).has_value();
}

bool LayoutKeySynthesis::play(std::span<const KeyStep> keys) {
  if (!keyboardReady()) return false;
  if (!keys_.play(keys, layout_, [this](std::uint16_t code) { return keyOf(code); })) return false;
  played();
  return true;
}

}  // namespace corvane::helper::wayland
