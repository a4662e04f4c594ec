#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <X11/Xlib.h>

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace corvane::helper::x11 {

// One connection to the X server, with the extensions this backend uses probed once at open.
// A lost connection does not end the process: the connection is only marked lost, and its
// owner opens a new one. A connection belongs to one thread (the main context's, or the tap's).
class X11Display {
 public:
  // Opens the default display; nothing when there is none, or when it lacks XInput 2.2,
  // XTEST or XKB.
  static std::unique_ptr<X11Display> open();
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  Display* get() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  int xinputOpcode() const { return xinputOpcode_; }
  // XFixes selection events start at this code; -1 when the server has no XFixes 1.0 (only
  // the clipboard needs it).
  int xfixesEventBase() const { return xfixesEventBase_; }
  int fd() const { return ConnectionNumber(display_); }
  // False once the server closed the connection or an I/O error broke it.
  bool alive() const { return !lost_; }

  // Runs `handler` for every event read by the GLib source (see `attach`).
  void onEvent(std::function<void(XEvent&)> handler) { handlers_.push_back(std::move(handler)); }
  // Reads this connection's events on `context`, so that they never pile up in Xlib's queue.
  void attach(GMainContext* context);
  // Reads and dispatches whatever has arrived; false once the connection is lost.
  bool drain();

  // Checks every request sent so far: the number of errors the server answered them with,
  // counted since the last call.
  int syncErrors();

 private:
  explicit X11Display(Display* display);
  static void connectionLost(Display* display, void* self);

  Display* display_;
  int xinputOpcode_ = 0;
  int xfixesEventBase_ = -1;
  bool lost_ = false;
  GSource* source_ = nullptr;
  std::vector<std::function<void(XEvent&)>> handlers_;
};

// The connection of the main context, shared by the ports served there. After a loss it is
// opened again on first use.
class MainDisplay {
 public:
  using Subscription = int;

  MainDisplay(std::unique_ptr<X11Display> first, GMainContext* context);
  // Nothing when no display can be opened now.
  X11Display* get();
  // Where the connection's events are read: work finished on other threads returns here.
  GMainContext* context() const { return context_; }

  // Handlers that outlive a reconnection: `connected` runs now on the current connection (if
  // any) and on every connection opened later, before its first event; `event` runs for every
  // event its GLib source reads. Both stay until `unsubscribe`, which their owner must call
  // before it goes.
  Subscription subscribe(std::function<void(X11Display&)> connected,
                         std::function<void(XEvent&)> event);
  void unsubscribe(Subscription subscription);

 private:
  struct Subscriber {
    std::function<void(X11Display&)> connected;
    std::function<void(XEvent&)> event;
  };
  void adopt(std::unique_ptr<X11Display> display);

  std::unique_ptr<X11Display> display_;
  GMainContext* context_;
  std::map<Subscription, Subscriber> subscribers_;
  Subscription lastSubscription_ = 0;
};

}  // namespace corvane::helper::x11
