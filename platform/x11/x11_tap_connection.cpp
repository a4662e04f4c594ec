// Raw key events in, the product's key events out; grabbed presses answered as the callback
// says.
#include "platform/x11/x11_tap_connection.h"

#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/x11/x11_key_state.h"

namespace corvane::helper::x11 {
namespace {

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

std::unique_ptr<X11TapConnection> X11TapConnection::open(
    Callback callback, Enabled enabled, std::shared_ptr<linuxdesktop::PostedKeys> posted,
    LayoutRead layoutRead) {
  auto display = X11Display::open();
  if (!display) return nullptr;
  std::unique_ptr<X11TapConnection> connection(
      new X11TapConnection(std::move(display), std::move(callback), std::move(enabled),
                           std::move(posted), std::move(layoutRead)));
  return connection;
}

X11TapConnection::X11TapConnection(std::unique_ptr<X11Display> display, Callback callback,
                                   Enabled enabled,
                                   std::shared_ptr<linuxdesktop::PostedKeys> posted,
                                   LayoutRead layoutRead)
    : display_(std::move(display)),
      callback_(std::move(callback)),
      enabled_(std::move(enabled)),
      posted_(std::move(posted)),
      layoutRead_(std::move(layoutRead)) {
  Display* dpy = display_->get();
  selectRawKeys(dpy, display_->root());
  nameConnection(dpy, display_->root());
  findPostingDevices();
  readLayout();
  down_ = keysDown(dpy);  // modifiers already held count in the first events' flags
  XFlush(dpy);
}

void X11TapConnection::readLayout() {
  layout_ = std::make_shared<const linuxdesktop::KeyLayout>(readKeyLayout(display_->get()));
  if (layoutRead_) layoutRead_(layout_);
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
  if (event.type == KeyPress || event.type == KeyRelease) {
    answerGrab(event.xkey);
  } else if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    readLayout();
    regrab();  // the lock modifiers and the swallowed keys may have moved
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
  bool own = xtestDevices_.contains(sourceDevice) && posted_->take(xKeyCode, press);
  auto verdict = report(xKeyCode, press, own);
  if (press && verdict && grabbed_.contains(*layout_->productKeyCode(xKeyCode)))
    verdicts_[xKeyCode] = *verdict;
  if (!press) verdicts_[xKeyCode].reset();  // a press the grab never took
}

// The callback's verdict; nothing when the event is not reported.
std::optional<TapVerdict> X11TapConnection::report(unsigned xKeyCode, bool press, bool own) {
  bool wasDown = down_.test(xKeyCode);
  down_.set(xKeyCode, press);
  auto keyCode = layout_->productKeyCode(xKeyCode);
  if (!keyCode || !enabled_()) return std::nullopt;  // no code in the product's vocabulary

  KeyEventKind kind = press ? KeyEventKind::keyDown : KeyEventKind::keyUp;
  bool repeat = press && wasDown;
  if (layout_->isModifier(xKeyCode)) {
    if (repeat) return std::nullopt;  // a held modifier changes no flags
    kind = KeyEventKind::modifierChanged;
  }
  return callback_(TapKeyEvent{kind, *keyCode, layout_->flagsOfKeysDown(down_), repeat, own});
}

// Core key events reach this client only while one of its grabs is active: the grabbed press
// that started it, and whatever was typed before this thread let go. The grabs never freeze
// the keyboard (a stopped helper must not stop the user's typing), so letting go comes after
// the fact: at once, and what must not be swallowed is handed on to the focused window. While
// this client grabs, the server gives it no raw events (it counts the grab as their delivery),
// so a key typed meanwhile is reported from its core event.
void X11TapConnection::answerGrab(XKeyEvent& event) {
  Display* dpy = display_->get();
  if (event.keycode < 256) {
    bool press = event.type == KeyPress;
    std::optional<TapVerdict> verdict;
    if (press) verdict.swap(verdicts_[event.keycode]);
    if (!verdict) verdict = report(event.keycode, press, posted_->take(event.keycode, press));
    auto keyCode = layout_->productKeyCode(event.keycode);
    bool grabbedKey = keyCode && grabbed_.contains(*keyCode);
    if (press && grabbedKey) grabStartedAt_ = event.time;  // a press that starts a grab
    // Only the keys grabbed for it can be swallowed, as when no grab is active.
    bool swallowed = verdict == TapVerdict::swallow && grabbedKey;
    // Keys typed long after the grab began were typed while this process was stopped: handed
    // on now, they would land wherever the focus has gone since.
    bool stale = static_cast<std::uint32_t>(event.time - grabStartedAt_) > kReplayWindowMs;
    // Handed on before letting go, so that it comes ahead of the keys typed after.
    if (!swallowed && !stale) forwardToFocus(event);
  }
  XUngrabKeyboard(dpy, CurrentTime);
  XFlush(dpy);
}

// The focused window gets the event as the server would have given it, marked as sent by a
// client (as every replay through another client is).
void X11TapConnection::forwardToFocus(XKeyEvent& event) {
  Display* dpy = display_->get();
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  if (focus == None) return;
  XEvent copy{};
  copy.xkey = event;
  copy.xkey.window = focus == PointerRoot ? display_->root() : focus;
  copy.xkey.subwindow = None;
  long mask = event.type == KeyPress ? KeyPressMask : KeyReleaseMask;
  XSendEvent(dpy, focus == PointerRoot ? PointerWindow : InputFocus, True, mask, &copy);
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
    linuxdesktop::XKeySet keys = layout_->xKeyCodesOf(keyCode);
    if (keys.none()) continue;  // no such key on this keyboard
    display_->syncErrors();
    for (unsigned x = 0; x < 256; ++x) {
      if (!keys.test(x)) continue;
      // Every subset of the lock modifiers, so Caps Lock or Num Lock on changes nothing.
      for (unsigned mods = locks;; mods = (mods - 1) & locks) {
        XGrabKey(dpy, static_cast<int>(x), mods, root, False, GrabModeAsync, GrabModeAsync);
        if (mods == 0) break;
      }
    }
    if (display_->syncErrors() > 0) {
      for (unsigned x = 0; x < 256; ++x)
        if (keys.test(x)) XUngrabKey(dpy, static_cast<int>(x), AnyModifier, root);
      if (refused_) refused_(keyCode);
      continue;
    }
    grabbed_.insert(keyCode);
  }
  XFlush(dpy);
}

}  // namespace corvane::helper::x11
