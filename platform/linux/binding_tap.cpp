#include "platform/linux/binding_tap.h"

#include <iterator>

#include "helper/system/keyboard_codes.h"

namespace corvane::helper::linuxdesktop {
namespace {

// F13 to F20, keys no application uses, often chosen for a shortcut.
constexpr std::int64_t kSpareFunctionKeys[] = {105, 107, 113, 106, 64, 79, 80, 90};

// The keys a new shortcut is usually made of, in `layout`.
std::set<std::int64_t> recordableKeys(const KeyLayout& layout) {
  std::set<std::int64_t> keys(std::begin(kSpareFunctionKeys), std::end(kSpareFunctionKeys));
  for (unsigned key = 8; key < 256; ++key) {
    auto code = layout.productKeyCode(key);
    if (code && layout.isModifier(key) && *code != keycode::capsLock) keys.insert(*code);
  }
  return keys;
}

}  // namespace

BindingEventTap::BindingEventTap(KeyLayout layout, std::shared_ptr<PostedKeys> posted)
    : layout_(std::move(layout)), posted_(std::move(posted)) {}

// Bound without repeat: no event is a repeated key down.
void BindingEventTap::deliver(unsigned key, bool press, XKeySet& down, const KeyHandler& handler,
                              const Enabled& enabled) {
  down.set(key, press);
  keysDown(down);
  const bool own = posted_ && posted_->take(key, press);
  auto code = layout_.productKeyCode(key);
  if (!code || !enabled()) return;
  KeyEventKind kind = press ? KeyEventKind::keyDown : KeyEventKind::keyUp;
  if (layout_.isModifier(key)) kind = KeyEventKind::modifierChanged;
  handler(TapKeyEvent{kind, *code, layout_.flagsOfKeysDown(down), false, own});
}

// The desktop tells no client the state of other keys: what the bindings told is all.
bool BindingEventTap::keyState(KeyStateSource, std::uint16_t keyCode) {
  std::lock_guard guard(mutex_);
  return (down_ & layout_.xKeyCodesOf(keyCode)).any();
}

std::uint64_t BindingEventTap::flagsState(KeyStateSource) {
  std::lock_guard guard(mutex_);
  return layout_.flagsOfKeysDown(down_);
}

bool BindingEventTap::secureInputEnabled() {
  return sessionLock_.locked();
}

void BindingEventTap::setSwallowedKeys(const std::set<std::int64_t>& keyCodes) {
  {
    std::lock_guard guard(mutex_);
    swallowed_ = keyCodes;
  }
  requestRegistration();
}

void BindingEventTap::setShortcutKeys(const std::set<std::int64_t>& keyCodes) {
  {
    std::lock_guard guard(mutex_);
    shortcuts_ = keyCodes;
  }
  requestRegistration();
}

void BindingEventTap::setRecording(bool recording) {
  {
    std::lock_guard guard(mutex_);
    recording_ = recording;
  }
  requestRegistration();
}

Keystroke BindingEventTap::pasteKeystroke() {
  return controlPasteKeystroke(layout_);
}

std::set<std::int64_t> BindingEventTap::keysToBind() {
  std::lock_guard guard(mutex_);
  std::set<std::int64_t> keys = shortcuts_;
  keys.insert(swallowed_.begin(), swallowed_.end());
  if (recording_) keys.merge(recordableKeys(layout_));
  return keys;
}

// Kept for good: the service tells each key once, whenever it asks.
void BindingEventTap::bindingRefused(std::int64_t keyCode) {
  std::lock_guard guard(mutex_);
  refused_.insert(keyCode);
}

std::set<std::int64_t> BindingEventTap::refusedSwallowedKeys() {
  std::lock_guard guard(mutex_);
  return refused_;
}

void BindingEventTap::keysBound(const std::set<std::int64_t>& keyCodes) {
  std::lock_guard guard(mutex_);
  bound_ = keyCodes;
}

std::set<std::int64_t> BindingEventTap::boundKeys() {
  std::lock_guard guard(mutex_);
  return bound_;
}

void BindingEventTap::keysDown(const XKeySet& down) {
  std::lock_guard guard(mutex_);
  down_ = down;
}

}  // namespace corvane::helper::linuxdesktop
