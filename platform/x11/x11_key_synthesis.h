#pragma once

#include <memory>

#include "helper/paste/key_synthesis.h"
#include "platform/linux/held_keys.h"
#include "platform/linux/posted_keys.h"
#include "platform/x11/x11_display.h"

namespace corvane::helper::x11 {

// Keystrokes posted through XTEST on the main context's connection, on the keys that do the
// job in the keymap in use (see `HeldKeys`). Every key pressed here is released again, at the
// latest when this object goes.
class X11KeySynthesis final : public KeySynthesis {
 public:
  X11KeySynthesis(std::shared_ptr<MainDisplay> main,
                  std::shared_ptr<linuxdesktop::PostedKeys> posted);
  ~X11KeySynthesis() override;
  X11KeySynthesis(const X11KeySynthesis&) = delete;
  X11KeySynthesis& operator=(const X11KeySynthesis&) = delete;

  Keystroke pasteKeystroke() override;
  Keystroke remotePasteKeystroke() override;
  std::uint64_t heldModifiers() override;
  bool canType(std::uint16_t keyCode) override;
  bool play(std::span<const KeyStep> keys) override;

  // The keys this object holds down now.
  const linuxdesktop::XKeySet& held() const { return keys_.held(); }

 private:
  void fake(unsigned xKeyCode, bool press);

  std::shared_ptr<MainDisplay> main_;
  std::shared_ptr<linuxdesktop::PostedKeys> posted_;
  linuxdesktop::HeldKeys keys_;
};

}  // namespace corvane::helper::x11
