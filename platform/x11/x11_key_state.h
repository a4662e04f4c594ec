#pragma once

#include <cstdint>

#include <X11/Xlib.h>

#include "platform/linux/key_layout.h"

namespace corvane::helper::x11 {

// The keyboard as the server holds it now, for every client: one state per session, the union
// of all keyboards (XTEST's included).

// The keymap in use now; the position table alone when the server gives none.
linuxdesktop::KeyLayout readKeyLayout(Display* display);
// The keymap group (layout) in use now, from 0.
int currentGroup(Display* display);
// The product's code of the key that types a Latin v in the group in use now.
std::uint16_t pasteKeyCode(Display* display);

// The keys down.
linuxdesktop::XKeySet keysDown(Display* display);
// Modifier flags of the keys physically down.
std::uint64_t hardwareFlags(Display* display, const linuxdesktop::KeyLayout& layout);
// Modifier flags of the keyboard state the server gives key events (locked modifiers
// included), with the flags of the modifier keys down: a modifier key in no modifier bit
// (AltGr in many layouts) still counts while held.
std::uint64_t sessionFlags(Display* display, const linuxdesktop::KeyLayout& layout);
// True while another client holds an active grab of the keyboard (a screen locker, a password
// prompt): the keys go to it alone. Asked without grabbing: a grab dated in the future is
// refused for its time unless the keyboard is already grabbed, and then refused for that.
bool keyboardGrabbedByAnother(Display* display, Window root);
// The server's modifier bits that lock (Caps Lock, Num Lock, Scroll Lock), as mapped now.
unsigned lockModifierMask(Display* display);

}  // namespace corvane::helper::x11
