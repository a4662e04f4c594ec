#include "platform/x11/x11_key_state.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>

#include "helper/system/keyboard_codes.h"

namespace corvane::helper::x11 {
namespace {

// The keys of each of the eight modifier bits, from the modifier mapping.
std::array<linuxdesktop::XKeySet, 8> keysOfModifiers(Display* display) {
  std::array<linuxdesktop::XKeySet, 8> keys{};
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

unsigned maskOfKeysym(Display* display, const std::array<linuxdesktop::XKeySet, 8>& keys,
                      KeySym wanted) {
  KeyCode code = XKeysymToKeycode(display, wanted);
  if (!code) return 0;
  unsigned mask = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (keys[bit].test(code)) mask |= 1u << bit;
  return mask;
}

linuxdesktop::KeymapFacts readKeymapFacts(Display* display, bool& any) {
  linuxdesktop::KeymapFacts facts;
  facts.keysOfModifier = keysOfModifiers(display);
  any = false;
  XkbDescPtr xkb = XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd);
  if (!xkb) return facts;
  for (int x = xkb->min_key_code; x <= xkb->max_key_code && x < 256; ++x) {
    int groups = std::min<int>(XkbKeyNumGroups(xkb, x), linuxdesktop::KeymapFacts::kMaxGroups);
    for (int group = 0; group < groups; ++group) {
      facts.symbols[x][group] =
          static_cast<linuxdesktop::KeySymbol>(XkbKeySymEntry(xkb, x, 0, group));
      any = any || facts.symbols[x][group] != NoSymbol;
    }
  }
  XkbFreeKeyboard(xkb, 0, True);
  return facts;
}

}  // namespace

linuxdesktop::KeyLayout readKeyLayout(Display* display) {
  bool any = false;
  linuxdesktop::KeymapFacts facts = readKeymapFacts(display, any);
  return any ? linuxdesktop::KeyLayout(facts) : linuxdesktop::KeyLayout();
}

int currentGroup(Display* display) {
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return 0;
  return state.group;
}

std::uint16_t pasteKeyCode(Display* display) {
  linuxdesktop::KeyLayout layout = readKeyLayout(display);
  return layout.productKeyCode(layout.pasteKey(currentGroup(display))).value_or(keycode::v);
}

linuxdesktop::XKeySet keysDown(Display* display) {
  char vector[32] = {};
  XQueryKeymap(display, vector);
  linuxdesktop::XKeySet down;
  for (unsigned code = 0; code < 256; ++code)
    if (vector[code / 8] & (1 << (code % 8))) down.set(code);
  return down;
}

std::uint64_t hardwareFlags(Display* display, const linuxdesktop::KeyLayout& layout) {
  return layout.flagsOfKeysDown(keysDown(display));
}

std::uint64_t sessionFlags(Display* display, const linuxdesktop::KeyLayout& layout) {
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return 0;
  std::uint64_t flags = linuxdesktop::flagsOfModifierState(
      state.mods, layout.meaningOfModifiers(keysOfModifiers(display)));
  return flags | hardwareFlags(display, layout);
}

namespace {

// The server's time now: a property change of a window of our own comes back dated.
Time serverTime(Display* display, Window root) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  Window window = XCreateWindow(display, root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                CWEventMask, &attributes);
  Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  XChangeProperty(display, window, name, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  XWindowEvent(display, window, PropertyChangeMask, &event);
  XDestroyWindow(display, window);
  return event.xproperty.time;
}

}  // namespace

bool keyboardGrabbedByAnother(Display* display, Window root) {
  constexpr Time kAhead = 1u << 30;  // well within the server's half-range of later times
  auto future = static_cast<std::uint32_t>(serverTime(display, root) + kAhead);
  int status = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, future);
  if (status == GrabSuccess) XUngrabKeyboard(display, CurrentTime);  // a server that took it
  return status == AlreadyGrabbed || status == GrabFrozen;
}

unsigned lockModifierMask(Display* display) {
  auto keys = keysOfModifiers(display);
  return LockMask | maskOfKeysym(display, keys, XK_Num_Lock) |
         maskOfKeysym(display, keys, XK_Scroll_Lock);
}

}  // namespace corvane::helper::x11
