#include "platform/x11/x11_clipboard.h"

#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "platform/x11/x11_clipboard_targets.h"
#include "platform/x11/x11_image_formats.h"

namespace corvane::helper::x11 {

namespace {

// Own changes remembered to tell their XFixes events apart; more than enough for the events
// still on their way.
constexpr std::size_t kOwnChangesKept = 32;

// What a provider fills when this process reads its own promised data.
class OwnFill final : public PromisedItem {
 public:
  void setString(const std::string& text, const std::string&) override {
    value = PasteboardBytes(text.begin(), text.end());
  }
  std::optional<PasteboardBytes> value;
};

// The content this process owns, read in process: nothing goes through the server, and a
// promised type is read as something other than a paste.
class OwnItem final : public PasteboardItem {
 public:
  explicit OwnItem(OwnedContent content) : content_(std::move(content)) {}
  std::vector<std::string> types() override {
    std::vector<std::string> names;
    for (const auto& [type, data] : content_.data) names.push_back(type);
    for (const auto& [type, provider] : content_.promised)
      if (!content_.data.count(type)) names.push_back(type);
    return names;
  }
  std::optional<PasteboardData> data(const std::string& type) override {
    if (auto it = content_.data.find(type); it != content_.data.end()) return it->second;
    auto it = content_.promised.find(type);
    if (it == content_.promised.end() || !it->second) return std::nullopt;
    OwnFill fill;
    it->second->provideData(fill, type, PasteboardRead::notPaste);
    if (!fill.value) return std::nullopt;
    return PasteboardData(std::move(*fill.value));
  }

 private:
  OwnedContent content_;
};

}  // namespace

// Another client's clipboard, as read whole by a capture.
class X11ClipboardItem final : public PasteboardItem {
 public:
  struct Entry {
    std::string type;
    std::optional<PasteboardData> data;  // nothing when the owner refused the target
  };
  X11ClipboardItem(std::vector<Entry> entries, bool complete)
      : entries_(std::move(entries)), complete_(complete) {}
  std::vector<std::string> types() override {
    std::vector<std::string> names;
    for (const auto& entry : entries_) names.push_back(entry.type);
    return names;
  }
  std::optional<PasteboardData> data(const std::string& type) override {
    for (const auto& entry : entries_)
      if (entry.type == type) return entry.data;
    return std::nullopt;
  }
  std::optional<PasteboardData> takeData(const std::string& type) override {
    for (auto& entry : entries_)
      if (entry.type == type) return std::exchange(entry.data, std::nullopt);
    return std::nullopt;
  }
  bool complete() override { return complete_; }

 private:
  std::vector<Entry> entries_;
  bool complete_;
};

std::unique_ptr<X11Clipboard> X11Clipboard::create(std::shared_ptr<MainDisplay> main) {
  X11Display* display = main->get();
  if (!display || display->xfixesEventBase() < 0) return nullptr;
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(main)));
}

X11Clipboard::X11Clipboard(std::shared_ptr<MainDisplay> main) : main_(std::move(main)) {
  subscription_ = main_->subscribe([this](X11Display& display) { connected(display); },
                                   [this](XEvent& event) { handle(event); });
}

X11Clipboard::~X11Clipboard() {
  joinWorkers();
  main_->unsubscribe(subscription_);
  if (link_ && link_->display == main_->get()) {
    XDestroyWindow(link_->display->get(), link_->window);
    XFlush(link_->display->get());
  }
}

void X11Clipboard::connected(X11Display& display) {
  bool reconnected = link_ != nullptr;
  bool owned = link_ && link_->owner.owns();
  link_.reset();
  if (display.xfixesEventBase() < 0) return;
  Display* d = display.get();
  Window window = XCreateSimpleWindow(d, display.root(), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(d, window, PropertyChangeMask);
  XStoreName(d, window, "com.corvane.helper.clipboard");
  ClipboardAtoms atoms = internClipboardAtoms(d);
  XFixesSelectSelectionInput(d, window, atoms.clipboard,
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  link_ = std::make_unique<Link>(
      Link{&display, window, atoms, SelectionOwner(d, window, atoms, main_->context())});
  // Whatever changed while there was no connection (this process's ownership went with the
  // old one) is a change.
  Window owner = XGetSelectionOwner(d, atoms.clipboard);
  if (reconnected && (owned || owner != lastOwner_)) ++changeCount_;
  lastOwner_ = owner;
}

X11Clipboard::Link* X11Clipboard::live() {
  return link_ && link_->display->alive() ? link_.get() : nullptr;
}

X11Clipboard::Link* X11Clipboard::link() {
  X11Display* display = main_->get();  // reopens a lost connection, which calls `connected`
  if (!display || !link_ || link_->display != display || !display->alive()) return nullptr;
  return link_.get();
}

Window X11Clipboard::window() {
  Link* l = link();
  return l ? l->window : None;
}

void X11Clipboard::ownerChanged(Window owner, Time stamp, bool setByClient) {
  bool own = setByClient && std::find(ownChanges_.begin(), ownChanges_.end(),
                                      std::pair{owner, stamp}) != ownChanges_.end();
  if (own) return;  // counted when it was made
  if (link_ && owner != link_->window) link_->owner.drop();
  lastOwner_ = owner;
  ++changeCount_;
}

std::int64_t X11Clipboard::changeCount() {
  if (Link* l = link()) refreshCount(*l);
  return changeCount_;
}

void X11Clipboard::refreshCount(Link& l) {
  // A round trip: every owner change made before now has been reported by then.
  Window owner = XGetSelectionOwner(l.display->get(), l.atoms.clipboard);
  pump();
  if (l.owner.owns() && owner != l.window) {
    l.owner.drop();
    lastOwner_ = owner;
    ++changeCount_;
  }
}

std::shared_ptr<PasteboardItem> X11Clipboard::ownItem() {
  return std::make_shared<OwnItem>(link_->owner.content());
}

std::optional<std::vector<std::shared_ptr<PasteboardItem>>> X11Clipboard::items() {
  Link* l = link();
  if (!l) return std::nullopt;
  refreshCount(*l);
  std::vector<std::shared_ptr<PasteboardItem>> result;
  if (l->owner.owns()) {
    result.push_back(ownItem());
    return result;
  }
  Window owner = XGetSelectionOwner(l->display->get(), l->atoms.clipboard);
  if (owner == None) return result;
  SelectionCapture capture = takeCapture(*l, owner);
  if (capture.state == SelectionCapture::State::failed) return std::nullopt;
  const bool complete =
      capture.state == SelectionCapture::State::complete && capture.owner == owner;
  std::vector<Atom> types;
  for (const auto& target : capture.targets) types.push_back(target.value.type);
  auto typeNames = namesOfAtoms(l->display->get(), types);
  std::vector<X11ClipboardItem::Entry> entries;
  for (std::size_t i = 0; i < capture.targets.size(); ++i) {
    auto& [target, value] = capture.targets[i];
    X11ClipboardItem::Entry entry{typeOfTarget(target), std::nullopt};
    if (value.type != None)
      entry.data =
          PasteboardData(std::move(value.bytes), PasteboardTypeTag{typeNames[i], value.format});
    entries.push_back(std::move(entry));
  }
  // Held as the PNG only; the owner's other formats are made from it when asked.
  for (const auto& target : capture.madeFromPng) {
    PasteboardTypeTag tag{target, 8, typeOfTarget(losslessImageTarget)};
    entries.push_back({typeOfTarget(target), PasteboardData({}, std::move(tag))});
  }
  result.push_back(std::make_shared<X11ClipboardItem>(std::move(entries), complete));
  return result;
}

void X11Clipboard::joinWorkers() {
  prefetched_->cancelled = true;
  if (worker_.joinable()) worker_.join();
  for (auto& [shared, thread] : retired_) {
    shared->cancelled = true;
    thread.join();
  }
  retired_.clear();
}

void X11Clipboard::reapWorkers() {
  // Older reads that ended are joined at once.
  std::erase_if(retired_, [](auto& retired) {
    auto& [shared, thread] = retired;
    std::lock_guard lock(shared->mutex);
    if (!shared->done) return false;
    thread.join();
    return true;
  });
}

void X11Clipboard::rememberStamp(std::int64_t count, Time stamp) {
  knownStamp_ = {count, stamp};
}

std::optional<Time> X11Clipboard::stampOf(std::int64_t count) const {
  if (knownStamp_.first != count) return std::nullopt;
  return knownStamp_.second;
}

void X11Clipboard::prefetch(std::function<void()> ready) {
  Link* l = link();
  Display* display = l ? l->display->get() : nullptr;
  if (!l || l->owner.owns() || XGetSelectionOwner(display, l->atoms.clipboard) == None) {
    ready();
    return;
  }
  reapWorkers();
  // Every change stamped up to this time has been reported once the time is known: a write
  // stamped with it is refused if the clipboard changed hands since.
  auto stamp = serverTime();
  refreshCount(*l);
  if (stamp) rememberStamp(changeCount_, *stamp);
  {
    // A read of this very clipboard under way (an earlier paste's) serves this one too: it is
    // neither waited for here nor started again.
    std::unique_lock lock(prefetched_->mutex);
    if (prefetchedCount_ == changeCount_ && !prefetched_->cancelled) {
      if (!prefetched_->done) {
        prefetched_->waiting.push_back(std::move(ready));
        return;
      }
      if (prefetched_->capture) {
        lock.unlock();
        ready();
        return;
      }
    }
  }
  // A read of an older clipboard goes on for the pastes waiting for it (they will find the
  // clipboard moved on): never joined here, only once it ended. Not called off either, as its
  // owner may still answer windows that must then exist.
  if (worker_.joinable()) retired_.emplace_back(prefetched_, std::move(worker_));
  prefetched_ = std::make_shared<Prefetched>();
  prefetched_->waiting.push_back(std::move(ready));
  prefetchedCount_ = changeCount_;
  worker_ = std::thread(
      [shared = prefetched_, name = std::string(DisplayString(display)), limits = limits_] {
        auto capture = captureClipboard(name, limits, &shared->cancelled);
        std::vector<std::function<void()>> waiting;
        {
          std::lock_guard lock(shared->mutex);
          shared->capture = std::move(capture);
          shared->done = true;
          waiting = std::move(shared->waiting);
        }
        if (!shared->cancelled)
          for (auto& ready : waiting) ready();
      });
}

bool X11Clipboard::prefetchDone() {
  std::lock_guard lock(prefetched_->mutex);
  return prefetched_->done;
}

SelectionCapture X11Clipboard::takeCapture(Link& l, Window owner) {
  if (worker_.joinable() && prefetchedCount_ == changeCount_ && !prefetched_->cancelled) {
    // The read of this clipboard is under way: waited for, serving the clipboard meanwhile.
    while (!prefetchDone()) {
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (prefetchDone() && worker_.joinable()) worker_.join();
  {
    std::lock_guard lock(prefetched_->mutex);
    auto& capture = prefetched_->capture;
    bool current = capture && prefetchedCount_ == changeCount_ && capture->owner == owner;
    std::optional<SelectionCapture> taken = std::exchange(capture, std::nullopt);
    if (current) return std::move(*taken);
  }
  if (auto stamp = serverTime()) {
    refreshCount(l);
    rememberStamp(changeCount_, *stamp);
  }
  // Read now, still on a thread of its own; this one serves the clipboard meanwhile.
  auto reading =
      std::async(std::launch::async, [name = std::string(DisplayString(l.display->get())),
                                      limits = limits_] { return captureClipboard(name, limits); });
  while (reading.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) pump();
  return reading.get();
}

bool X11Clipboard::setOwner(Window owner, std::optional<OwnedContent> content,
                            std::optional<Time> stamp) {
  Link* l = live();
  if (!l) return false;
  auto at = writeStamp_ ? writeStamp_ : stamp ? stamp : serverTime();
  if (!at) return false;
  Display* display = l->display->get();
  XSetSelectionOwner(display, l->atoms.clipboard, owner, *at);
  if (XGetSelectionOwner(display, l->atoms.clipboard) != owner) return false;
  ownChanges_.emplace_back(owner, *at);
  if (ownChanges_.size() > kOwnChangesKept) ownChanges_.pop_front();
  if (content) {
    l->owner.take(std::move(*content), *at);
  } else {
    l->owner.drop();
  }
  lastOwner_ = owner;
  ++changeCount_;
  rememberStamp(changeCount_, *at);
  return true;
}

bool X11Clipboard::clearContents() {
  // Nobody owns an empty clipboard.
  return link() && setOwner(None, std::nullopt, std::nullopt);
}

bool X11Clipboard::take(OwnedContent content, std::optional<Time> stamp) {
  Link* l = link();
  return l && setOwner(l->window, std::move(content), stamp);
}

namespace {

// A selection holds one item: the items' types together, the first item's data for a type
// several of them have.
OwnedContent contentOf(std::vector<NewPasteboardItem>& items) {
  OwnedContent content;
  for (auto& item : items) {
    for (auto& [type, data] : item.data) content.data.try_emplace(type, std::move(data));
    for (const auto& type : item.promisedTypes)
      if (item.provider && !content.data.count(type))
        content.promised.try_emplace(type, item.provider);
    if (!content.pasterPid) content.pasterPid = item.pasterPid;
  }
  return content;
}

}  // namespace

bool X11Clipboard::writeItems(std::vector<NewPasteboardItem> items) {
  return take(contentOf(items));
}

Pasteboard::Replaced X11Clipboard::replaceContents(std::vector<NewPasteboardItem> items,
                                                   std::int64_t ifChangeCount) {
  return replaceContentsTaking(items, ifChangeCount);
}

Pasteboard::Replaced X11Clipboard::replaceContentsTaking(std::vector<NewPasteboardItem>& items,
                                                         std::int64_t ifChangeCount) {
  Link* l = link();
  if (!l) return Replaced::no;
  refreshCount(*l);
  if (changeCount_ != ifChangeCount) return Replaced::no;
  // Ownership passes straight from the last owner: the clipboard is never without one, which
  // tools that refill an empty clipboard would take back.
  auto stamp = stampOf(ifChangeCount);
  if (items.empty()) return setOwner(None, std::nullopt, stamp) ? Replaced::yes : Replaced::no;
  if (!setOwner(l->window, OwnedContent{}, stamp)) return Replaced::no;
  // Taken only now that the ownership is this process's: a refused write leaves them alone.
  live()->owner.take(contentOf(items), live()->owner.stamp());
  items.clear();
  return Replaced::yes;
}

bool X11Clipboard::setString(const std::string& text, const std::string& type) {
  OwnedContent content;
  content.data[type] = PasteboardBytes(text.begin(), text.end());
  return take(std::move(content));
}

Pasteboard::Replaced X11Clipboard::replaceWithText(const std::string& text,
                                                   std::int64_t ifChangeCount) {
  std::vector<NewPasteboardItem> items(1);
  items[0].data[pbtype::plainText] = PasteboardBytes(text.begin(), text.end());
  return replaceContents(std::move(items), ifChangeCount);
}

double X11Clipboard::handOffSecondsFor(std::size_t bytes) {
  return handOffTimeoutSeconds + handOffSecondsPerMegabyte * static_cast<double>(bytes) / 1e6;
}

void X11Clipboard::handOffToClipboardManager() {
  Link* l = link();
  if (!l) return;
  refreshCount(*l);
  Display* display = l->display->get();
  if (!l->owner.owns() || XGetSelectionOwner(display, l->atoms.clipboardManager) == None) return;
  // The manager converts each target it keeps from this process, then answers.
  Atom property = l->atoms.replyProperties[nextReply_++ % l->atoms.replyProperties.size()];
  writeProperty(display, l->window, property, atomList(l->atoms, l->owner.heldTargets()));
  XConvertSelection(display, l->atoms.clipboardManager, l->atoms.saveTargets, property, l->window,
                    l->owner.stamp());
  handingOff_ = true;
  const auto limit = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(handOffSecondsFor(l->owner.dataBytes())));
  for (bool answered = false; !answered;) {
    const double left =
        std::chrono::duration<double>(limit - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    const auto steps = l->owner.steps();
    XEvent event;
    answered = waitFor(
        [&](const XEvent& e) {
          return e.type == SelectionNotify && e.xselection.selection == l->atoms.clipboardManager;
        },
        event, std::min(handOffStallSeconds, left));
    if (l->owner.steps() == steps) break;  // the manager stopped reading
  }
  handingOff_ = false;
}

}  // namespace corvane::helper::x11
