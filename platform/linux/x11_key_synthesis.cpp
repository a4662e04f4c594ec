#include "platform/linux/x11_key_synthesis.h"

#include <X11/extensions/XTest.h>

#include "platform/linux/x11_key_state.h"
#include "platform/linux/x11_paste_keystroke.h"

namespace corvane::helper::linuxdesktop {
namespace {

struct X11Source final : public KeyEventSourceObject {};

// An event keeps the keymap it was made in, so that its key and the modifier keys its flags
// press are those of one keymap.
struct X11KeyEvent final : public KeyEventObject {
  X11KeyEvent(std::uint16_t code, unsigned x, bool down, std::shared_ptr<const KeyLayout> keys)
      : keyCode(code),
        xKeyCode(x),
        type(down ? keyeventtype::keyDown : keyeventtype::keyUp),
        layout(std::move(keys)) {}
  std::uint16_t keyCode;
  unsigned xKeyCode;
  std::uint32_t type;
  std::uint64_t flags = 0;
  std::shared_ptr<const KeyLayout> layout;
};

X11KeyEvent* asX11(const KeyEvent& event) {
  return static_cast<X11KeyEvent*>(event.get());
}

// The key pressed for each modifier flag of a key event: the right-hand one when the flags
// carry its device bit, else the left-hand one.
struct FlagKeys {
  std::uint64_t flag;
  std::uint16_t left;
  std::uint16_t right;
  std::uint64_t rightDeviceBit;
};
constexpr FlagKeys kFlagKeys[] = {
    {keyflag::control, 59, 62, 0x2000},
    {keyflag::shift, 56, 60, 0x04},
    {keyflag::option, 58, 61, 0x40},
    {keyflag::command, 55, 54, 0x10},
};

}  // namespace

X11KeySynthesis::X11KeySynthesis(std::shared_ptr<MainDisplay> main,
                                 std::shared_ptr<PostedKeys> posted)
    : main_(std::move(main)), posted_(std::move(posted)) {}

X11KeySynthesis::~X11KeySynthesis() {
  for (unsigned x = 0; x < 256; ++x)
    if (held_.test(x)) release(x);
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
  auto layout = std::make_shared<const KeyLayout>(readKeyLayout(display->get()));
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
  if (key.type == keyeventtype::flagsChanged) {
    // A modifier key goes down when the flags carry its own bit.
    auto flags = modifierFlagsOf(key.keyCode);
    if (flags && (key.flags & flags->device)) {
      press(key.xKeyCode);
    } else if (flags) {
      release(key.xKeyCode);
      releaseImplicitModifiers();
    }
  } else if (key.type == keyeventtype::keyDown) {
    pressModifiersOf(key.flags, *key.layout);
    press(key.xKeyCode);
  } else if (key.type == keyeventtype::keyUp) {
    release(key.xKeyCode);
    releaseImplicitModifiers();
  }
  if (X11Display* display = main_->get()) XFlush(display->get());
}

// The keys that make each modifier in this keymap: the user's Control may sit on Caps Lock.
void X11KeySynthesis::pressModifiersOf(std::uint64_t flags, const KeyLayout& layout) {
  for (const FlagKeys& keys : kFlagKeys) {
    if (!(flags & keys.flag)) continue;
    auto left = layout.xKeyCodeOf(keys.left);
    auto rightKey = layout.xKeyCodeOf(keys.right);
    if ((left && held_.test(*left)) || (rightKey && held_.test(*rightKey)))
      continue;  // already down for this flag
    bool right = (flags & keys.rightDeviceBit) != 0;
    auto x = right && rightKey ? rightKey : left ? left : rightKey;
    if (!x) continue;  // no key makes this modifier here
    press(*x);
    implicit_.set(*x);
  }
}

void X11KeySynthesis::releaseImplicitModifiers() {
  for (unsigned x = 0; x < 256; ++x)
    if (implicit_.test(x)) release(x);
  implicit_.reset();
}

void X11KeySynthesis::press(unsigned xKeyCode) {
  if (held_.test(xKeyCode)) return;
  held_.set(xKeyCode);
  fake(xKeyCode, true);
}

// Only keys pressed here are released: a release of another key would be a lie to the server.
void X11KeySynthesis::release(unsigned xKeyCode) {
  if (!held_.test(xKeyCode)) return;
  held_.reset(xKeyCode);
  implicit_.reset(xKeyCode);
  fake(xKeyCode, false);
}

void X11KeySynthesis::fake(unsigned xKeyCode, bool press) {
  X11Display* display = main_->get();
  if (!display) return;
  posted_->add(xKeyCode, press);
  XTestFakeKeyEvent(display->get(), xKeyCode, press ? True : False, CurrentTime);
}

}  // namespace corvane::helper::linuxdesktop
