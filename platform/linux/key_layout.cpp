// The one table between X key codes and the product's key codes, by position, and its
// adjustment to the keymap in use. X key codes are the kernel's input codes plus 8, the same on
// every layout; the product's codes name the key at the same place on an ANSI keyboard. PC
// modifiers: Super is Command, Alt (and AltGr) is Option.
#include "platform/linux/key_layout.h"

#include <X11/keysym.h>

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
    // Print, Scroll Lock and Pause sit where an extended keyboard has F13, F14 and F15.
    {107, 105},
    {78, 107},
    {127, 113},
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

// The modifier a key's symbol names.
struct ModifierSymbol {
  KeySymbol symbol;
  std::uint16_t keyCode;
};
constexpr ModifierSymbol kModifierSymbols[] = {
    {XK_Control_L, 59}, {XK_Control_R, 62}, {XK_Shift_L, 56},
    {XK_Shift_R, 60},   {XK_Alt_L, 58},     {XK_Meta_L, 58},
    {XK_Alt_R, 61},     {XK_Meta_R, 61},    {XK_ISO_Level3_Shift, 61} /* AltGr */,
    {XK_Super_L, 55},   {XK_Super_R, 54},   {XK_Caps_Lock, 57},
};

constexpr unsigned kShiftBit = 0;
constexpr unsigned kControlBit = 2;
constexpr unsigned kPositionOfV = 55;

bool isModifierCode(std::uint16_t keyCode) {
  return modifierFlagsOf(keyCode).has_value() || keyCode == keycode::capsLock;
}

// The first group's symbol, or the first group's that has one.
KeySymbol symbolOf(const KeymapFacts& facts, unsigned xKeyCode) {
  for (KeySymbol symbol : facts.symbols[xKeyCode])
    if (symbol != 0) return symbol;
  return 0;
}

std::optional<std::uint16_t> modifierOfSymbol(KeySymbol symbol) {
  for (const ModifierSymbol& modifier : kModifierSymbols)
    if (modifier.symbol == symbol) return modifier.keyCode;
  return std::nullopt;
}

// A key in the Shift or Control bit acts as that modifier whatever its symbol says (Caps Lock
// made a Control key keeps its symbol).
std::optional<std::uint16_t> modifierOfKey(const KeymapFacts& facts, unsigned xKeyCode) {
  auto named = modifierOfSymbol(symbolOf(facts, xKeyCode));
  if (facts.keysOfModifier[kControlBit].test(xKeyCode) && named != 59 && named != 62) return 59;
  if (facts.keysOfModifier[kShiftBit].test(xKeyCode) && named != 56 && named != 60) return 56;
  return named;
}

const KeyLayout& positions() {
  static const KeyLayout layout;
  return layout;
}

}  // namespace

std::optional<std::uint16_t> productKeyCode(unsigned xKeyCode) {
  return positions().productKeyCode(xKeyCode);
}

std::optional<unsigned> xKeyCodeOf(std::int64_t keyCode) {
  return positions().xKeyCodeOf(keyCode);
}

KeyLayout::KeyLayout() {
  assignPositions({});
  for (unsigned x = 0; x < 256; ++x)
    if (product_[x] && isModifierCode(*product_[x])) modifiers_.set(x);
}

KeyLayout::KeyLayout(const KeymapFacts& facts) {
  std::array<bool, 128> claimed{};
  for (unsigned x = 8; x < 256; ++x) {
    if (auto modifier = modifierOfKey(facts, x)) {
      product_[x] = *modifier;
      modifiers_.set(x);
      claimed[*modifier] = true;
    }
  }
  XKeySet taken = modifiers_;
  // A position whose code a modifier now holds gives its key no code.
  for (const KeyPair& pair : kKeys)
    if (claimed[pair.keyCode]) taken.set(pair.xKeyCode);
  assignPositions(taken);
  for (int group = 0; group < KeymapFacts::kMaxGroups; ++group) {
    for (unsigned x = 8; x < 256 && !vKeys_[group]; ++x)
      if (facts.symbols[x][group] == XK_v) vKeys_[group] = x;
  }
}

void KeyLayout::assignPositions(const XKeySet& taken) {
  for (const KeyPair& pair : kKeys)
    if (!taken.test(pair.xKeyCode)) product_[pair.xKeyCode] = pair.keyCode;
}

std::optional<std::uint16_t> KeyLayout::productKeyCode(unsigned xKeyCode) const {
  if (xKeyCode >= 256) return std::nullopt;
  return product_[xKeyCode];
}

std::optional<unsigned> KeyLayout::xKeyCodeOf(std::int64_t keyCode) const {
  for (const KeyPair& pair : kKeys)
    if (pair.keyCode == keyCode && product_[pair.xKeyCode] == keyCode) return pair.xKeyCode;
  for (unsigned x = 0; x < 256; ++x)
    if (product_[x] && *product_[x] == keyCode) return x;
  return std::nullopt;
}

XKeySet KeyLayout::xKeyCodesOf(std::int64_t keyCode) const {
  XKeySet keys;
  for (unsigned x = 0; x < 256; ++x)
    if (product_[x] && *product_[x] == keyCode) keys.set(x);
  return keys;
}

bool KeyLayout::isModifier(unsigned xKeyCode) const {
  return xKeyCode < 256 && modifiers_.test(xKeyCode);
}

std::uint64_t KeyLayout::flagsOfKeysDown(const XKeySet& down) const {
  std::uint64_t flags = 0;
  for (unsigned x = 0; x < 256; ++x) {
    if (!down.test(x) || !modifiers_.test(x)) continue;
    if (auto modifier = modifierFlagsOf(*product_[x]))
      flags |= modifier->independent | modifier->device;
  }
  return flags;
}

ModifierMeaning KeyLayout::meaningOfModifiers(const std::array<XKeySet, 8>& keysOfModifier) const {
  ModifierMeaning meaning{};
  for (std::size_t bit = 0; bit < keysOfModifier.size(); ++bit) {
    for (unsigned x = 0; x < 256; ++x) {
      if (!keysOfModifier[bit].test(x) || !modifiers_.test(x)) continue;
      if (*product_[x] == keycode::capsLock) meaning[bit] |= kAlphaShift;
      if (auto flags = modifierFlagsOf(*product_[x])) meaning[bit] |= flags->independent;
    }
  }
  return meaning;
}

unsigned KeyLayout::pasteKey(int group) const {
  if (group >= 0 && group < KeymapFacts::kMaxGroups && vKeys_[group]) return *vKeys_[group];
  for (const auto& key : vKeys_)
    if (key) return *key;
  return kPositionOfV;
}

bool KeyLayout::mayBePasteKey(std::int64_t keyCode) const {
  for (int group = -1; group < KeymapFacts::kMaxGroups; ++group)
    if (productKeyCode(pasteKey(group)) == keyCode) return true;
  return false;
}

std::optional<ModifierFlags> modifierFlagsOf(std::uint16_t keyCode) {
  for (const ModifierKey& modifier : kModifiers)
    if (modifier.keyCode == keyCode) return modifier.flags;
  return std::nullopt;
}

std::uint64_t flagsOfKeysDown(const XKeySet& down) {
  return positions().flagsOfKeysDown(down);
}

ModifierMeaning meaningOfModifiers(const std::array<XKeySet, 8>& keysOfModifier) {
  return positions().meaningOfModifiers(keysOfModifier);
}

std::uint64_t flagsOfModifierState(unsigned state, const ModifierMeaning& meaning) {
  std::uint64_t flags = 0;
  for (std::size_t bit = 0; bit < meaning.size(); ++bit)
    if (state & (1u << bit)) flags |= meaning[bit];
  return flags;
}

Keystroke controlPasteKeystroke(const KeyLayout& layout) {
  Keystroke paste = keystroke::controlV;
  if (auto code = layout.productKeyCode(layout.pasteKey(0))) paste.keyCode = *code;
  return paste;
}

}  // namespace corvane::helper::linuxdesktop
