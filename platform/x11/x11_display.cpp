// A connection to the X server that survives the server going away, and its GLib source.
#include "platform/x11/x11_display.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <glib.h>

#include <map>
#include <mutex>

namespace corvane::helper::x11 {
namespace {

// Protocol errors, counted per connection. Xlib's handler is process-wide and by default
// exits; this one only counts, and the code that sent the request asks.
std::mutex errorsMutex;
std::map<Display*, int>& errorCounts() {
  static std::map<Display*, int> counts;
  return counts;
}

int countError(Display* display, XErrorEvent*) {
  std::lock_guard guard(errorsMutex);
  ++errorCounts()[display];
  return 0;
}

// Xlib's own handler of a broken connection exits; this one returns, so that the connection's
// exit handler decides (ours marks the connection lost, any other still exits).
int returnFromIOError(Display*) {
  return 0;
}

void installErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(countError);
    XSetIOErrorHandler(returnFromIOError);
  });
}

bool hasExtensions(Display* display, int& xinputOpcode) {
  int event = 0;
  int error = 0;
  if (!XQueryExtension(display, "XInputExtension", &xinputOpcode, &event, &error)) return false;
  int major = 2;
  int minor = 2;  // raw events reach every client even while another one grabs
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
    return false;
  int xtestMajor = 0;
  int xtestMinor = 0;
  if (!XTestQueryExtension(display, &event, &error, &xtestMajor, &xtestMinor)) return false;
  int xkbMajor = XkbMajorVersion;
  int xkbMinor = XkbMinorVersion;
  int opcode = 0;
  return XkbQueryExtension(display, &opcode, &event, &error, &xkbMajor, &xkbMinor);
}

struct XSource {
  GSource source;
  GPollFD poll;
  X11Display* display;
};

gboolean prepareSource(GSource* source, gint* timeout) {
  *timeout = -1;
  auto* self = reinterpret_cast<XSource*>(source);
  // Replies read while waiting for something else may have queued events already.
  return self->display->alive() && XEventsQueued(self->display->get(), QueuedAlready) > 0;
}

gboolean checkSource(GSource* source) {
  auto* self = reinterpret_cast<XSource*>(source);
  if (self->poll.revents & (G_IO_IN | G_IO_HUP | G_IO_ERR)) return TRUE;
  return self->display->alive() && XEventsQueued(self->display->get(), QueuedAlready) > 0;
}

gboolean dispatchSource(GSource* source, GSourceFunc, gpointer) {
  auto* self = reinterpret_cast<XSource*>(source);
  return self->display->drain() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

GSourceFuncs sourceFuncs = {prepareSource, checkSource, dispatchSource, nullptr, nullptr, nullptr};

// The selection events of XFixes 1.0, or -1. Optional: the keyboard does without.
int probeXFixes(Display* display) {
  int event = 0;
  int error = 0;
  if (!XFixesQueryExtension(display, &event, &error)) return -1;
  int major = 1;
  int minor = 0;
  if (!XFixesQueryVersion(display, &major, &minor) || major < 1) return -1;
  return event;
}

}  // namespace

std::unique_ptr<X11Display> X11Display::open() {
  installErrorHandler();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  int opcode = 0;
  if (!hasExtensions(display, opcode)) {
    XCloseDisplay(display);
    return nullptr;
  }
  std::unique_ptr<X11Display> connection(new X11Display(display));
  connection->xinputOpcode_ = opcode;
  connection->xfixesEventBase_ = probeXFixes(display);
  return connection;
}

X11Display::X11Display(Display* display) : display_(display) {
  XSetIOErrorExitHandler(display_, connectionLost, this);
}

X11Display::~X11Display() {
  if (source_) {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  XCloseDisplay(display_);
  std::lock_guard guard(errorsMutex);
  errorCounts().erase(display_);
}

// Xlib calls this instead of exiting; every later request on the connection does nothing.
void X11Display::connectionLost(Display*, void* self) {
  static_cast<X11Display*>(self)->lost_ = true;
}

void X11Display::attach(GMainContext* context) {
  if (source_) return;
  source_ = g_source_new(&sourceFuncs, sizeof(XSource));
  auto* self = reinterpret_cast<XSource*>(source_);
  self->display = this;
  self->poll.fd = fd();
  self->poll.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
  self->poll.revents = 0;
  g_source_add_poll(source_, &self->poll);
  g_source_attach(source_, context);
}

bool X11Display::drain() {
  while (!lost_ && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    for (auto& handler : handlers_) handler(event);
  }
  return !lost_;
}

int X11Display::syncErrors() {
  XSync(display_, False);
  std::lock_guard guard(errorsMutex);
  auto it = errorCounts().find(display_);
  if (it == errorCounts().end()) return 0;
  int count = it->second;
  errorCounts().erase(it);
  return count;
}

MainDisplay::MainDisplay(std::unique_ptr<X11Display> first, GMainContext* context)
    : context_(context) {
  adopt(std::move(first));
}

X11Display* MainDisplay::get() {
  if (!display_ || !display_->alive()) adopt(X11Display::open());
  return display_ ? display_.get() : nullptr;
}

void MainDisplay::adopt(std::unique_ptr<X11Display> display) {
  display_ = std::move(display);
  if (!display_) return;
  // Mapping changes are the only events sent unasked; Xlib keeps its key tables current.
  display_->onEvent([](XEvent& event) {
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
  });
  display_->onEvent([this](XEvent& event) {
    for (auto& [id, subscriber] : subscribers_)
      if (subscriber.event) subscriber.event(event);
  });
  for (auto& [id, subscriber] : subscribers_)
    if (subscriber.connected) subscriber.connected(*display_);
  display_->attach(context_);
}

MainDisplay::Subscription MainDisplay::subscribe(std::function<void(X11Display&)> connected,
                                                 std::function<void(XEvent&)> event) {
  Subscription id = ++lastSubscription_;
  auto& subscriber = subscribers_[id] = {std::move(connected), std::move(event)};
  if (display_ && display_->alive() && subscriber.connected) subscriber.connected(*display_);
  return id;
}

void MainDisplay::unsubscribe(Subscription subscription) {
  subscribers_.erase(subscription);
}

}  // namespace corvane::helper::x11
