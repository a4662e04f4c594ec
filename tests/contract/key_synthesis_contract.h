#pragma once

#include <gtest/gtest.h>

#include "helper/keyboard/keys.h"
#include "helper/paste/key_synthesis.h"

namespace corvane::contract {

// What the paste service relies on from key synthesis, whatever the desktop. `Backend` holds
// one and hands it out through `port()`.
template <class Backend>
class KeySynthesisContract : public ::testing::Test {
 protected:
  helper::KeySynthesis& keys() { return backend_.port(); }

 private:
  Backend backend_;
};

TYPED_TEST_SUITE_P(KeySynthesisContract);

// The service posts the key with these flags, and a flags-changed event of the modifier key.
TYPED_TEST_P(KeySynthesisContract, BothPasteKeystrokesAreAKeyWithAModifierKey) {
  for (helper::Keystroke paste :
       {this->keys().pasteKeystroke(), this->keys().remotePasteKeystroke()}) {
    EXPECT_NE(paste.flags & helper::keyflag::modifiers, 0u);
    EXPECT_TRUE(helper::modifierDownBit(paste.modifierKeyCode).has_value());
    EXPECT_FALSE(helper::modifierDownBit(paste.keyCode).has_value());
  }
}

// The modifier wait ends at once in a session where nothing is held.
TYPED_TEST_P(KeySynthesisContract, NoModifierIsHeldInAFreshSession) {
  EXPECT_EQ(this->keys().combinedSessionFlags() & helper::keyflag::modifiers, 0u);
}

REGISTER_TYPED_TEST_SUITE_P(KeySynthesisContract, BothPasteKeystrokesAreAKeyWithAModifierKey,
                            NoModifierIsHeldInAFreshSession);

}  // namespace corvane::contract
