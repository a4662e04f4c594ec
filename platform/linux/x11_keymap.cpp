// The one table between X key codes and the product's key codes, by position. X key codes are
// the kernel's input codes plus 8, the same on every layout; the product's codes name the key
// at the same place on an ANSI keyboard. PC modifiers map by position as well: Super is
// Command, Alt is Option.
#include "platform/linux/x11_keymap.h"

#include "helper/system/keyboard_codes.h"

namespace corvane::helper::linuxdesktop {
namespace {

struct KeyPair {
  unsigned xKeyCode;
  std::uint16_t keyCode;
};

constexpr KeyPair kKeys[] = {
    // Letters.
    {38, 0},
    {39, 1},
    {40, 2},
    {41, 3},
    {43, 4},
    {42, 5},
    {52, 6},
    {53, 7},
    {54, 8},
    {55, 9},
    {56, 11},
    {24, 12},
    {25, 13},
    {26, 14},
    {27, 15},
    {29, 16},
    {28, 17},
    {32, 31},
    {30, 32},
    {31, 34},
    {33, 35},
    {46, 37},
    {44, 38},
    {45, 40},
    {57, 45},
    {58, 46},
    // Digits and punctuation.
    {10, 18},
    {11, 19},
    {12, 20},
    {13, 21},
    {15, 22},
    {14, 23},
    {21, 24},
    {18, 25},
    {16, 26},
    {20, 27},
    {17, 28},
    {19, 29},
    {35, 30},
    {34, 33},
    {48, 39},
    {47, 41},
    {51, 42},
    {59, 43},
    {61, 44},
    {60, 47},
    {49, 50},
    // The key between left Shift and Z on ISO keyboards.
    {94, 10},
    // Editing and whitespace.
    {36, 36},
    {23, 48},
    {65, 49},
    {22, 51},
    {9, 53},
    {119, 117},
    {118, 114},
    // Modifiers.
    {134, 54},
    {133, 55},
    {50, 56},
    {66, 57},
    {64, 58},
    {37, 59},
    {62, 60},
    {108, 61},
    {105, 62},
    // Function keys.
    {67, 122},
    {68, 120},
    {69, 99},
    {70, 118},
    {71, 96},
    {72, 97},
    {73, 98},
    {74, 100},
    {75, 101},
    {76, 109},
    {95, 103},
    {96, 111},
    {191, 105},
    {192, 107},
    {193, 113},
    {194, 106},
    {195, 64},
    {196, 79},
    {197, 80},
    {198, 90},
    // Navigation.
    {110, 115},
    {112, 116},
    {115, 119},
    {117, 121},
    {113, 123},
    {114, 124},
    {116, 125},
    {111, 126},
    // Keypad (Num Lock sits where the keypad's Clear key is).
    {91, 65},
    {63, 67},
    {86, 69},
    {77, 71},
    {106, 75},
    {104, 76},
    {82, 78},
    {125, 81},
    {90, 82},
    {87, 83},
    {88, 84},
    {89, 85},
    {83, 86},
    {84, 87},
    {85, 88},
    {79, 89},
    {80, 91},
    {81, 92},
    // Volume.
    {123, 72},
    {122, 73},
    {121, 74},
    // Menu key, and the Japanese keys.
    {135, 110},
    {132, 93},
    {97, 94},
    {103, 95},
    {131, 102},
    {130, 104},
};

constexpr std::uint64_t kAlphaShift = 0x10000;

struct ModifierKey {
  std::uint16_t keyCode;
  ModifierFlags flags;
};

constexpr ModifierKey kModifiers[] = {
    {54, {keyflag::command, 0x10}}, {55, {keyflag::command, 0x08}},
    {56, {keyflag::shift, 0x02}},   {60, {keyflag::shift, 0x04}},
    {58, {keyflag::option, 0x20}},  {61, {keyflag::option, 0x40}},
    {59, {keyflag::control, 0x01}}, {62, {keyflag::control, 0x2000}},
    {63, {0x800000, 0x800000}},  // Function: one bit for both
};

using KeyTable = std::array<std::optional<std::uint16_t>, 256>;

const KeyTable& productByX() {
  static const KeyTable table = [] {
    KeyTable t;
    for (const KeyPair& pair : kKeys) t[pair.xKeyCode] = pair.keyCode;
    return t;
  }();
  return table;
}

}  // namespace

std::optional<std::uint16_t> productKeyCode(unsigned xKeyCode) {
  if (xKeyCode >= 256) return std::nullopt;
  return productByX()[xKeyCode];
}

std::optional<unsigned> xKeyCodeOf(std::int64_t keyCode) {
  for (const KeyPair& pair : kKeys)
    if (pair.keyCode == keyCode) return pair.xKeyCode;
  return std::nullopt;
}

std::optional<ModifierFlags> modifierFlagsOf(std::uint16_t keyCode) {
  for (const ModifierKey& modifier : kModifiers)
    if (modifier.keyCode == keyCode) return modifier.flags;
  return std::nullopt;
}

std::uint64_t flagsOfKeysDown(const XKeySet& down) {
  std::uint64_t flags = 0;
  for (const ModifierKey& modifier : kModifiers) {
    auto x = xKeyCodeOf(modifier.keyCode);
    if (x && down.test(*x)) flags |= modifier.flags.independent | modifier.flags.device;
  }
  return flags;
}

ModifierMeaning meaningOfModifiers(const std::array<XKeySet, 8>& keysOfModifier) {
  ModifierMeaning meaning{};
  for (std::size_t bit = 0; bit < keysOfModifier.size(); ++bit) {
    for (unsigned x = 0; x < 256; ++x) {
      if (!keysOfModifier[bit].test(x)) continue;
      auto keyCode = productKeyCode(x);
      if (!keyCode) continue;
      if (*keyCode == keycode::capsLock) meaning[bit] |= kAlphaShift;
      if (auto flags = modifierFlagsOf(*keyCode)) meaning[bit] |= flags->independent;
    }
  }
  return meaning;
}

std::uint64_t flagsOfModifierState(unsigned state, const ModifierMeaning& meaning) {
  std::uint64_t flags = 0;
  for (std::size_t bit = 0; bit < meaning.size(); ++bit)
    if (state & (1u << bit)) flags |= meaning[bit];
  return flags;
}

}  // namespace corvane::helper::linuxdesktop
