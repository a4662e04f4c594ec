#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "helper/paste/pasteboard.h"
#include "platform/x11/x11_clipboard_capture.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_selection_owner.h"
#include "platform/x11/x11_selection_property.h"

namespace corvane::helper::x11 {

// The user's clipboard as the X11 CLIPBOARD selection, on the main context's connection. This
// process owns it through a hidden window of its own and serves what it wrote when another
// client converts it. Another owner's clipboard is read whole on a worker thread with a
// connection of its own, every target at once (`captureClipboard`), while the main thread goes
// on. The change count follows XFixes selection-owner events, less this process's own
// changes, checked against the owner at every read.
class X11Clipboard final : public Pasteboard {
 public:
  // Longest wait for one answer of another client (the server's time, a hand-off).
  static constexpr double conversionTimeoutSeconds = 0.5;
  // A clipboard manager reads what it keeps at exit: the wait lasts while it keeps reading, at
  // most this long plus the time per megabyte. A pause of `handOffStallSeconds` ends it: a
  // manager starved on a loaded machine pauses over a second between two parts of a large
  // clipboard.
  static constexpr double handOffTimeoutSeconds = 1.0;
  static constexpr double handOffSecondsPerMegabyte = 0.25;
  static constexpr double handOffStallSeconds = 3.0;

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
  Replaced replaceContents(std::vector<NewPasteboardItem> items,
                           std::int64_t ifChangeCount) override;
  Replaced replaceContentsTaking(std::vector<NewPasteboardItem>& items,
                                 std::int64_t ifChangeCount) override;
  Replaced replaceWithText(const std::string& text, std::int64_t ifChangeCount) override;
  void prefetch(std::function<void()> ready) override;
  void handOffToClipboardManager() override;

  // What one read of another owner's clipboard may take.
  void setCaptureLimits(const CaptureLimits& limits) { limits_ = limits; }
  // Seconds the hand-off at exit waits for the content's size.
  static double handOffSecondsFor(std::size_t bytes);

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

  void connected(X11Display& display);
  bool isClipboardEvent(const XEvent& event) const;
  static Bool isClipboardEventOf(Display*, XEvent* event, XPointer self);
  void handle(XEvent& event);
  void ownerChanged(Window owner, Time stamp, bool setByClient);
  PasteboardRead readOf(Link& link, Window requestor);
  // Handles the clipboard events already received.
  void pump();
  // Waits for the event `awaited` accepts, serving the clipboard meanwhile.
  bool waitFor(const std::function<bool(const XEvent&)>& awaited, XEvent& out, double seconds);
  std::optional<Time> serverTime();
  bool take(OwnedContent content, std::optional<Time> stamp = std::nullopt);
  bool setOwner(Window owner, std::optional<OwnedContent> content, std::optional<Time> stamp);
  std::shared_ptr<PasteboardItem> ownItem();
  // The prefetched read, if it still is the clipboard's; else a read now.
  SelectionCapture takeCapture(Link& link, Window owner);
  // Calls off every read and waits for their threads.
  void joinWorkers();
  // Joins the older reads that ended.
  void reapWorkers();
  bool prefetchDone();
  // The time of a change count, known when the count was read for a capture or set by a write.
  void rememberStamp(std::int64_t count, Time stamp);
  std::optional<Time> stampOf(std::int64_t count) const;

  std::shared_ptr<MainDisplay> main_;
  MainDisplay::Subscription subscription_ = 0;
  std::unique_ptr<Link> link_;
  std::int64_t changeCount_ = 0;
  Window lastOwner_ = None;
  // The owner changes this process made, told apart from everyone else's by their time.
  std::deque<std::pair<Window, Time>> ownChanges_;
  bool waiting_ = false;
  bool handingOff_ = false;
  unsigned nextReply_ = 0;
  std::optional<Time> writeStamp_;
  std::pair<std::int64_t, Time> knownStamp_{-1, CurrentTime};

  CaptureLimits limits_;
  // The worker's read and the change count it began at.
  struct Prefetched {
    std::mutex mutex;
    std::optional<SelectionCapture> capture;
    bool done = false;
    // Called once the read ended, on the worker: the prefetches this read serves.
    std::vector<std::function<void()>> waiting;
    // Set when the read is of no more use: it ends and `waiting` is not called.
    std::atomic<bool> cancelled{false};
  };
  std::shared_ptr<Prefetched> prefetched_ = std::make_shared<Prefetched>();
  std::int64_t prefetchedCount_ = -1;
  std::thread worker_;
  // Reads of older clipboards, until their threads end.
  std::vector<std::pair<std::shared_ptr<Prefetched>, std::thread>> retired_;
};

}  // namespace corvane::helper::x11
