#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "helper/paste/pasteboard.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_selection_owner.h"
#include "platform/linux/x11_selection_property.h"

namespace corvane::helper::linuxdesktop {

// The user's clipboard as the X11 CLIPBOARD selection, on the main context's connection. This
// process owns it through a hidden window of its own and serves what it wrote when another
// client converts it; reading another owner's clipboard converts each target and waits for the
// answer on the main thread, a bounded time per step, while still answering requests for the
// selection this process owns. The change count follows XFixes selection-owner events, less
// this process's own changes, checked against the owner at every read.
class X11Clipboard final : public Pasteboard {
 public:
  // Longest wait for one answer of another client (a conversion, one INCR step).
  static constexpr double conversionTimeoutSeconds = 0.5;
  // Longest wait for a clipboard manager to take the content at exit.
  static constexpr double handOffTimeoutSeconds = 1.0;

  // Nothing when the server lacks XFixes.
  static std::unique_ptr<X11Clipboard> create(std::shared_ptr<MainDisplay> main);
  ~X11Clipboard() override;
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  std::int64_t changeCount() override;
  std::optional<std::vector<std::shared_ptr<PasteboardItem>>> items() override;
  bool clearContents() override;
  bool writeItems(std::vector<NewPasteboardItem> items) override;
  bool setString(const std::string& text, const std::string& type) override;
  void handOffToClipboardManager() override;

  // The hidden window that owns the selection (0 without a connection).
  Window window();
  // Stamps the following writes with `stamp` instead of the server's time now, as a client
  // acting on an old event does; the server refuses one older than the clipboard's last change.
  void stampWrites(std::optional<Time> stamp) { writeStamp_ = stamp; }

 private:
  struct Link {
    X11Display* display;
    Window window;
    ClipboardAtoms atoms;
    SelectionOwner owner;
  };

  explicit X11Clipboard(std::shared_ptr<MainDisplay> main);
  // The link, the connection opened again if it was lost: only at the start of a port call,
  // since a new connection replaces the link.
  Link* link();
  // The link as it is, never replaced.
  Link* live();
  void refreshCount(Link& link);
  // One target of the current owner's clipboard, as it answered.
  struct Conversion {
    enum class Answer { ok, refused, timedOut } answer = Answer::refused;
    PropertyValue value;
  };
  Conversion convert(Atom selection, Atom target);

  void connected(X11Display& display);
  bool isClipboardEvent(const XEvent& event) const;
  static Bool isClipboardEventOf(Display*, XEvent* event, XPointer self);
  void handle(XEvent& event);
  void ownerChanged(Window owner, Time stamp, bool setByClient);
  // Handles the clipboard events already received.
  void pump();
  // Waits for the event `awaited` accepts, serving the clipboard meanwhile.
  bool waitFor(const std::function<bool(const XEvent&)>& awaited, XEvent& out, double seconds);
  // The rest of an answer sent in INCR steps.
  Conversion readSteps(Atom property);
  std::optional<Time> serverTime();
  bool take(OwnedContent content);
  bool setOwner(Window owner, std::optional<OwnedContent> content);
  std::optional<PasteboardData> read(Window owner, const std::string& type);
  std::shared_ptr<PasteboardItem> ownItem();

  friend class X11ClipboardItem;

  std::shared_ptr<MainDisplay> main_;
  MainDisplay::Subscription subscription_ = 0;
  std::unique_ptr<Link> link_;
  std::int64_t changeCount_ = 0;
  Window lastOwner_ = None;
  // The owner changes this process made, told apart from everyone else's by their time.
  std::deque<std::pair<Window, Time>> ownChanges_;
  // An owner that did not answer in time, skipped until the selection changes hands.
  Window hungOwner_ = None;
  bool waiting_ = false;
  bool handingOff_ = false;
  unsigned nextReply_ = 0;
  std::optional<Time> writeStamp_;
};

}  // namespace corvane::helper::linuxdesktop
