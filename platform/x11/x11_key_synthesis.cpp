#include "platform/x11/x11_key_synthesis.h"

#include <X11/extensions/XTest.h>

#include "platform/x11/x11_key_state.h"
#include "platform/x11/x11_paste_keystroke.h"

namespace corvane::helper::x11 {
namespace {

struct X11Source final : public KeyEventSourceObject {};

// An event keeps the keymap it was made in, so that its key and the modifier keys its flags
// press are those of one keymap.
struct X11KeyEvent final : public KeyEventObject {
  X11KeyEvent(std::uint16_t code, unsigned x, bool down,
              std::shared_ptr<const linuxdesktop::KeyLayout> keys)
      : keyCode(code),
        xKeyCode(x),
        type(down ? keyeventtype::keyDown : keyeventtype::keyUp),
        layout(std::move(keys)) {}
  std::uint16_t keyCode;
  unsigned xKeyCode;
  std::uint32_t type;
  std::uint64_t flags = 0;
  std::shared_ptr<const linuxdesktop::KeyLayout> layout;
};

X11KeyEvent* asX11(const KeyEvent& event) {
  return static_cast<X11KeyEvent*>(event.get());
}

}  // namespace

X11KeySynthesis::X11KeySynthesis(std::shared_ptr<MainDisplay> main,
                                 std::shared_ptr<linuxdesktop::PostedKeys> posted)
    : main_(std::move(main)),
      posted_(std::move(posted)),
      keys_([this](unsigned xKeyCode, bool press) { fake(xKeyCode, press); }) {}

X11KeySynthesis::~X11KeySynthesis() {
  keys_.releaseAll();
  if (X11Display* display = main_->get()) XFlush(display->get());
}

Keystroke X11KeySynthesis::pasteKeystroke() {
  return focusedPasteKeystroke(*main_);
}

Keystroke X11KeySynthesis::remotePasteKeystroke() {
  return keystroke::controlV;
}

std::uint64_t X11KeySynthesis::combinedSessionFlags() {
  X11Display* display = main_->get();
  return display ? sessionFlags(display->get(), readKeyLayout(display->get())) : 0;
}

KeyEventSource X11KeySynthesis::createSource() {
  return std::make_shared<X11Source>();
}

KeyEvent X11KeySynthesis::createKeyboardEvent(const KeyEventSource&, std::uint16_t keyCode,
                                              bool keyDown) {
  X11Display* display = main_->get();
  if (!display) return nullptr;
  auto layout = std::make_shared<const linuxdesktop::KeyLayout>(readKeyLayout(display->get()));
  auto xKeyCode = layout->xKeyCodeOf(keyCode);
  if (!xKeyCode) return nullptr;
  return std::make_shared<X11KeyEvent>(keyCode, *xKeyCode, keyDown, std::move(layout));
}

void X11KeySynthesis::setType(const KeyEvent& event, std::uint32_t type) {
  if (event) asX11(event)->type = type;
}

void X11KeySynthesis::setFlags(const KeyEvent& event, std::uint64_t flags) {
  if (event) asX11(event)->flags = flags;
}

void X11KeySynthesis::post(const KeyEvent& event) {
  if (!event) return;
  const X11KeyEvent& key = *asX11(event);
  keys_.play(key.type, key.keyCode, key.xKeyCode, key.flags, *key.layout);
  if (X11Display* display = main_->get()) XFlush(display->get());
}

void X11KeySynthesis::fake(unsigned xKeyCode, bool press) {
  X11Display* display = main_->get();
  if (!display) return;
  posted_->add(xKeyCode, press);
  XTestFakeKeyEvent(display->get(), xKeyCode, press ? True : False, CurrentTime);
}

}  // namespace corvane::helper::x11
