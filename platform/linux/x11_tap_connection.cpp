// Raw key events in, the product's key events out; grabbed presses answered as the callback
// says.
#include "platform/linux/x11_tap_connection.h"

#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/linux/x11_key_state.h"

namespace corvane::helper::linuxdesktop {
namespace {

struct XTapEvent final : public TapEvent {
  std::int64_t code;
  std::uint64_t flagBits;
  std::int64_t repeat;
  bool own;

  XTapEvent(std::int64_t c, std::uint64_t f, std::int64_t r, bool o)
      : code(c), flagBits(f), repeat(r), own(o) {}
  std::int64_t keyCode() const override { return code; }
  std::uint64_t flags() const override { return flagBits; }
  std::int64_t autorepeat() const override { return repeat; }
  bool postedByThisProcess() const override { return own; }
};

// An unmapped window that names the tap's connection, so that the connection can be told
// apart (and closed by the server, for one) among this process's clients.
void nameConnection(Display* display, Window root) {
  XSetWindowAttributes attributes{};
  Window marker =
      XCreateWindow(display, root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
  XStoreName(display, marker, X11TapConnection::markerName);
  long pid = getpid();
  Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  XChangeProperty(display, marker, pidAtom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
}

void selectRawKeys(Display* display, Window root) {
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
  XISelectEvents(display, root, &mask, 1);
}

}  // namespace

std::unique_ptr<X11TapConnection> X11TapConnection::open(Callback callback, Enabled enabled,
                                                         std::shared_ptr<PostedKeys> posted) {
  auto display = X11Display::open();
  if (!display) return nullptr;
  std::unique_ptr<X11TapConnection> connection(new X11TapConnection(
      std::move(display), std::move(callback), std::move(enabled), std::move(posted)));
  return connection;
}

X11TapConnection::X11TapConnection(std::unique_ptr<X11Display> display, Callback callback,
                                   Enabled enabled, std::shared_ptr<PostedKeys> posted)
    : display_(std::move(display)),
      callback_(std::move(callback)),
      enabled_(std::move(enabled)),
      posted_(std::move(posted)) {
  Display* dpy = display_->get();
  selectRawKeys(dpy, display_->root());
  nameConnection(dpy, display_->root());
  findPostingDevices();
  down_ = keysDown(dpy);  // modifiers already held count in the first events' flags
  XFlush(dpy);
}

// The keyboards through which clients post keys: XTEST's, one per master keyboard.
void X11TapConnection::findPostingDevices() {
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display_->get(), XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    std::string_view name = devices[i].name ? devices[i].name : "";
    if (devices[i].use == XISlaveKeyboard && name.find("XTEST") != std::string_view::npos)
      xtestDevices_.insert(devices[i].deviceid);
  }
  if (devices) XIFreeDeviceInfo(devices);
}

bool X11TapConnection::queued() const {
  return display_->alive() && XEventsQueued(display_->get(), QueuedAlready) > 0;
}

bool X11TapConnection::process() {
  Display* dpy = display_->get();
  while (display_->alive() && XPending(dpy) > 0) {
    XEvent event;
    XNextEvent(dpy, &event);
    handle(event);
  }
  return display_->alive();
}

void X11TapConnection::handle(XEvent& event) {
  Display* dpy = display_->get();
  if (event.type == KeyPress) {
    answerGrab(event.xkey.keycode);
  } else if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    regrab();  // the lock modifiers may have moved
  } else if (event.type == GenericEvent && event.xcookie.extension == display_->xinputOpcode() &&
             XGetEventData(dpy, &event.xcookie)) {
    auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
    if (event.xcookie.evtype == XI_RawKeyPress || event.xcookie.evtype == XI_RawKeyRelease)
      handleRaw(raw->detail, raw->sourceid, event.xcookie.evtype == XI_RawKeyPress);
    XFreeEventData(dpy, &event.xcookie);
  }
}

void X11TapConnection::handleRaw(unsigned xKeyCode, int sourceDevice, bool press) {
  if (xKeyCode >= 256) return;
  bool wasDown = down_.test(xKeyCode);
  down_.set(xKeyCode, press);
  bool own = xtestDevices_.contains(sourceDevice) && posted_->take(xKeyCode, press);
  auto keyCode = productKeyCode(xKeyCode);
  if (!keyCode || !enabled_()) return;  // no code in the product's vocabulary: not reported

  std::uint32_t type = press ? tapevent::keyDown : tapevent::keyUp;
  bool repeat = press && wasDown;
  if (isModifierKey(*keyCode)) {
    if (repeat) return;  // a held modifier changes no flags
    type = tapevent::flagsChanged;
  }
  TapVerdict verdict =
      callback_(type, XTapEvent(*keyCode, flagsOfKeysDown(down_), repeat ? 1 : 0, own));
  if (press && grabbed_.contains(*keyCode)) verdicts_[xKeyCode] = verdict;
}

// A grabbed press froze the keyboard until answered. Swallowed: it stays with this client,
// and the keyboard is let go at once so that typing during the hold reaches the application.
// Letting go thaws the keyboard too; thawing first would hand the keys typed meanwhile to this
// client, still grabbing. Passed: it goes on to the focused window as if never grabbed.
void X11TapConnection::answerGrab(unsigned xKeyCode) {
  Display* dpy = display_->get();
  std::optional<TapVerdict> verdict;
  if (xKeyCode < 256) verdict.swap(verdicts_[xKeyCode]);
  if (verdict == TapVerdict::swallow) {
    XUngrabKeyboard(dpy, CurrentTime);
  } else {
    XAllowEvents(dpy, ReplayKeyboard, CurrentTime);
  }
  XFlush(dpy);
}

void X11TapConnection::grab(const std::set<std::int64_t>& keyCodes, GrabRefused refused) {
  wanted_ = keyCodes;
  refused_ = std::move(refused);
  regrab();
}

void X11TapConnection::regrab() {
  Display* dpy = display_->get();
  Window root = display_->root();
  XUngrabKey(dpy, AnyKey, AnyModifier, root);
  grabbed_.clear();
  unsigned locks = lockModifierMask(dpy);
  for (std::int64_t keyCode : wanted_) {
    auto xKeyCode = xKeyCodeOf(keyCode);
    if (!xKeyCode) continue;  // no such key on this keyboard
    display_->syncErrors();
    // Every subset of the lock modifiers, so Caps Lock or Num Lock on changes nothing.
    for (unsigned mods = locks;; mods = (mods - 1) & locks) {
      XGrabKey(dpy, static_cast<int>(*xKeyCode), mods, root, False, GrabModeAsync, GrabModeSync);
      if (mods == 0) break;
    }
    if (display_->syncErrors() > 0) {
      XUngrabKey(dpy, static_cast<int>(*xKeyCode), AnyModifier, root);
      if (refused_) refused_(keyCode);
      continue;
    }
    grabbed_.insert(keyCode);
  }
  XFlush(dpy);
}

}  // namespace corvane::helper::linuxdesktop
