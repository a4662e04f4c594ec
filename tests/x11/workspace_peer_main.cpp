// Another application for the workspace tests: one top-level window whose application id and
// class are given on the command line, driven by words on standard input, one answer line on
// standard output each.
//
//   workspace_peer ID CLASS [PID] (ID "-" for none; PID: the _NET_WM_PID it claims, its own
//                                  by default, as a sandboxed application claims another)
//   show ONSCREEN FULLSCREEN  -> {"ok":bool}  (1 or 0; off screen = iconified)
//   front                     -> {"ok":bool}  (asks the window manager to activate it)
//   frame                     -> {"x":..,"y":..,"width":..,"height":..} of the client area
//
// It prints {"ready":true,"pid":N,"window":XID} once mapped and exits when its input closes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Set once in main, before any function below runs; they all use this connection and window.
Display* display = nullptr;
Window window = 0;

Atom atom(const char* name) {
  return XInternAtom(display, name, False);
}

// Looks for the state among the first 64 atoms of the property; an absent property counts as not
// having it.
bool hasState(const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, window, atom("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    // Xlib hands back format 32 items as longs, 8 bytes each on 64-bit Linux, so reading them as
    // 32-bit integers would go wrong.
    auto* atoms = reinterpret_cast<unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == atom(name);
  }
  if (data) XFree(data);
  return found;
}

bool viewable() {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

Window activeWindow() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window active = 0;
  // An empty property can still give a non-null buffer, so the count is checked before the value
  // is read.
  if (XGetWindowProperty(display, DefaultRootWindow(display), atom("_NET_ACTIVE_WINDOW"), 0, 1,
                         False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && count == 1)
    active = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return active;
}

// Polls up to 300 times, 10 ms apart, so it gives up after about 3 seconds. The window manager
// acts in its own time, after the request has returned.
bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 300; ++i) {
    // The round trip makes the server process the requests already sent before the state is read.
    XSync(display, False);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Asks the window manager for a change to our window: the message goes to the root, with the masks
// that reach the client managing its children. Unused data fields stay zero.
void sendToRoot(Atom type, long a, long b, long c) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = a;
  event.xclient.data.l[1] = b;
  event.xclient.data.l[2] = c;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

// Off screen, fullScreen is ignored. On screen it can wait twice, about 6 seconds in all, which
// stays under the 10 seconds WorkspacePeer allows for an answer.
bool show(bool onScreen, bool fullScreen) {
  if (!onScreen) {
    XIconifyWindow(display, window, DefaultScreen(display));
    return waitFor([] { return !viewable(); });
  }
  // The window must be mapped first, as the window manager takes state messages for mapped
  // windows.
  if (!viewable()) {
    XMapRaised(display, window);
    if (!waitFor(viewable)) return false;
  }
  // 1 adds the state and 0 removes it: "show 1 0" after full screen sends 0, then waits until the
  // atom is gone.
  sendToRoot(atom("_NET_WM_STATE"), fullScreen ? 1 : 0, atom("_NET_WM_STATE_FULLSCREEN"), 0);
  return waitFor([&] { return hasState("_NET_WM_STATE_FULLSCREEN") == fullScreen; });
}

bool front() {
  // Source 2 marks a direct user action, which window managers honour more readily than an
  // application's own request.
  sendToRoot(atom("_NET_ACTIVE_WINDOW"), 2, CurrentTime, 0);
  return waitFor([] { return activeWindow() == window; });
}

std::string frame() {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which may be the window manager's
  // frame, so the client's own corner is translated to root coordinates.
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  std::ostringstream out;
  out << "{\"x\":" << x << ",\"y\":" << y << ",\"width\":" << attributes.width
      << ",\"height\":" << attributes.height << "}";
  return out.str();
}

void answer(const std::string& line) {
  // The flush matters: standard output to a pipe is buffered, and the caller would wait for a line
  // still held here.
  std::cout << line << std::endl;
}

const char* ok(bool value) {
  return value ? "{\"ok\":true}" : "{\"ok\":false}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  display = XOpenDisplay(nullptr);
  if (!display) return 1;
  std::string id = argv[1];
  std::string windowClass = argv[2];
  window = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 80, 400, 300, 0, 0, 0);
  std::string instance = windowClass;
  // The instance name is the class in lower case: "Xfreerdp" gives "xfreerdp". The cast to
  // unsigned char is needed because tolower is undefined for negative values.
  for (char& c : instance) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  XClassHint hint{instance.data(), windowClass.data()};
  XSetClassHint(display, window, &hint);
  XStoreName(display, window, windowClass.c_str());
  long pid = getpid();
  // A long, because Xlib reads format 32 data as longs. Only the property carries the claim; the
  // ready line reports the real pid.
  long claimed = argc == 4 ? std::stol(argv[3]) : pid;
  XChangeProperty(display, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&claimed), 1);
  if (id != "-")
    XChangeProperty(display, window, atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(id.data()),
                    static_cast<int>(id.size()));
  XMapRaised(display, window);
  // The window is announced only once viewable; otherwise the process ends without a ready line.
  if (!waitFor(viewable)) return 1;
  answer("{\"ready\":true,\"pid\":" + std::to_string(pid) +
         ",\"window\":" + std::to_string(window) + "}");

  std::string line;
  // Every line read gets one answer, even an unknown command, which keeps the caller's requests
  // and answers paired.
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "show") {
      // Missing words keep these defaults, so "show" alone means on screen and not full screen.
      int onScreen = 1, fullScreen = 0;
      words >> onScreen >> fullScreen;
      answer(ok(show(onScreen != 0, fullScreen != 0)));
    } else if (command == "front") {
      answer(ok(front()));
    } else if (command == "frame") {
      answer(frame());
    } else {
      answer("{\"error\":\"unknown command\"}");
    }
  }
  XCloseDisplay(display);
  return 0;
}
