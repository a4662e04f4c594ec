#include "platform/gnome/mutter_key_synthesis.h"

#include "platform/atspi/atspi_terminal.h"
#include "platform/linux/terminals.h"

namespace corvane::helper::gnome {
namespace {

struct MutterSource final : public KeyEventSourceObject {};

struct MutterKeyEvent final : public KeyEventObject {
  MutterKeyEvent(std::uint16_t code, unsigned xkb, bool down)
      : keyCode(code), xkbKey(xkb), type(down ? keyeventtype::keyDown : keyeventtype::keyUp) {}
  std::uint16_t keyCode;
  unsigned xkbKey;
  std::uint32_t type;
  std::uint64_t flags = 0;
};

MutterKeyEvent* asMutter(const KeyEvent& event) {
  return static_cast<MutterKeyEvent*>(event.get());
}

// XKB's key codes are evdev's plus 8.
constexpr unsigned kXkbOffset = 8;

}  // namespace

MutterKeySynthesis::MutterKeySynthesis(std::shared_ptr<MutterRemoteDesktop> session,
                                       wayland::XkbKeymap keymap)
    : session_(std::move(session)),
      keymap_(std::move(keymap)),
      layout_(keymap_.facts()),
      keys_([this](unsigned key, bool down) { send(key, down); }) {}

MutterKeySynthesis::~MutterKeySynthesis() {
  keys_.releaseAll();
}

// An application is a terminal by its id, or by the role of its focus on the accessibility bus.
Keystroke MutterKeySynthesis::pasteKeystroke() {
  Keystroke paste = linuxdesktop::controlPasteKeystroke(layout_);
  auto front = front_ ? front_() : std::nullopt;
  if (!front) return paste;
  const bool terminal =
      (front->id && linuxdesktop::isTerminalEmulator(*front->id, {})) ||
      (front->pid > 0 && linuxdesktop::focusIsOnTerminal(front->pid).value_or(false));
  if (!terminal) return paste;
  Keystroke terminalPaste = linuxdesktop::kTerminalPaste;
  terminalPaste.keyCode = paste.keyCode;
  return terminalPaste;
}

std::uint64_t MutterKeySynthesis::combinedSessionFlags() {
  return layout_.flagsOfKeysDown(keys_.held());
}

KeyEventSource MutterKeySynthesis::createSource() {
  return std::make_shared<MutterSource>();
}

KeyEvent MutterKeySynthesis::createKeyboardEvent(const KeyEventSource&, std::uint16_t keyCode,
                                                 bool keyDown) {
  auto key = layout_.xKeyCodeOf(keyCode);
  if (!key || *key < kXkbOffset) return nullptr;
  return std::make_shared<MutterKeyEvent>(keyCode, *key, keyDown);
}

void MutterKeySynthesis::setType(const KeyEvent& event, std::uint32_t type) {
  if (event) asMutter(event)->type = type;
}

void MutterKeySynthesis::setFlags(const KeyEvent& event, std::uint64_t flags) {
  if (event) asMutter(event)->flags = flags;
}

void MutterKeySynthesis::post(const KeyEvent& event) {
  if (!event) return;
  const MutterKeyEvent& key = *asMutter(event);
  keys_.play(key.type, key.keyCode, key.xkbKey, key.flags, layout_);
}

void MutterKeySynthesis::send(unsigned key, bool down) {
  session_->notifyKeycode(key - kXkbOffset, down);
}

}  // namespace corvane::helper::gnome
