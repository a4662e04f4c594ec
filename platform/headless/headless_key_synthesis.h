#pragma once

#include "helper/paste/key_synthesis.h"

namespace corvane::helper::headless {

// A machine without a desktop: no keyboard is held, and no key can be typed. The paste
// keystrokes are the key catalogue's.
class HeadlessKeySynthesis final : public KeySynthesis {
 public:
  std::uint64_t heldModifiers() override { return 0; }
  bool canType(std::uint16_t) override { return false; }
  bool play(std::span<const KeyStep>) override { return false; }
  Keystroke pasteKeystroke() override { return keystroke::commandV; }
  Keystroke remotePasteKeystroke() override { return keystroke::controlV; }
};

}  // namespace corvane::helper::headless
