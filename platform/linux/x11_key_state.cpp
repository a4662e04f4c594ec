#include "platform/linux/x11_key_state.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <array>

namespace corvane::helper::linuxdesktop {
namespace {

constexpr std::uint64_t kDeviceBits = 0x7F | 0x2000;

// The keys of each of the eight modifier bits, from the modifier mapping.
std::array<XKeySet, 8> keysOfModifiers(Display* display) {
  std::array<XKeySet, 8> keys{};
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return keys;
  for (int bit = 0; bit < 8; ++bit) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      KeyCode code = map->modifiermap[bit * map->max_keypermod + i];
      if (code) keys[bit].set(code);
    }
  }
  XFreeModifiermap(map);
  return keys;
}

unsigned maskOfKeysym(Display* display, const std::array<XKeySet, 8>& keys, KeySym wanted) {
  KeyCode code = XKeysymToKeycode(display, wanted);
  if (!code) return 0;
  unsigned mask = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (keys[bit].test(code)) mask |= 1u << bit;
  return mask;
}

}  // namespace

XKeySet keysDown(Display* display) {
  char vector[32] = {};
  XQueryKeymap(display, vector);
  XKeySet down;
  for (unsigned code = 0; code < 256; ++code)
    if (vector[code / 8] & (1 << (code % 8))) down.set(code);
  return down;
}

std::uint64_t hardwareFlags(Display* display) {
  return flagsOfKeysDown(keysDown(display));
}

std::uint64_t sessionFlags(Display* display) {
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return 0;
  std::uint64_t flags =
      flagsOfModifierState(state.mods, meaningOfModifiers(keysOfModifiers(display)));
  return flags | (hardwareFlags(display) & kDeviceBits);
}

unsigned lockModifierMask(Display* display) {
  auto keys = keysOfModifiers(display);
  return LockMask | maskOfKeysym(display, keys, XK_Num_Lock) |
         maskOfKeysym(display, keys, XK_Scroll_Lock);
}

}  // namespace corvane::helper::linuxdesktop
