// Applications, focus and windows of an X desktop, from the window manager's EWMH properties.
#include "platform/x11/x11_workspace.h"

#include <unistd.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <set>

namespace corvane::helper::x11 {
namespace {

// The window server layers the port speaks in.
constexpr std::int64_t kNormalLayer = 0;
constexpr std::int64_t kFloatingLayer = 3;
constexpr std::int64_t kDockLayer = 20;
constexpr std::int64_t kStatusLayer = 25;

// Source indication of an activation request made for the user by a tool (EWMH), which
// window managers honour without their focus-stealing prevention.
constexpr long kSourcePager = 2;

bool contains(const std::vector<unsigned long>& atoms, Atom atom) {
  return std::ranges::find(atoms, atom) != atoms.end();
}

struct FrameExtents {
  long left = 0, right = 0, top = 0, bottom = 0;
};

}  // namespace

X11Workspace::X11Workspace(std::shared_ptr<MainDisplay> main, MainQueue& mainQueue)
    : main_(std::move(main)), observers_(mainQueue) {
  subscription_ = main_->subscribe([this](X11Display& display) { setUp(display); },
                                   [this](XEvent& event) { rootEvent(event); });
}

X11Workspace::~X11Workspace() {
  main_->unsubscribe(subscription_);
}

void X11Workspace::setUp(X11Display& display) {
  Display* x = display.get();
  atoms_ = WorkspaceAtoms::intern(x);
  identities_.clear();
  // Activations are changes of the root's active-window property; keep what else this
  // connection already listens to on the root.
  XWindowAttributes root{};
  long mask = XGetWindowAttributes(x, display.root(), &root) ? root.your_event_mask : 0;
  XSelectInput(x, display.root(), mask | PropertyChangeMask);
  // An unmapped window of our own: changing its property tells the server's time.
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  timeWindow_ = XCreateWindow(x, display.root(), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                              CopyFromParent, CWEventMask, &attributes);
  display.syncErrors();
}

void X11Workspace::rootEvent(const XEvent& event) {
  if (event.type != PropertyNotify ||
      event.xproperty.window != DefaultRootWindow(event.xany.display))
    return;
  if (event.xproperty.atom == atoms_.clientList) ++clientListChanges_;
  if (event.xproperty.atom == atoms_.activeWindow) activeWindowChanged();
}

Window X11Workspace::activeWindow(X11Display& display) {
  auto active = cardinalsOf(display.get(), display.root(), atoms_.activeWindow, XA_WINDOW, 1);
  return active.empty() ? None : static_cast<Window>(active.front());
}

void X11Workspace::countQueuedClientListChanges(X11Display& display) {
  struct Scan {
    Window root;
    Atom clientList;
    bool changed = false;
  } scan{display.root(), atoms_.clientList};
  XEvent event;
  // Looks through the events read but not yet dispatched without taking any.
  XCheckIfEvent(
      display.get(), &event,
      [](Display*, XEvent* queued, XPointer data) -> Bool {
        auto* scan = reinterpret_cast<Scan*>(data);
        scan->changed = scan->changed ||
                        (queued->type == PropertyNotify && queued->xproperty.window == scan->root &&
                         queued->xproperty.atom == scan->clientList);
        return False;
      },
      reinterpret_cast<XPointer>(&scan));
  if (scan.changed) ++clientListChanges_;
}

const AppIdentity& X11Workspace::identity(X11Display& display, Window window) {
  // A window's class and application id are set before it is mapped and do not change, but
  // its id may be handed out again once its client is gone, which changes the client list:
  // until the list changes, a known window needs no look at all.
  countQueuedClientListChanges(display);
  auto found = identities_.find(window);
  if (found != identities_.end() && found->second.checkedAt == clientListChanges_)
    return found->second.identity;
  std::int32_t pid = windowPid(display.get(), atoms_, window);
  if (found != identities_.end() && found->second.identity.pid == pid) {
    found->second.checkedAt = clientListChanges_;
    return found->second.identity;
  }
  KnownWindow& known = identities_[window];
  known = {identifyWindow(display.get(), atoms_, window, pid), clientListChanges_};
  return known.identity;
}

std::optional<RunningApp> X11Workspace::appOf(X11Display& display, Window window) {
  if (window == None) return std::nullopt;
  const AppIdentity& who = identity(display, window);
  if (who.pid <= 0) return std::nullopt;
  return RunningApp{who.pid, who.id, who.name, std::nullopt};
}

std::vector<Window> X11Workspace::clients(X11Display& display) {
  auto stacking = cardinalsOf(display.get(), display.root(), atoms_.clientListStacking, XA_WINDOW);
  if (stacking.empty())
    stacking = cardinalsOf(display.get(), display.root(), atoms_.clientList, XA_WINDOW);
  std::vector<Window> windows(stacking.begin(), stacking.end());
  std::set<Window> present(windows.begin(), windows.end());
  std::erase_if(identities_, [&](const auto& entry) { return !present.count(entry.first); });
  return windows;
}

std::optional<RunningApp> X11Workspace::frontmostApplication() {
  X11Display* display = connection();
  if (!display) return std::nullopt;
  auto app = appOf(*display, activeWindow(*display));
  // A window gone meanwhile is only a BadWindow, counted here and dropped.
  display->syncErrors();
  return app;
}

std::vector<RunningApp> X11Workspace::runningApplications(std::string_view id) {
  std::vector<RunningApp> apps;
  X11Display* display = connection();
  if (!display) return apps;
  std::set<std::int32_t> seen;
  for (Window window : clients(*display)) {
    auto app = appOf(*display, window);
    if (app && app->id == id && seen.insert(app->pid).second) apps.push_back(*app);
  }
  display->syncErrors();
  return apps;
}

std::optional<RunningApp> X11Workspace::application(std::int32_t pid) {
  if (pid == ::getpid()) return currentApplication();
  X11Display* display = connection();
  if (!display || pid <= 0) return std::nullopt;
  std::optional<RunningApp> found;
  for (Window window : clients(*display)) {
    auto app = appOf(*display, window);
    if (app && app->pid == pid) {
      found = app;
      break;
    }
  }
  display->syncErrors();
  return found;
}

RunningApp X11Workspace::currentApplication() {
  return RunningApp{::getpid(), std::nullopt, std::nullopt, std::nullopt};
}

Window X11Workspace::topWindowOf(X11Display& display, std::int32_t pid) {
  auto windows = clients(display);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    auto app = appOf(display, *it);
    if (app && app->pid == pid) return *it;
  }
  return None;
}

Time X11Workspace::serverTime(X11Display& display) {
  Display* x = display.get();
  XChangeProperty(x, timeWindow_, atoms_.timestamp, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
  // The notification comes before the reply that ends the sync.
  XSync(x, False);
  XEvent event;
  if (XCheckTypedWindowEvent(x, timeWindow_, PropertyNotify, &event)) return event.xproperty.time;
  return CurrentTime;
}

void X11Workspace::activate(const RunningApp& app) {
  X11Display* display = connection();
  if (!display) return;
  Window window = topWindowOf(*display, app.pid);
  if (window == None) {
    display->syncErrors();
    return;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atoms_.activeWindow;
  event.xclient.format = 32;
  event.xclient.data.l[0] = kSourcePager;
  event.xclient.data.l[1] = static_cast<long>(serverTime(*display));
  event.xclient.data.l[2] = static_cast<long>(activeWindow(*display));
  XSendEvent(display->get(), display->root(), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  display->syncErrors();
}

TaskHandle X11Workspace::observeActivations(ActivationHandler handler) {
  if (observers_.active()) connection();
  return observers_.add(std::move(handler), [this] { return frontmostApplication(); });
}

void X11Workspace::activeWindowChanged() {
  observers_.check([this] { return frontmostApplication(); });
}

std::optional<std::vector<WindowInfo>> X11Workspace::windowList(WindowListScope scope) {
  X11Display* display = connection();
  if (!display) return std::nullopt;
  Display* x = display->get();
  Point origin = primaryMonitorOrigin(x, display->root());
  auto windows = clients(*display);
  std::vector<WindowInfo> list;
  // Front to back.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    Window window = *it;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, window, &attributes)) continue;  // gone meanwhile
    auto type = cardinalsOf(x, window, atoms_.windowType, XA_ATOM, 1);
    if (contains(type, atoms_.typeDesktop)) continue;
    auto state = cardinalsOf(x, window, atoms_.wmState, XA_ATOM);
    bool onScreen = attributes.map_state == IsViewable && !contains(state, atoms_.stateHidden);
    if (scope == WindowListScope::onScreenExcludeDesktopElements && !onScreen) continue;

    WindowInfo info;
    if (auto app = appOf(*display, window)) info.ownerPid = app->pid;
    info.layer = contains(type, atoms_.typeDock)           ? kDockLayer
                 : contains(type, atoms_.typeNotification) ? kStatusLayer
                 : contains(state, atoms_.stateAbove)      ? kFloatingLayer
                                                           : kNormalLayer;
    info.isOnscreen = onScreen;
    int rootX = 0;
    int rootY = 0;
    Window child = None;
    if (XTranslateCoordinates(x, window, display->root(), 0, 0, &rootX, &rootY, &child)) {
      FrameExtents frame;
      auto extents = cardinalsOf(x, window, atoms_.frameExtents, XA_CARDINAL, 4);
      if (extents.size() == 4)
        frame = {static_cast<long>(extents[0]), static_cast<long>(extents[1]),
                 static_cast<long>(extents[2]), static_cast<long>(extents[3])};
      // The frame the window manager draws around the window, from the primary monitor's
      // top-left corner.
      info.bounds = Rect{static_cast<double>(rootX - frame.left - origin.x),
                         static_cast<double>(rootY - frame.top - origin.y),
                         static_cast<double>(attributes.width + frame.left + frame.right),
                         static_cast<double>(attributes.height + frame.top + frame.bottom)};
    }
    list.push_back(info);
  }
  display->syncErrors();
  return list;
}

bool X11Workspace::frontmostWindowIsFullScreen() {
  X11Display* display = connection();
  if (!display) return false;
  Window active = activeWindow(*display);
  bool fullScreen =
      active != None && contains(cardinalsOf(display->get(), active, atoms_.wmState, XA_ATOM),
                                 atoms_.stateFullscreen);
  display->syncErrors();
  return fullScreen;
}

}  // namespace corvane::helper::x11
