#pragma once

#include <functional>
#include <optional>

#include "helper/paste/key_synthesis.h"
#include "helper/system/running_app.h"
#include "platform/linux/held_keys.h"
#include "platform/linux/key_layout.h"

namespace corvane::helper::wayland {

// Keystrokes played key by key on one keyboard of a Wayland session through a keymap's layout,
// as on X11: keys by position, modifiers by what they do, the paste key the one that types v.
// Terminal emulators (by application id, or by the role of their focus on the accessibility
// bus) paste with Control+Shift+V. The desktop tells no client the other keyboards'
// modifiers: the session's flags are those of the keys held here. A backend sends each key.
class LayoutKeySynthesis : public KeySynthesis {
 public:
  explicit LayoutKeySynthesis(linuxdesktop::KeyLayout layout);
  LayoutKeySynthesis(const LayoutKeySynthesis&) = delete;
  LayoutKeySynthesis& operator=(const LayoutKeySynthesis&) = delete;

  Keystroke pasteKeystroke() override;
  bool mayBePasteKey(std::int64_t keyCode) override { return layout_.mayBePasteKey(keyCode); }
  Keystroke remotePasteKeystroke() override { return keystroke::controlV; }
  std::uint64_t heldModifiers() override;
  bool canType(std::uint16_t keyCode) override;
  bool play(std::span<const KeyStep> keys) override;

  // The front application, asked for each paste keystroke. Without it, Control+V.
  using Front = std::function<std::optional<RunningApp>()>;
  void followFront(Front front) { front_ = std::move(front); }

  // The keys held down now, by XKB key code.
  const linuxdesktop::XKeySet& held() const { return keys_.held(); }

 protected:
  // Presses or releases the key at XKB key code `key` (evdev's code plus 8).
  virtual void send(unsigned key, bool down) = 0;
  // False while no key can be typed.
  virtual bool keyboardReady() const { return true; }
  // After the keys of one batch were sent.
  virtual void played() {}
  // A backend's destructor lets go of what it holds while it can still send.
  void releaseAll() { keys_.releaseAll(); }
  const linuxdesktop::KeyLayout& layout() const { return layout_; }

 private:
  // The XKB key code to send for `keyCode`; nothing when no key of the layout has it.
  std::optional<unsigned> keyOf(std::uint16_t keyCode) const;

  const linuxdesktop::KeyLayout layout_;
  linuxdesktop::HeldKeys keys_;
  Front front_;
};

}  // namespace corvane::helper::wayland
