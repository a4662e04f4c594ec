#include "platform/wayland/layout_key_synthesis.h"

#include "platform/atspi/atspi_terminal.h"
#include "platform/linux/terminals.h"

namespace corvane::helper::wayland {
namespace {

struct LayoutSource final : public KeyEventSourceObject {};

struct LayoutKeyEvent final : public KeyEventObject {
  LayoutKeyEvent(std::uint16_t code, unsigned xkb, bool down)
      : keyCode(code), xkbKey(xkb), type(down ? keyeventtype::keyDown : keyeventtype::keyUp) {}
  std::uint16_t keyCode;
  unsigned xkbKey;
  std::uint32_t type;
  std::uint64_t flags = 0;
};

LayoutKeyEvent* asLayoutEvent(const KeyEvent& event) {
  return static_cast<LayoutKeyEvent*>(event.get());
}

// XKB's key codes are evdev's plus 8: below, no evdev key.
constexpr unsigned kXkbOffset = 8;

}  // namespace

LayoutKeySynthesis::LayoutKeySynthesis(linuxdesktop::KeyLayout layout)
    : layout_(std::move(layout)), keys_([this](unsigned key, bool down) { send(key, down); }) {}

Keystroke LayoutKeySynthesis::pasteKeystroke() {
  Keystroke paste = linuxdesktop::controlPasteKeystroke(layout_);
  auto front = front_ ? front_() : std::nullopt;
  if (!front) return paste;
  const bool terminal = (front->id && linuxdesktop::isTerminalEmulator(*front->id, {})) ||
                        (front->pid > 0 && atspi::focusIsOnTerminal(front->pid).value_or(false));
  if (!terminal) return paste;
  Keystroke terminalPaste = linuxdesktop::kTerminalPaste;
  terminalPaste.keyCode = paste.keyCode;
  return terminalPaste;
}

std::uint64_t LayoutKeySynthesis::combinedSessionFlags() {
  return layout_.flagsOfKeysDown(keys_.held());
}

KeyEventSource LayoutKeySynthesis::createSource() {
  return std::make_shared<LayoutSource>();
}

KeyEvent LayoutKeySynthesis::createKeyboardEvent(const KeyEventSource&, std::uint16_t keyCode,
                                                 bool keyDown) {
  auto key = layout_.xKeyCodeOf(keyCode);
  if (!key || *key < kXkbOffset || !canType()) return nullptr;
  return std::make_shared<LayoutKeyEvent>(keyCode, *key, keyDown);
}

void LayoutKeySynthesis::setType(const KeyEvent& event, std::uint32_t type) {
  if (event) asLayoutEvent(event)->type = type;
}

void LayoutKeySynthesis::setFlags(const KeyEvent& event, std::uint64_t flags) {
  if (event) asLayoutEvent(event)->flags = flags;
}

void LayoutKeySynthesis::post(const KeyEvent& event) {
  if (!event) return;
  const LayoutKeyEvent& key = *asLayoutEvent(event);
  keys_.play(key.type, key.keyCode, key.xkbKey, key.flags, layout_);
  played();
}

}  // namespace corvane::helper::wayland
