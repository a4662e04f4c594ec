#pragma once

#include "helper/paste/key_synthesis.h"

namespace corvane::helper::headless {

// A machine without a desktop: no keyboard is held, and no key event can be created. The
// paste keystrokes are the key catalogue's.
class HeadlessKeySynthesis final : public KeySynthesis {
 public:
  std::uint64_t combinedSessionFlags() override { return 0; }
  KeyEventSource createSource() override { return nullptr; }
  KeyEvent createKeyboardEvent(const KeyEventSource&, std::uint16_t, bool) override {
    return nullptr;
  }
  void setType(const KeyEvent&, std::uint32_t) override {}
  void setFlags(const KeyEvent&, std::uint64_t) override {}
  void post(const KeyEvent&) override {}
  Keystroke pasteKeystroke() override { return keystroke::commandV; }
  Keystroke remotePasteKeystroke() override { return keystroke::controlV; }
};

}  // namespace corvane::helper::headless
