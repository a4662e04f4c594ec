// Which application has the keyboard, by its window's class, and how it pastes.
#include "platform/x11/x11_paste_keystroke.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "platform/atspi/atspi_terminal.h"
#include "platform/linux/terminals.h"
#include "platform/x11/x11_key_state.h"
#include "platform/x11/x11_workspace_props.h"

namespace corvane::helper::x11 {
namespace {

// One 32-bit value of a window's property; 0 when it has none.
unsigned long propertyValue(Display* display, Window window, const char* name, Atom wanted) {
  Atom property = XInternAtom(display, name, False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  unsigned long value = 0;
  if (XGetWindowProperty(display, window, property, 0, 1, False, wanted, &type, &format, &count,
                         &after, &data) == Success &&
      data && type == wanted && format == 32 && count == 1)
    value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return value;
}

// The window the window manager calls active; 0 when it names none.
Window activeWindow(Display* display, Window root) {
  return static_cast<Window>(propertyValue(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW));
}

Window focusedWindow(Display* display, Window root) {
  if (Window active = activeWindow(display, root)) return active;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus == PointerRoot ? None : focus;
}

Window parentOf(Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
  if (children) XFree(children);
  return parent == root ? None : parent;
}

// The focus may rest on a child of the application's top-level window, which alone carries
// the class: look up the tree.
bool belongsToTerminal(Display* display, Window window) {
  for (; window != None; window = parentOf(display, window)) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) continue;
    bool terminal = linuxdesktop::isTerminalEmulator(hint.res_class ? hint.res_class : "",
                                                     hint.res_name ? hint.res_name : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return terminal;
  }
  return false;
}

}  // namespace

Keystroke focusedPasteKeystroke(MainDisplay& main) {
  X11Display* connection = main.get();
  if (!connection) return keystroke::controlV;
  Display* display = connection->get();
  Window window = focusedWindow(display, connection->root());
  bool terminal = window != None && belongsToTerminal(display, window);
  // Whatever its class, an application whose focus the accessibility bus shows on a terminal.
  if (!terminal && window != None) {
    // The server's word on the process first: a sandbox numbers `_NET_WM_PID` its own way.
    std::int32_t pid = clientPidOf(display, window);
    if (pid <= 0) {
      const unsigned long claimed = propertyValue(display, window, "_NET_WM_PID", XA_CARDINAL);
      if (claimed <= 0x7fffffff) pid = static_cast<std::int32_t>(claimed);
    }
    terminal = pid > 0 && atspi::focusIsOnTerminal(pid).value_or(false);
  }
  // A window gone meanwhile is only a BadWindow, counted here and dropped.
  connection->syncErrors();
  Keystroke paste = terminal ? linuxdesktop::kTerminalPaste : keystroke::controlV;
  paste.keyCode = pasteKeyCode(display);  // where the keymap in use types a v
  return paste;
}

}  // namespace corvane::helper::x11
