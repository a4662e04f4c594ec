#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::helper::x11 {

// The window manager's (EWMH) and toolkits' atoms the workspace reads, interned in one round
// trip per connection.
struct WorkspaceAtoms {
  Atom activeWindow;
  Atom clientList;
  Atom clientListStacking;
  Atom wmPid;
  Atom wmState;
  Atom stateFullscreen;
  Atom stateHidden;
  Atom stateAbove;
  Atom windowType;
  Atom typeDesktop;
  Atom typeDock;
  Atom typeNotification;
  Atom frameExtents;
  Atom gtkApplicationId;
  Atom kdeDesktopFile;
  Atom utf8String;
  Atom timestamp;

  static WorkspaceAtoms intern(Display* display);
};

// 32-bit items of `property` of `type` on `window` (at most `limit`); nothing when absent.
std::vector<unsigned long> cardinalsOf(Display* display, Window window, Atom property, Atom type,
                                       long limit = 4096);
// A text property (any 8-bit type); nothing when absent or empty.
std::optional<std::string> textOf(Display* display, Window window, Atom property);

// A window's `WM_CLASS`: the instance name and the class.
struct WindowClass {
  std::string instance;
  std::string name;
};
std::optional<WindowClass> windowClassOf(Display* display, Window window);

// The process of the client that created `window`, as the X server knows it (local clients
// only); 0 when unknown.
int clientPidOf(Display* display, Window window);

// The top-left corner of the primary monitor in root coordinates ((0, 0) when none is set).
struct Point {
  int x = 0;
  int y = 0;
};
Point primaryMonitorOrigin(Display* display, Window root);

}  // namespace corvane::helper::x11
