#pragma once

#include <string_view>

#include "helper/system/keyboard_codes.h"

namespace corvane::helper::linuxdesktop {

// The keystroke terminal emulators paste with: Control+V is a control character there.
inline constexpr Keystroke kTerminalPaste{
    keycode::v, keyflag::control | keyflag::shift | keyflag::leftControlDevice,
    keycode::leftControl};

// True when a window of this `WM_CLASS` (its class and its instance name), or of this Wayland
// app id (as the class, with no instance), belongs to a
// terminal emulator of the table; letter case aside.
bool isTerminalEmulator(std::string_view windowClass, std::string_view instance);

}  // namespace corvane::helper::linuxdesktop
