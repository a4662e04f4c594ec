// Which windows are terminal emulators, by their X11 class or Wayland app id. No display needed.
#include <gtest/gtest.h>

#include "platform/linux/terminals.h"

namespace corvane::helper::linuxdesktop {
namespace {

TEST(Terminals, TerminalsAreKnownByClassOrInstanceWhateverTheirCase) {
  struct Case {
    const char* windowClass;
    const char* instance;
    bool terminal;
  };
  const Case cases[] = {
      {"Gnome-terminal", "gnome-terminal-server", true},
      {"Xfce4-terminal", "xfce4-terminal", true},
      {"konsole", "konsole", true},
      {"KITTY", "", true},              // case aside
      {"", "alacritty", true},          // the instance alone
      {"Unknown", "terminator", true},  // either name
      {"Gedit", "gedit", false},
      {"Firefox-esr", "Navigator", false},
      {"Gnome-terminal-extra", "", false},  // whole names only
      {"terminal", "term", false},
      {"", "", false},
      {"XTerm", "xterm", false},  // pastes with neither keystroke
      // Wayland app ids, as the class.
      {"foot", "", true},
      {"org.gnome.Console", "", true},
      {"org.gnome.TextEditor", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isTerminalEmulator(c.windowClass, c.instance), c.terminal)
        << c.windowClass << " / " << c.instance;
}

}  // namespace
}  // namespace corvane::helper::linuxdesktop
