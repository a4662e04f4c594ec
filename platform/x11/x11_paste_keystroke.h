#pragma once

#include "helper/system/keyboard_codes.h"
#include "platform/x11/x11_display.h"

namespace corvane::helper::x11 {

// Main context. The keystroke that pastes in the focused application: Control+Shift+V in a
// terminal emulator, else Control+V (also when no display or no focused window answers).
// The focused application is the window manager's active window, or the input focus where
// there is none.
Keystroke focusedPasteKeystroke(MainDisplay& main);

}  // namespace corvane::helper::x11
