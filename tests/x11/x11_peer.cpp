/*
 * Acts as a second X client: fakes keys through XTEST, reads back what its own window receives,
 * and swaps the session's keymap with command line tools. `showFocusedWindow` sets the window that
 * the press, focus and active checks compare against, so it comes before them. Reading methods
 * share one event queue and drop what they don't look for, so an earlier read can consume presses
 * a later one would have reported. Methods that change server state end in a round trip, so the
 * server has handled the request when they return.
 */
#include "tests/x11/x11_peer.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace corvane::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Waits until an event is queued or `seconds` have passed.
bool waitForEvent(Display* display, double seconds) {
  // Events Xlib has already read off the socket would not wake `poll`, so the queue is checked
  // first.
  if (XPending(display) > 0) return true;
  pollfd fd{ConnectionNumber(display), POLLIN, 0};
  // The socket may become readable for something other than an event, so the queue decides. This
  // can return false before the time is up.
  return poll(&fd, 1, static_cast<int>(seconds * 1000)) > 0 && XPending(display) > 0;
}

long pidOf(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  long pid = -1;
  // Xlib hands out format 32 data as an array of `long`, even where `long` has 64 bits. A missing
  // or differently shaped property leaves -1.
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && count == 1 && format == 32)
    pid = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return pid;
}

// Looks at direct children of `parent` only; name and process must both match.
std::optional<Window> findNamed(Display* display, Window parent, const std::string& name,
                                long pid) {
  Window root = 0;
  Window up = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* windowName = nullptr;
    if (XFetchName(display, children[i], &windowName) && windowName) {
      if (name == windowName && pidOf(display, children[i]) == pid) found = children[i];
      XFree(windowName);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

X11Peer::X11Peer() : display_(XOpenDisplay(nullptr)) {}

// Closing the connection also destroys the window and drops the grabs, so neither is undone by
// hand.
X11Peer::~X11Peer() {
  if (display_) XCloseDisplay(display_);
}

void X11Peer::press(unsigned xKeyCode) {
  XTestFakeKeyEvent(display_, xKeyCode, True, CurrentTime);
  XSync(display_, False);
}

void X11Peer::release(unsigned xKeyCode) {
  XTestFakeKeyEvent(display_, xKeyCode, False, CurrentTime);
  XSync(display_, False);
}

void X11Peer::type(unsigned xKeyCode) {
  press(xKeyCode);
  release(xKeyCode);
}

// Modifier mask 0 matches the key only while no modifier is on, locks included. A refusal arrives
// as an X error, not as a return value.
void X11Peer::grabKey(unsigned xKeyCode) {
  XGrabKey(display_, static_cast<int>(xKeyCode), 0, DefaultRootWindow(display_), False,
           GrabModeAsync, GrabModeAsync);
  XSync(display_, False);
}

bool X11Peer::grabKeyboard() {
  Window window = window_ ? window_ : DefaultRootWindow(display_);
  int status = XGrabKeyboard(display_, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  XSync(display_, False);
  return status == GrabSuccess;
}

void X11Peer::ungrabKeyboard() {
  XUngrabKeyboard(display_, CurrentTime);
  XSync(display_, False);
}

bool X11Peer::showFocusedWindow(const char* windowClass) {
  Window root = DefaultRootWindow(display_);
  window_ = XCreateSimpleWindow(display_, root, 0, 0, 200, 100, 0, 0, 0);
  if (windowClass) {
    std::string name = windowClass;
    // `XClassHint` takes writable strings, hence the copy; it serves as both instance and class
    // name.
    XClassHint hint{name.data(), name.data()};
    XSetClassHint(display_, window_, &hint);
  }
  // Selected before mapping, or the `MapNotify` awaited below could be missed.
  XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask | FocusChangeMask);
  XMapRaised(display_, window_);
  // One limit covers both waits: if mapping takes 2 s, 3 s are left for the focus.
  auto deadline = SteadyClock::now() + std::chrono::seconds(5);
  bool mapped = false;
  while (!mapped && SteadyClock::now() < deadline) {
    if (!waitForEvent(display_, 0.1)) continue;
    XEvent event;
    XNextEvent(display_, &event);
    mapped = event.type == MapNotify;
  }
  if (!mapped) return false;
  // The window manager may still be placing the window: ask until the focus is ours.
  while (SteadyClock::now() < deadline) {
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == window_) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Polls the root window's property every 20 ms, leaving the event queue untouched.
bool X11Peer::becameActive() {
  Window root = DefaultRootWindow(display_);
  Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  auto deadline = SteadyClock::now() + std::chrono::seconds(5);
  while (SteadyClock::now() < deadline) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window named = 0;
    if (XGetWindowProperty(display_, root, active, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data && count == 1 && format == 32)
      named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    if (named == window_) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::vector<unsigned> X11Peer::pressesReceived(double quietSeconds) {
  std::vector<unsigned> presses;
  for (Press press : pressesWithState(quietSeconds)) presses.push_back(press.keyCode);
  return presses;
}

// Each event of whatever type restarts the quiet period: with 0.3 s, events at 0.2 s and 0.4 s end
// the wait at about 0.7 s. X reports the state from just before the press, so Control's own press
// lacks `ControlMask` while the V after it carries it.
std::vector<X11Peer::Press> X11Peer::pressesWithState(double quietSeconds) {
  std::vector<Press> presses;
  while (waitForEvent(display_, quietSeconds)) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == KeyPress && event.xkey.window == window_)
      presses.push_back({event.xkey.keycode, event.xkey.state});
  }
  return presses;
}

// Stops at the first match, leaving later events queued; the short waits let the deadline be
// checked.
bool X11Peer::receivesPress(unsigned keyCode, double seconds) {
  auto deadline = SteadyClock::now() + std::chrono::duration<double>(seconds);
  while (SteadyClock::now() < deadline) {
    if (!waitForEvent(display_, 0.05)) continue;
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == KeyPress && event.xkey.window == window_ && event.xkey.keycode == keyCode)
      return true;
  }
  return false;
}

// Read from the server each time: Xlib's copy of the keymap follows changes only as events
// are read.
KeySym X11Peer::symbolOf(unsigned keyCode, int group) {
  XkbDescPtr xkb = XkbGetMap(display_, XkbKeySymsMask, XkbUseCoreKbd);
  if (!xkb) return NoSymbol;
  KeySym symbol = NoSymbol;
  // The range check comes first because the group count is looked up by key code.
  if (keyCode >= xkb->min_key_code && keyCode <= xkb->max_key_code &&
      group < XkbKeyNumGroups(xkb, keyCode))
    symbol = XkbKeySymEntry(xkb, keyCode, 0, group);
  XkbFreeKeyboard(xkb, 0, True);
  return symbol;
}

unsigned X11Peer::lockedModifiers() {
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  return state.locked_mods;
}

// Groups count from 0: with "us,ru", 1 selects ru.
void X11Peer::lockGroup(int group) {
  XkbLockGroup(display_, XkbUseCoreKbd, static_cast<unsigned>(group));
  XSync(display_, False);
}

// `mkstemp` only reserves a unique name, as xkbcomp writes by path. `file_` is set only on
// success, so after a failure the destructor restores nothing.
SessionKeymap::SessionKeymap() {
  char path[] = "/tmp/corvane-keymap-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return;
  close(fd);
  std::string command = std::string("xkbcomp -xkb \"$DISPLAY\" ") + path + " 2>/dev/null";
  if (std::system(command.c_str()) == 0) file_ = path;
}

SessionKeymap::~SessionKeymap() {
  if (file_.empty()) return;
  std::string command = "xkbcomp " + file_ + " \"$DISPLAY\" 2>/dev/null";
  [[maybe_unused]] int status = std::system(command.c_str());
  X11Peer().lockGroup(0);
  // Removed last, since xkbcomp reads it above.
  unlink(file_.c_str());
}

// The arguments go through the shell, which resolves their quotes.
bool SessionKeymap::use(const std::string& setxkbmapArguments) {
  std::string command = "setxkbmap " + setxkbmapArguments + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// `XKillClient` ends the whole connection that created the window, not the process. `pid` may
// therefore be this process: the peer's own connection is a separate one.
bool X11Peer::killClientOf(const std::string& name, long pid) {
  auto window = findNamed(display_, DefaultRootWindow(display_), name, pid);
  if (!window) return false;
  XKillClient(display_, *window);
  XSync(display_, False);
  return true;
}

}  // namespace corvane::testing
