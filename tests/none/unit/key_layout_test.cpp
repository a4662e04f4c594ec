// The X11 key table, and the list that tells this process's own XTEST keys. No display needed.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <array>
#include <bit>
#include <chrono>
#include <initializer_list>
#include <string>

#include "helper/keyboard/keys.h"
#include "platform/linux/key_layout.h"
#include "platform/linux/posted_keys.h"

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

// The key pressed for a code has that code, so the tap and key synthesis agree on every key;
// only F13 to F15 share their codes, with the PC keys at their place.
TEST(X11Keymap, EveryCodeNamesAKeyWithThatCode) {
  int mapped = 0;
  int shared = 0;
  for (unsigned x = 0; x < 256; ++x) {
    auto product = productKeyCode(x);
    if (!product) continue;
    ++mapped;
    auto back = xKeyCodeOf(*product);
    ASSERT_TRUE(back) << "X key " << x;
    EXPECT_EQ(productKeyCode(*back), product) << "X key " << x;
    if (*back != x) ++shared;
  }
  EXPECT_GT(mapped, 100);
  EXPECT_EQ(shared, 3);
}

// Print, Scroll Lock and Pause take the codes of F13, F14 and F15, and are the keys pressed
// for them.
TEST(X11Keymap, PrintScrollLockAndPauseAreF13ToF15) {
  struct Case {
    unsigned pcKey;
    unsigned functionKey;
    std::uint16_t product;
  };
  for (Case c : {Case{107, 191, 105}, Case{78, 192, 107}, Case{127, 193, 113}}) {
    EXPECT_EQ(productKeyCode(c.pcKey), c.product) << c.pcKey;
    EXPECT_EQ(productKeyCode(c.functionKey), c.product) << c.functionKey;
    EXPECT_EQ(xKeyCodeOf(c.product), c.pcKey) << c.product;
  }
}

TEST(X11Keymap, KeysOutsideEitherVocabularyHaveNoCode) {
  for (unsigned x : {0u, 8u, 256u}) EXPECT_FALSE(productKeyCode(x)) << x;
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

// A keymap as the server gives it: the usual PC keymap, changed by `changes` (X key, group,
// symbol), with its modifier mapping.
struct Keymap {
  KeymapFacts facts;

  Keymap() {
    const std::pair<unsigned, KeySymbol> usual[] = {
        {37, XK_Control_L}, {105, XK_Control_R},       {50, XK_Shift_L},  {62, XK_Shift_R},
        {64, XK_Alt_L},     {108, XK_Alt_R},           {133, XK_Super_L}, {134, XK_Super_R},
        {66, XK_Caps_Lock}, {92, XK_ISO_Level3_Shift}, {38, XK_a},        {55, XK_v},
        {56, XK_b},         {60, XK_period},           {77, XK_Num_Lock}};
    for (auto [x, symbol] : usual) facts.symbols[x][0] = symbol;
    modifier(0, {50, 62}).modifier(1, {66}).modifier(2, {37, 105}).modifier(3, {64});
    modifier(4, {77}).modifier(6, {133, 134}).modifier(7, {92});
  }
  Keymap& symbol(unsigned x, KeySymbol symbol, int group = 0) {
    facts.symbols[x][group] = symbol;
    return *this;
  }
  Keymap& modifier(int bit, std::initializer_list<unsigned> keys) {
    facts.keysOfModifier[bit].reset();
    for (unsigned x : keys) facts.keysOfModifier[bit].set(x);
    return *this;
  }
};

// What each keymap makes of the keys the user holds and of the paste key: modifiers by what
// they do, everything else by place.
TEST(X11KeyLayout, ModifiersFollowTheKeymapAndLettersTheirPlace) {
  struct Case {
    std::string name;
    Keymap keymap;
    int group;
    unsigned control;      // the key that makes left Control
    unsigned rightOption;  // the key that holds right Option
    unsigned pasteKey;     // the key that types v
    std::uint16_t pasteCode;
  };
  const Case cases[] = {
      {"us", Keymap(), 0, 37, 108, 55, 9},
      {"us ctrl:swapcaps",
       Keymap()
           .symbol(66, XK_Control_L)
           .symbol(37, XK_Caps_Lock)
           .modifier(1, {37})
           .modifier(2, {66, 105}),
       0, 66, 108, 55, 9},
      {"us ctrl:swap_lalt_lctl",
       Keymap()
           .symbol(64, XK_Control_L)
           .symbol(37, XK_Alt_L)
           .modifier(2, {64, 105})
           .modifier(3, {37}),
       0, 64, 108, 55, 9},
      {"de", Keymap().symbol(108, XK_ISO_Level3_Shift), 0, 37, 108, 55, 9},
      {"dvorak", Keymap().symbol(55, XK_k).symbol(60, XK_v), 0, 37, 108, 60, 47},
      {"us,ru second group", Keymap().symbol(55, XK_Cyrillic_em, 1).symbol(38, XK_Cyrillic_ef, 1),
       1, 37, 108, 55, 9},
      {"ru,us first group", Keymap().symbol(55, XK_Cyrillic_em).symbol(55, XK_v, 1), 0, 37, 108, 55,
       9},
  };
  for (const Case& c : cases) {
    KeyLayout layout(c.keymap.facts);
    EXPECT_EQ(layout.productKeyCode(c.control), 59) << c.name;
    EXPECT_EQ(layout.xKeyCodeOf(59), c.control) << c.name;
    EXPECT_TRUE(layout.isModifier(c.control)) << c.name;
    EXPECT_EQ(layout.productKeyCode(c.rightOption), 61) << c.name;
    XKeySet down;
    down.set(c.control);
    EXPECT_EQ(layout.flagsOfKeysDown(down), keyflag::control | 0x01) << c.name;
    down.reset().set(c.rightOption);
    EXPECT_EQ(layout.flagsOfKeysDown(down), keyflag::option | 0x40) << c.name;
    EXPECT_EQ(layout.pasteKey(c.group), c.pasteKey) << c.name;
    EXPECT_EQ(layout.productKeyCode(c.pasteKey), c.pasteCode) << c.name;
    EXPECT_TRUE(layout.mayBePasteKey(c.pasteCode)) << c.name;
    EXPECT_FALSE(layout.mayBePasteKey(0)) << c.name;    // A
    EXPECT_EQ(layout.productKeyCode(38), 0) << c.name;  // letters stay by place
  }
}

// The key that lost Control to another is whatever its symbol makes it: Caps Lock under
// swapcaps (a lock, no flag), Option under swap_lalt_lctl.
TEST(X11KeyLayout, AKeyThatLostItsModifierTakesItsNewRole) {
  KeyLayout swapcaps(Keymap()
                         .symbol(66, XK_Control_L)
                         .symbol(37, XK_Caps_Lock)
                         .modifier(1, {37})
                         .modifier(2, {66, 105})
                         .facts);
  EXPECT_EQ(swapcaps.productKeyCode(37), 57);
  XKeySet down;
  down.set(37);
  EXPECT_EQ(swapcaps.flagsOfKeysDown(down), 0u);
  KeyLayout swapped(Keymap()
                        .symbol(64, XK_Control_L)
                        .symbol(37, XK_Alt_L)
                        .modifier(2, {64, 105})
                        .modifier(3, {37})
                        .facts);
  EXPECT_EQ(swapped.productKeyCode(37), 58);
  EXPECT_EQ(swapped.xKeyCodeOf(58), 37u);
  // A Caps Lock key put in the Control bit, keeping its symbol, acts as Control.
  KeyLayout capsControl(Keymap().modifier(1, {}).modifier(2, {37, 66, 105}).facts);
  EXPECT_EQ(capsControl.productKeyCode(66), 59);
  EXPECT_EQ(capsControl.xKeyCodeOf(59), 37u);
  EXPECT_EQ(capsControl.xKeyCodesOf(59).count(), 2u);
}

// The modifier bits mean what their keys do: the bit of AltGr (Mod5 under de and fr) is
// Option, so AltGr held holds the paste back.
TEST(X11KeyLayout, TheBitOfAltGrMeansOption) {
  Keymap de;
  de.symbol(108, XK_ISO_Level3_Shift);
  KeyLayout layout(de.facts);
  ModifierMeaning meaning = layout.meaningOfModifiers(de.facts.keysOfModifier);
  EXPECT_EQ(flagsOfModifierState(1u << 7, meaning), keyflag::option);
  EXPECT_EQ(flagsOfModifierState(1u << 3, meaning), keyflag::option);
  EXPECT_EQ(flagsOfModifierState(1u << 4, meaning), 0u) << "Num Lock";
}

TEST(PostedKeys, EachPostIsTakenOnceByKeyAndDirection) {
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

TEST(PostedKeys, APostNeverSeenIsForgotten) {
  PostedKeys posted;
  auto start = PostedKeys::Clock::now();
  posted.add(55, true, start);
  EXPECT_FALSE(posted.take(55, true, start + PostedKeys::expiry + std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace corvane::helper::linuxdesktop
