// The terminal emulators of a Debian desktop, by the `WM_CLASS` names of their X11 windows
// and the app ids of their Wayland ones.
#include "platform/linux/terminals.h"

#include <algorithm>
#include <cctype>

namespace corvane::helper::linuxdesktop {
namespace {

// Lowercase. Only those that paste with Control+Shift+V: xterm and rxvt paste with
// Shift+Insert and neither keystroke helps there.
constexpr std::string_view kTerminalNames[] = {
    "alacritty",
    "com.gexperts.tilix",
    "deepin-terminal",
    "foot",
    "gnome-terminal",
    "gnome-terminal-server",
    "guake",
    "kgx",
    "kitty",
    "konsole",
    "lxterminal",
    "mate-terminal",
    "org.gnome.console",
    "org.gnome.terminal",
    "org.kde.konsole",
    "org.wezfurlong.wezterm",
    "qterminal",
    "sakura",
    "terminator",
    "terminology",
    "tilda",
    "tilix",
    "xfce4-terminal",
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

bool isTerminalName(std::string_view name) {
  return std::ranges::any_of(
      kTerminalNames, [&](std::string_view known) { return equalsIgnoringCase(name, known); });
}

}  // namespace

bool isTerminalEmulator(std::string_view windowClass, std::string_view instance) {
  return isTerminalName(windowClass) || isTerminalName(instance);
}

}  // namespace corvane::helper::linuxdesktop
