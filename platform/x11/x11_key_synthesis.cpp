#include "platform/x11/x11_key_synthesis.h"

#include <X11/extensions/XTest.h>

#include "platform/x11/x11_key_state.h"
#include "platform/x11/x11_paste_keystroke.h"

namespace corvane::helper::x11 {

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

std::uint64_t X11KeySynthesis::heldModifiers() {
  X11Display* display = main_->get();
  return display ? sessionFlags(display->get(), readKeyLayout(display->get())) : 0;
}

bool X11KeySynthesis::canType(std::uint16_t keyCode) {
  X11Display* display = main_->get();
  return display && readKeyLayout(display->get()).xKeyCodeOf(keyCode).has_value();
}

// One keymap for the whole batch, so that its keys and the modifier keys their flags press are
// those of one keymap.
bool X11KeySynthesis::play(std::span<const KeyStep> keys) {
  X11Display* display = main_->get();
  if (!display) return false;
  const linuxdesktop::KeyLayout layout = readKeyLayout(display->get());
  if (!keys_.play(keys, layout, [&layout](std::uint16_t code) { return layout.xKeyCodeOf(code); }))
    return false;
  XFlush(display->get());
  return true;
}

void X11KeySynthesis::fake(unsigned xKeyCode, bool press) {
  X11Display* display = main_->get();
  if (!display) return;
  posted_->add(xKeyCode, press);
  XTestFakeKeyEvent(display->get(), xKeyCode, press ? True : False, CurrentTime);
}

}  // namespace corvane::helper::x11
