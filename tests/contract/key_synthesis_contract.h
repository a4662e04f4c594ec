#pragma once

#include <gtest/gtest.h>

#include <string>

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

// The service types the key with these flags, and the release of the modifier key.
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
  EXPECT_EQ(this->keys().heldModifiers() & helper::keyflag::modifiers, 0u);
}

// No key has this code anywhere.
inline constexpr std::uint16_t kNoSuchKey = 0x200;

// A keystroke is typed whole or not at all: a Shift ahead of a key that cannot be typed is not
// left pressed.
TYPED_TEST_P(KeySynthesisContract, AKeystrokeWithAKeyThatCannotBeTypedTypesNothing) {
  namespace keyflag = helper::keyflag;
  EXPECT_FALSE(this->keys().canType(kNoSuchKey));
  const helper::KeyStep steps[] = {{56, true, keyflag::shift | 0x02}, {kNoSuchKey, true, 0}};
  EXPECT_FALSE(this->keys().play(steps));
  EXPECT_EQ(this->keys().heldModifiers() & keyflag::modifiers, 0u);
}

REGISTER_TYPED_TEST_SUITE_P(KeySynthesisContract, BothPasteKeystrokesAreAKeyWithAModifierKey,
                            NoModifierIsHeldInAFreshSession,
                            AKeystrokeWithAKeyThatCannotBeTypedTypesNothing);

// What the keys do to an application of a real session. `Session` holds the backend and a
// focused text entry:
//   helper::KeySynthesis& port();
//   std::size_t keysHeld();                       keys the backend holds down now
//   bool startEntry();                            a focused entry, the keys' target
//   bool entryShows(const std::string& text);     waits until the entry's text is `text`
//   std::string said();                           what the entry said, for failures
//   std::shared_ptr<CountingProvider> offer(const std::string& text);
//                                                 `text` offered lazily on the clipboard, as
//                                                 the service offers it; null when refused
//   static constexpr bool kDesktopReadsOffers;    the desktop reads a lazy offer itself too
template <class Session>
class KeySynthesisSessionContract : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session_.startEntry()) << session_.said(); }

  helper::KeySynthesis& keys() { return session_.port(); }
  void type(std::uint16_t keyCode, std::uint64_t flags) {
    ASSERT_TRUE(keys().play(helper::keysteps::typed({keyCode, flags, 0})));
  }
  // The paste keystroke as the service types it.
  void paste() {
    const helper::Keystroke paste = keys().pasteKeystroke();
    ASSERT_TRUE(keys().play(helper::keysteps::typed(paste)));
    const helper::KeyStep release = helper::keysteps::modifierReleased(paste);
    ASSERT_TRUE(keys().play({&release, 1}));
  }
  std::uint64_t heldModifiers() { return keys().heldModifiers() & helper::keyflag::modifiers; }

  Session session_;
};

TYPED_TEST_SUITE_P(KeySynthesisSessionContract);

// Letters by their product key codes, the modifiers by the flags; nothing stays held.
TYPED_TEST_P(KeySynthesisSessionContract, TypedKeysReachTheFocusedApplication) {
  namespace keyflag = helper::keyflag;
  struct Case {
    std::uint16_t keyCode;
    std::uint64_t flags;
    const char* text;  // the entry's text after the key
  };
  const Case cases[] = {
      {0, 0, "a"},                                          // a
      {11, keyflag::shift, "aB"},                           // b with Shift
      {8, keyflag::shift | 0x04 /* right Shift */, "aBC"},  // c with the right Shift
      {helper::keycode::v, 0, "aBCv"},
  };
  for (const Case& c : cases) {
    this->type(c.keyCode, c.flags);
    EXPECT_TRUE(this->session_.entryShows(c.text)) << this->session_.said();
    EXPECT_EQ(this->session_.keysHeld(), 0u) << c.text;
    EXPECT_EQ(this->heldModifiers(), 0u) << c.text;
  }
}

// The paste as the service makes it: the lazy offer on the clipboard, then the keystroke that
// pastes; the application's read is the one paste the provider sees.
TYPED_TEST_P(KeySynthesisSessionContract, ThePasteKeystrokePastesTheLazyOffer) {
  auto provider = this->session_.offer("collé ici ✓");
  ASSERT_TRUE(provider);
  this->paste();
  EXPECT_TRUE(this->session_.entryShows("collé ici ✓")) << this->session_.said();
  EXPECT_EQ(provider->pastes, 1);
  if (TypeParam::kDesktopReadsOffers) {
    EXPECT_GE(provider->otherReads, 1) << "the desktop's read";
  }
  EXPECT_EQ(this->session_.keysHeld(), 0u);
}

// The remote keystroke holds its modifier from its first step to its last, and pastes.
TYPED_TEST_P(KeySynthesisSessionContract, TheRemoteKeystrokeHoldsItsModifierAroundTheKey) {
  auto provider = this->session_.offer("à distance");
  ASSERT_TRUE(provider);
  const helper::Keystroke remote = this->keys().remotePasteKeystroke();
  const auto steps = helper::keysteps::heldAround(remote);
  ASSERT_TRUE(this->keys().play({steps.data(), 1}));
  EXPECT_EQ(this->heldModifiers(), remote.flags & helper::keyflag::modifiers);
  ASSERT_TRUE(this->keys().play({steps.data() + 1, 2}));
  EXPECT_EQ(this->heldModifiers(), remote.flags & helper::keyflag::modifiers);
  ASSERT_TRUE(this->keys().play({steps.data() + 3, 1}));
  EXPECT_EQ(this->heldModifiers(), 0u);
  EXPECT_EQ(this->session_.keysHeld(), 0u);
  EXPECT_TRUE(this->session_.entryShows("à distance")) << this->session_.said();
  EXPECT_EQ(provider->pastes, 1);
}

REGISTER_TYPED_TEST_SUITE_P(KeySynthesisSessionContract, TypedKeysReachTheFocusedApplication,
                            ThePasteKeystrokePastesTheLazyOffer,
                            TheRemoteKeystrokeHoldsItsModifierAroundTheKey);

}  // namespace corvane::contract
