// The X11 key table, and the list that tells this process's own XTEST keys. No display needed.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>

#include "helper/keyboard/keys.h"
#include "platform/linux/x11_keymap.h"
#include "platform/linux/x11_posted_keys.h"

namespace corvane::helper::linuxdesktop {
namespace {

// Keys by position: the X key code of a PC keyboard's key, and the product's code of the key
// at the same place.
TEST(X11Keymap, KeysMapByPosition) {
  struct Case {
    unsigned x;
    std::uint16_t product;
  };
  for (Case c : {Case{38, 0} /* A */,
                 Case{55, 9} /* V */,
                 Case{56, 11} /* B */,
                 Case{52, 6} /* Z */,
                 Case{10, 18} /* 1 */,
                 Case{19, 29} /* 0 */,
                 Case{65, 49} /* space */,
                 Case{36, 36} /* Return */,
                 Case{9, 53} /* Escape */,
                 Case{94, 10} /* ISO key */,
                 Case{67, 122} /* F1 */,
                 Case{111, 126} /* Up */,
                 Case{133, 55} /* left Super: Command */,
                 Case{134, 54} /* right Super */,
                 Case{64, 58} /* left Alt: Option */,
                 Case{108, 61} /* right Alt */,
                 Case{37, 59},
                 Case{105, 62},
                 Case{50, 56},
                 Case{62, 60},
                 Case{66, 57}}) {
    EXPECT_EQ(productKeyCode(c.x), c.product) << "X key " << c.x;
    EXPECT_EQ(xKeyCodeOf(c.product), c.x) << "key " << c.product;
  }
}

// Each key has one code each way, so the tap and key synthesis agree on every key.
TEST(X11Keymap, TheTableIsOneToOne) {
  int mapped = 0;
  for (unsigned x = 0; x < 256; ++x) {
    auto product = productKeyCode(x);
    if (!product) continue;
    ++mapped;
    EXPECT_EQ(xKeyCodeOf(*product), x) << "X key " << x;
  }
  EXPECT_GT(mapped, 100);
}

TEST(X11Keymap, KeysOutsideEitherVocabularyHaveNoCode) {
  for (unsigned x : {0u, 8u, 78u /* Scroll Lock */, 107u /* Print */, 127u /* Pause */, 256u})
    EXPECT_FALSE(productKeyCode(x)) << x;
  for (std::int64_t keyCode : {-1L, 63L /* fn */, 200L, 70000L}) EXPECT_FALSE(xKeyCodeOf(keyCode));
}

// Modifier keys down give the flags the engine reads: the device bit of each key (the
// engine's modifier table) and its device-independent flag. Caps Lock held is not a flag.
TEST(X11Keymap, FlagsOfModifierKeysDown) {
  for (std::uint16_t keyCode : {54, 55, 56, 58, 59, 60, 61, 62}) {
    XKeySet down;
    down.set(*xKeyCodeOf(keyCode));
    std::uint64_t flags = flagsOfKeysDown(down);
    EXPECT_TRUE(modifierIsDown(keyCode, flags)) << keyCode;
    EXPECT_EQ(std::popcount(flags & keyflag::modifiers), 1) << keyCode;
  }
  XKeySet down;
  down.set(133).set(108).set(38).set(66);
  EXPECT_EQ(flagsOfKeysDown(down), keyflag::command | 0x08 | keyflag::option | 0x40);
}

// A usual modifier mapping: Shift, Lock, Control, Mod1 (Alt), Mod2 (Num Lock), Mod4 (Super).
TEST(X11Keymap, ModifierStateMeansWhatItsKeysAre) {
  std::array<XKeySet, 8> keys{};
  keys[0].set(50).set(62);
  keys[1].set(66);
  keys[2].set(37).set(105);
  keys[3].set(64).set(108);
  keys[4].set(77);
  keys[6].set(133).set(134);
  ModifierMeaning meaning = meaningOfModifiers(keys);
  struct Case {
    unsigned state;
    std::uint64_t flags;
  };
  for (Case c : {Case{1u << 0, keyflag::shift}, Case{1u << 2, keyflag::control},
                 Case{1u << 3, keyflag::option}, Case{1u << 6, keyflag::command},
                 Case{(1u << 1) | (1u << 4), 0x10000} /* Caps and Num Lock on */,
                 Case{(1u << 2) | (1u << 6), keyflag::control | keyflag::command}})
    EXPECT_EQ(flagsOfModifierState(c.state, meaning), c.flags) << c.state;
}

TEST(X11PostedKeys, EachPostIsTakenOnceByKeyAndDirection) {
  PostedKeys posted;
  auto start = PostedKeys::Clock::now();
  posted.add(37, true, start);
  posted.add(55, true, start);
  posted.add(55, false, start);
  EXPECT_TRUE(posted.take(55, false, start));
  EXPECT_FALSE(posted.take(55, false, start)) << "taken twice";
  EXPECT_FALSE(posted.take(38, true, start)) << "a key never posted";
  EXPECT_TRUE(posted.take(55, true, start));
  EXPECT_TRUE(posted.take(37, true, start));
}

TEST(X11PostedKeys, APostNeverSeenIsForgotten) {
  PostedKeys posted;
  auto start = PostedKeys::Clock::now();
  posted.add(55, true, start);
  EXPECT_FALSE(posted.take(55, true, start + PostedKeys::expiry + std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace corvane::helper::linuxdesktop
