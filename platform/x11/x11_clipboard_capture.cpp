/*
 * Reads another owner's clipboard in two rounds over one connection: first the list of targets,
 * then every data target picked from it. Each round sends all its requests before it waits, and
 * one event loop matches answers to requests by window. Both rounds share one start time, one
 * last-answer time and one byte count, so the limits hold for the read as a whole. A read cut
 * short by time, size, cancellation or a new owner hands back no targets, not a part of them.
 */
#include "platform/x11/x11_clipboard_capture.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/x11/x11_clipboard_targets.h"
#include "platform/x11/x11_image_formats.h"

namespace corvane::helper::x11 {
namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// How often a wait looks whether the read was called off.
constexpr int kCancelCheckMs = 50;

// One conversion in flight: a window of its own, so that owners which key transfers by the
// requestor alone keep them apart.
struct Pending {
  Window window = None;
  Atom target = None;
  bool incr = false;
  bool done = false;
  PropertyValue value{None, 8, {}};
};

// Good for one run: the clock starts in the constructor and the byte count is never reset.
class Reader {
 public:
  Reader(Display* display, const CaptureLimits& limits, const std::atomic<bool>* cancelled)
      : display_(display),
        limits_(limits),
        cancelled_(cancelled),
        atoms_(internClipboardAtoms(display)) {
    start_ = now();
    lastAnswer_ = start_;
  }

  SelectionCapture run() {
    SelectionCapture result;
    result.state = SelectionCapture::State::complete;
    result.owner = XGetSelectionOwner(display_, atoms_.clipboard);
    // An empty clipboard is a complete read with no targets, not a failure.
    if (result.owner == None) return result;
    std::vector<std::string> listed;
    auto listing = convertAll({atoms_.targets});
    if (!listing) return incomplete(result);
    if (listing->front().type != None) {
      listed = namesOfAtoms(display_, atomsIn(listing->front()));
    } else {
      // An owner that cannot list its targets may still hold text.
      listed = {xtarget::utf8String, xtarget::string};
    }
    auto names = targetsToRead(listed);
    std::vector<Atom> targets;
    for (const auto& name : names) targets.push_back(atomNamed(display_, name));
    auto values = convertAll(targets);
    // The owner is looked up again because a change during the read could mix the answers of two
    // owners in one result.
    if (!values || XGetSelectionOwner(display_, atoms_.clipboard) != result.owner)
      return incomplete(result);
    for (std::size_t i = 0; i < names.size(); ++i)
      result.targets.push_back({names[i], std::move((*values)[i])});
    result.madeFromPng = targetsMadeFromPng(listed);
    result.bytes = bytes_;
    return result;
  }

 private:
  SelectionCapture incomplete(SelectionCapture& result) {
    result.state = SelectionCapture::State::incomplete;
    result.targets.clear();
    return std::move(result);
  }

  // Every target's answer (type None when refused); nothing when one is missing at the end of
  // a wait or the bytes passed the limit.
  std::optional<std::vector<PropertyValue>> convertAll(const std::vector<Atom>& targets) {
    std::vector<Pending> pending(targets.size());
    Window root = DefaultRootWindow(display_);
    for (std::size_t i = 0; i < targets.size(); ++i) {
      pending[i].target = targets[i];
      pending[i].window = XCreateSimpleWindow(display_, root, -10, -10, 1, 1, 0, 0, 0);
      XSelectInput(display_, pending[i].window, PropertyChangeMask);
      // Every request names the same property; the separate windows keep the answers from
      // overwriting each other.
      XConvertSelection(display_, atoms_.clipboard, targets[i], atoms_.replyProperties[0],
                        pending[i].window, CurrentTime);
    }
    XFlush(display_);
    bool ok = waitAll(pending);
    std::vector<PropertyValue> values;
    for (auto& p : pending) {
      values.push_back(std::move(p.value));
      XDestroyWindow(display_, p.window);
    }
    XFlush(display_);
    if (!ok) return std::nullopt;
    return values;
  }

  bool waitAll(std::vector<Pending>& pending) {
    auto left = [&] {
      return std::count_if(pending.begin(), pending.end(),
                           [](const Pending& p) { return !p.done; });
    };
    while (left() > 0) {
      if (overCap()) return false;
      double t = now();
      // The earlier limit wins: with 6 quiet and 12 budget seconds, a last answer at second 2 ends
      // the wait at 8, one at second 9 ends it at 12, not 15.
      double deadline =
          std::min(start_ + limits_.budgetSeconds, lastAnswer_ + limits_.quietSeconds);
      if (t >= deadline || (cancelled_ && cancelled_->load())) return false;
      // Events may already sit in Xlib's queue, where a poll on the socket would not see them.
      if (XPending(display_) == 0) {
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        // Rounded up, so that a remainder under a millisecond does not become a zero timeout and a
        // busy loop.
        poll(&fd, 1, std::min(kCancelCheckMs, static_cast<int>(std::ceil((deadline - t) * 1000))));
        if (XPending(display_) == 0) continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      handle(event, pending);
    }
    // The answer that finishes the last target may also be the one that passes the limit, after
    // the loop's own check.
    return !overCap();
  }

  bool overCap() const { return bytes_ > limits_.maxBytes || announcedOverCap_; }

  Pending* find(std::vector<Pending>& pending, Window window) {
    for (auto& p : pending)
      if (p.window == window && !p.done) return &p;
    return nullptr;
  }

  void handle(const XEvent& event, std::vector<Pending>& pending) {
    if (event.type == SelectionNotify) {
      Pending* p = find(pending, event.xselection.requestor);
      if (!p || p->incr || event.xselection.target != p->target) return;
      lastAnswer_ = now();
      if (event.xselection.property == None) {
        p->done = true;  // refused
        return;
      }
      auto value = readProperty(display_, p->window, event.xselection.property, true);
      // A property that cannot be read counts as refused: the value keeps type None and the other
      // targets go on.
      if (!value) {
        p->done = true;
        return;
      }
      if (value->type == atoms_.incr) {
        p->incr = true;
        reserve(*p, *value);
        return;
      }
      bytes_ += value->bytes.size();
      p->value = std::move(*value);
      p->done = true;
      return;
    }
    if (event.type != PropertyNotify || event.xproperty.state != PropertyNewValue) return;
    Pending* p = find(pending, event.xproperty.window);
    // Writing the property raises this event for a plain answer and for the INCR announcement too;
    // until `incr` is set it is left to the SelectionNotify, which reads the property itself.
    if (!p || !p->incr || event.xproperty.atom != atoms_.replyProperties[0]) return;
    auto step = readProperty(display_, p->window, event.xproperty.atom, true);
    if (!step) return;
    lastAnswer_ = now();
    if (step->bytes.empty()) {
      p->done = true;
      return;
    }
    // The announcement's own type was INCR, so the real type and format come from the parts.
    p->value.type = step->type;
    p->value.format = step->format;
    // Counted even when the part is not kept, so that `overCap` sees the excess and ends the read.
    bytes_ += step->bytes.size();
    if (bytes_ <= limits_.maxBytes)
      p->value.bytes.insert(p->value.bytes.end(), step->bytes.begin(), step->bytes.end());
  }

  // The size an INCR transfer announces, when it fits: one allocation instead of doublings.
  // One that does not fit ends the read at once, before any of it is held.
  void reserve(Pending& p, const PropertyValue& announced) {
    if (announced.bytes.size() < 4) return;
    std::uint32_t size = 0;
    std::memcpy(&size, announced.bytes.data(), 4);
    // With the default limit of 160 MiB and 100 MiB already counted, an announced 50 MiB is
    // reserved, while 70 MiB ends the read.
    if (bytes_ + size <= limits_.maxBytes) {
      p.value.bytes.reserve(size);
    } else {
      announcedOverCap_ = true;
    }
  }

  Display* display_;
  CaptureLimits limits_;
  // Borrowed, and may be null: then only the limits end a wait early.
  const std::atomic<bool>* cancelled_;
  ClipboardAtoms atoms_;
  double start_ = 0;
  double lastAnswer_ = 0;
  std::size_t bytes_ = 0;
  bool announcedOverCap_ = false;
};

}  // namespace

namespace {

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<std::string> targetsMadeFromPng(const std::vector<std::string>& names) {
  std::vector<std::string> result;
  // Without the PNG there is nothing to make the other formats from, so `targetsToRead` then keeps
  // them.
  if (!listed(names, losslessImageTarget)) return result;
  for (const auto& name : names)
    if (imageFormatOf(name) && !listed(result, name)) result.push_back(name);
  return result;
}

std::vector<std::string> targetsToRead(const std::vector<std::string>& names) {
  // The owner encodes each image format on request, about a second each for a large one;
  // the PNG holds the image losslessly and the others are made from it when asked.
  const auto made = targetsMadeFromPng(names);
  // A listing of TARGETS, UTF8_STRING, UTF8_STRING gives one UTF8_STRING: the first is no data
  // target, the last a duplicate.
  std::vector<std::string> result;
  for (const auto& name : names)
    if (isDataTarget(name) && !listed(result, name) && !listed(made, name)) result.push_back(name);
  return result;
}

SelectionCapture captureClipboard(const std::string& displayName, const CaptureLimits& limits,
                                  const std::atomic<bool>* cancelled) {
  DisplayPtr display(XOpenDisplay(displayName.c_str()));
  // A default result has the state `failed`, which sets this apart from an empty clipboard.
  if (!display) return {};
  return Reader(display.get(), limits, cancelled).run();
}

}  // namespace corvane::helper::x11
