#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

// Another X client, as the user and the other applications are: it types exact key events
// through XTEST and owns a focused window that records the key presses it receives.
class X11Peer {
 public:
  X11Peer();
  ~X11Peer();
  X11Peer(const X11Peer&) = delete;
  X11Peer& operator=(const X11Peer&) = delete;

  bool connected() const { return display_ != nullptr; }

  // One key event of X key code `xKeyCode`, sent at once.
  void press(unsigned xKeyCode);
  void release(unsigned xKeyCode);
  // Press then release.
  void type(unsigned xKeyCode);

  // Grabs the key passively on the root window, as a desktop's own shortcuts do.
  void grabKey(unsigned xKeyCode);
  // Takes the whole keyboard on this client's window, as a screen locker does; false when
  // refused. Let go by `ungrabKeyboard` or when the peer goes.
  bool grabKeyboard();
  void ungrabKeyboard();

  // Maps a window of `WM_CLASS` class `windowClass` (when given) and gives it the keyboard
  // focus; false when it never became viewable.
  bool showFocusedWindow(const char* windowClass = nullptr);
  // Waits until the window manager names that window active; false after 5 s.
  bool becameActive();
  // The key codes of the presses the window received within `quietSeconds` of quiet.
  std::vector<unsigned> pressesReceived(double quietSeconds);
  // The same presses with the modifier state each carried.
  struct Press {
    unsigned keyCode;
    unsigned state;
  };
  std::vector<Press> pressesWithState(double quietSeconds);
  // True once the window received a press of `keyCode`, false after `seconds`.
  bool receivesPress(unsigned keyCode, double seconds);

  // The keymap, as any client reads it: the symbol of a key at the first level of `group`,
  // the locked modifiers (Caps Lock's LockMask among them), and locking a group.
  KeySym symbolOf(unsigned keyCode, int group);
  unsigned lockedModifiers();
  void lockGroup(int group);

  // Closes the connection of the client of process `pid` whose window is named `name`; false
  // when there is none.
  bool killClientOf(const std::string& name, long pid);

 private:
  Display* display_;
  Window window_ = 0;
};

// The session's keymap, changed with setxkbmap and put back exactly as it was (group included)
// when this goes.
class SessionKeymap {
 public:
  SessionKeymap();
  ~SessionKeymap();
  SessionKeymap(const SessionKeymap&) = delete;
  SessionKeymap& operator=(const SessionKeymap&) = delete;

  bool saved() const { return !file_.empty(); }
  // Runs setxkbmap with these arguments; false when it failed.
  bool use(const std::string& setxkbmapArguments);

 private:
  std::string file_;
};

// X key codes the tests press.
namespace xkey {
inline constexpr unsigned a = 38;
inline constexpr unsigned b = 56;
inline constexpr unsigned v = 55;
inline constexpr unsigned leftShift = 50;
inline constexpr unsigned leftControl = 37;
inline constexpr unsigned leftSuper = 133;
inline constexpr unsigned rightAlt = 108;
inline constexpr unsigned leftAlt = 64;
inline constexpr unsigned period = 60;
inline constexpr unsigned capsLock = 66;
inline constexpr unsigned numLock = 77;
inline constexpr unsigned scrollLock = 78;
}  // namespace xkey

}  // namespace corvane::testing
