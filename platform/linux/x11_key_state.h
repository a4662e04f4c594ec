#pragma once

#include <cstdint>

#include <X11/Xlib.h>

#include "platform/linux/x11_keymap.h"

namespace corvane::helper::linuxdesktop {

// The keyboard as the server holds it now, for every client: one state per session, the union
// of all keyboards (XTEST's included).

// The keys down.
XKeySet keysDown(Display* display);
// Modifier flags of the keys physically down.
std::uint64_t hardwareFlags(Display* display);
// Modifier flags of the keyboard state the server gives key events (locked modifiers
// included), with the device bits of the modifier keys down.
std::uint64_t sessionFlags(Display* display);
// The server's modifier bits that lock (Caps Lock, Num Lock, Scroll Lock), as mapped now.
unsigned lockModifierMask(Display* display);

}  // namespace corvane::helper::linuxdesktop
