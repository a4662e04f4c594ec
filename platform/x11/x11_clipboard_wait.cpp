// X11Clipboard: the events of the clipboard, and the waits for another client's answers.
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <chrono>
#include <cmath>

#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_workspace_props.h"

namespace corvane::helper::x11 {
namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool X11Clipboard::isClipboardEvent(const XEvent& event) const {
  if (!link_) return false;
  const Link& l = *link_;
  switch (event.type) {
    case SelectionRequest:
      return event.xselectionrequest.owner == l.window;
    case SelectionClear:
      return event.xselectionclear.window == l.window;
    case SelectionNotify:
      return event.xselection.requestor == l.window;
    case PropertyNotify:
      return event.xproperty.window == l.window || l.owner.sendsTo(event.xproperty.window);
    case DestroyNotify:
      return l.owner.sendsTo(event.xdestroywindow.window);
    default:
      return event.type == l.display->xfixesEventBase() + XFixesSelectionNotify;
  }
}

Bool X11Clipboard::isClipboardEventOf(Display*, XEvent* event, XPointer self) {
  return reinterpret_cast<const X11Clipboard*>(self)->isClipboardEvent(*event) ? True : False;
}

void X11Clipboard::handle(XEvent& event) {
  if (!isClipboardEvent(event)) return;
  Link& l = *link_;
  switch (event.type) {
    case SelectionRequest:
      l.owner.serve(event.xselectionrequest, readOf(l, event.xselectionrequest.requestor));
      return;
    case DestroyNotify:
      l.owner.requestorGone(event.xdestroywindow.window);
      return;
    case SelectionClear:
      if (event.xselectionclear.selection == l.atoms.clipboard) l.owner.drop();
      return;
    case PropertyNotify:
      if (event.xproperty.window != l.window) l.owner.propertyChanged(event.xproperty);
      return;
    case SelectionNotify:
      return;  // an answer that came after its wait gave up
    default: {
      const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
      if (notify.selection == l.atoms.clipboard)
        ownerChanged(notify.owner, notify.selection_timestamp,
                     notify.subtype == XFixesSetSelectionOwnerNotify);
    }
  }
}

PasteboardRead X11Clipboard::readOf(Link& l, Window requestor) {
  // A clipboard manager storing the content at hand-off never pastes.
  if (handingOff_) return PasteboardRead::notPaste;
  auto paster = l.owner.pasterPid();
  if (!paster) return PasteboardRead::paste;
  // Only the application pasted into claims the text: a history tool reading every new owner
  // is served, and that is all. A requestor whose process is unknown may be the paste.
  int pid = clientPidOf(l.display->get(), requestor);
  return pid == 0 || pid == *paster ? PasteboardRead::paste : PasteboardRead::notPaste;
}

void X11Clipboard::pump() {
  Link* l = link_.get();
  if (!l) return;
  XEvent event;
  while (l->display->alive() && XCheckIfEvent(l->display->get(), &event, isClipboardEventOf,
                                              reinterpret_cast<XPointer>(this)))
    handle(event);
}

bool X11Clipboard::waitFor(const std::function<bool(const XEvent&)>& awaited, XEvent& out,
                           double seconds) {
  Link* l = link_.get();
  // Nothing here waits twice at once: serving a request never waits.
  if (!l || waiting_) return false;
  waiting_ = true;
  const double deadline = now() + seconds;
  Display* display = l->display->get();
  bool found = false;
  while (!found && l->display->alive()) {
    XEvent event;
    while (!found &&
           XCheckIfEvent(display, &event, isClipboardEventOf, reinterpret_cast<XPointer>(this))) {
      if (awaited(event)) {
        out = event;
        found = true;
      } else {
        handle(event);
      }
    }
    double left = deadline - now();
    if (found || left <= 0) break;
    XFlush(display);
    pollfd fd{l->display->fd(), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::ceil(left * 1000)));
    XEventsQueued(display, QueuedAfterReading);
  }
  waiting_ = false;
  return found;
}

std::optional<Time> X11Clipboard::serverTime() {
  Link* l = live();
  if (!l) return std::nullopt;
  // An empty append changes nothing but is stamped with the server's time.
  XChangeProperty(l->display->get(), l->window, l->atoms.stampProperty, l->atoms.integer, 8,
                  PropModeAppend, nullptr, 0);
  XEvent event;
  if (!waitFor(
          [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == l->window &&
                   e.xproperty.atom == l->atoms.stampProperty;
          },
          event, conversionTimeoutSeconds))
    return std::nullopt;
  return event.xproperty.time;
}

}  // namespace corvane::helper::x11
