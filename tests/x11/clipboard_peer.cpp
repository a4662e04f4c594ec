/*
 * Runs an X11 client on its own thread and drives it with closures queued from other threads. Most
 * public methods go through call(), which queues a task, writes a byte to a pipe to wake the
 * thread and waits until the task has run. The thread alternates between tasks and X events, and
 * handle() passes requests to serve() or save(), owner changes to ownerChanged(), and property
 * deletions to the next INCR chunk. A task that needs another client's answer waits in
 * waitEvent(), which goes on handling unrelated events meanwhile. The display and the clipboard
 * state belong to that thread, so they need no lock; the mutex covers only the task queue and the
 * stop flag.
 */
#include "tests/x11/clipboard_peer.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>

namespace corvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Property data as Xlib wants it: format 32 as longs.
std::vector<long> asLongs(const std::vector<std::uint8_t>& bytes) {
  // Only whole units are kept: 10 bytes give 2 longs and the last 2 bytes are dropped.
  std::vector<long> units(bytes.size() / 4);
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t unit;
    std::memcpy(&unit, &bytes[i * 4], 4);
    units[i] = unit;
  }
  return units;
}

// The count given to XChangeProperty is in units of `format`, not in bytes: 12 bytes are 3 units
// at format 32, 6 at 16 and 12 at 8. `format` must be one of these three.
void put(Display* d, Window w, Atom property, Atom type, int format,
         const std::vector<std::uint8_t>& bytes) {
  if (format == 32) {
    auto units = asLongs(bytes);
    XChangeProperty(d, w, property, type, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(units.data()), static_cast<int>(units.size()));
  } else {
    XChangeProperty(d, w, property, type, format, PropModeReplace, bytes.data(),
                    static_cast<int>(bytes.size() / (format / 8)));
  }
}

// Type, format and bytes of a property, deleted once read; nothing when it does not exist.
std::optional<std::tuple<Atom, int, std::vector<std::uint8_t>>> take(Display* d, Window w,
                                                                     Atom property) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The length is in 4-byte units, so 1 << 28 asks for up to 1 GiB in one read. That matters
  // because the server deletes the property only when nothing of it is left unread, and that
  // deletion is also what asks an INCR owner for its next step.
  if (XGetWindowProperty(d, w, property, 0, 1 << 28, True, AnyPropertyType, &type, &format, &count,
                         &after, &data) != Success)
    return std::nullopt;
  std::vector<std::uint8_t> bytes;
  if (format == 32) {
    for (unsigned long i = 0; i < count; ++i) {
      // Xlib hands out format 32 as longs, 8 bytes each on 64-bit Linux. Keeping the low 4 bytes
      // of each gives the packed form that asLongs() expands again.
      auto unit = static_cast<std::uint32_t>(reinterpret_cast<long*>(data)[i]);
      auto* p = reinterpret_cast<std::uint8_t*>(&unit);
      bytes.insert(bytes.end(), p, p + 4);
    }
  } else if (data) {
    bytes.assign(data, data + count * (format / 8));
  }
  if (data) XFree(data);
  // A type of None means there is no such property. One that exists but is empty still comes back,
  // with no bytes, and convert() needs that difference to see the end of an INCR transfer.
  if (type == None) return std::nullopt;
  return std::tuple{type, format, std::move(bytes)};
}

}  // namespace

void PrintTo(const PeerTarget& target, std::ostream* out) {
  *out << "{" << target.target << ", " << target.type << "/" << target.format << ", "
       << target.bytes.size() << " bytes";
  if (target.bytes.size() <= 64)
    *out << " \"" << std::string(target.bytes.begin(), target.bytes.end()) << "\"";
  *out << "}";
}

PeerTarget textTarget(const std::string& target, const std::string& text) {
  return {target, target, 8, std::vector<std::uint8_t>(text.begin(), text.end())};
}

std::vector<std::uint8_t> pngLike(std::size_t size) {
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // A fixed pattern, so equal sizes give equal bytes: index 8 holds 248, index 9 holds 279 - 256 =
  // 23. A size below 8 still yields the 8 signature bytes.
  for (std::size_t i = bytes.size(); i < size; ++i)
    bytes.push_back(static_cast<std::uint8_t>(i * 31));
  return bytes;
}

void sortByTarget(std::vector<PeerTarget>& targets) {
  std::sort(targets.begin(), targets.end(),
            [](const PeerTarget& a, const PeerTarget& b) { return a.target < b.target; });
}

std::optional<std::vector<PeerTarget>> clipboardNow() {
  // This reader has no pump, so the calling thread is blocked while it reads. An owner that
  // answers from that same thread cannot reply until the wait runs out.
  ClipboardPeer reader;
  if (reader.owner() == None) return std::nullopt;
  auto all = reader.readAllAsManager();
  if (all) sortByTarget(*all);
  return all;
}

ClipboardPeer::ClipboardPeer(std::function<void()> pump) : pump_(std::move(pump)) {
  if (pipe(wake_) != 0) return;
  // The thread starts in the body, once every member it uses is initialised. The call below then
  // waits for the first connection attempt; if that fails, display_ stays null and later tasks try
  // again through open().
  thread_ = std::thread([this] { run(); });
  call([this] { open(); });
}

ClipboardPeer::~ClipboardPeer() {
  {
    // run() looks at stop_ before it takes new tasks, so tasks still queued are dropped, and a
    // future from pasteLater() that was not yet served reports a broken promise. The join has to
    // come before the pipe is closed, since the thread polls and reads it.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  if (write(wake_[1], "x", 1) < 0) {
  }
  if (thread_.joinable()) thread_.join();
  close(wake_[0]);
  close(wake_[1]);
}

// Must not be called on the peer thread, which would wait for itself; readAllAsManager() checks
// for that. Because the caller stays here until the task is done, tasks may capture its locals by
// reference.
void ClipboardPeer::call(std::function<void()> task) {
  // Shared because std::function needs a copyable closure and a promise can only be moved.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back([task = std::move(task), done] {
      task();
      done->set_value();
    });
  }
  // Without a pipe the constructor starts no thread. The write then fails and the call returns
  // with the task not run, which leaves callers with their default results.
  if (write(wake_[1], "x", 1) < 0) return;
  // With a pump the wait is cut into 1 ms slices, so that a backend on this thread gets to answer
  // the very request the task is waiting for.
  while (finished.wait_for(std::chrono::milliseconds(pump_ ? 1 : 50)) != std::future_status::ready)
    if (pump_) pump_();
}

void ClipboardPeer::run() {
  for (;;) {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      if (stop_) break;
      // The queue is emptied under the lock but run outside it, so other threads can add tasks
      // while one is waiting for an answer.
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    // Events Xlib has already read into its queue no longer make the socket readable, so they must
    // be drained before the poll. A task may also have closed the display, hence the check.
    while (display_ && XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      handle(event);
    }
    // poll ignores a negative descriptor, so a peer without a connection still wakes for tasks.
    pollfd fds[2] = {{wake_[0], POLLIN, 0},
                     {display_ ? ConnectionNumber(display_) : -1, POLLIN, 0}};
    poll(fds, 2, 100);
    if (fds[0].revents & POLLIN) {
      // Wake bytes are not counted against tasks: each turn takes the whole queue, so one read may
      // swallow several of them.
      char buffer[64];
      if (read(wake_[0], buffer, sizeof buffer) < 0) {
      }
    }
  }
  if (display_) XCloseDisplay(display_);
}

void ClipboardPeer::open() {
  // Doing nothing when connected lets tasks begin with open(). A new connection owns no selection
  // and has a new window, so what was tied to the old one is reset below; the counters, lastRead_,
  // the chunk size and the general answer delay carry over.
  if (display_) return;
  display_ = XOpenDisplay(nullptr);
  if (!display_) return;
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  // Needed for the peer's own waits: the timestamp in takeClipboard() and the INCR steps in
  // convert() both arrive as PropertyNotify on this window.
  XSelectInput(display_, window_, PropertyChangeMask);
  owned_.clear();
  manager_ = false;
  refiller_ = false;
  targetDelays_.clear();
  transfers_.clear();
}

Atom ClipboardPeer::atom(const std::string& text) {
  return XInternAtom(display_, text.c_str(), False);
}

std::string ClipboardPeer::name(Atom value) {
  if (value == None) return "";
  char* text = XGetAtomName(display_, value);
  std::string result = text ? text : "";
  if (text) XFree(text);
  return result;
}

// The deadline covers the whole wait, not each event. `out` is overwritten by events that were not
// awaited too, so it means something only when this returns true.
bool ClipboardPeer::waitEvent(const std::function<bool(const XEvent&)>& awaited, XEvent& out) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(kWaitSeconds);
  while (Clock::now() < deadline) {
    while (XPending(display_)) {
      XNextEvent(display_, &out);
      if (awaited(out)) return true;
      // Keeps the peer answering others during its own wait. handle() can itself end up in another
      // waitEvent(), through save() or ownerChanged().
      handle(out);
    }
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    poll(&fd, 1, 20);
  }
  return false;
}

std::optional<PeerTarget> ClipboardPeer::convert(Atom selection, Atom target) {
  Atom property = atom("PEER_REPLY");
  // Clears what an earlier conversion may have left, so that it is not taken for this answer.
  XDeleteProperty(display_, window_, property);
  XConvertSelection(display_, selection, target, property, window_, CurrentTime);
  XEvent event;
  if (!waitEvent(
          [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == window_ &&
                   e.xselection.target == target;
          },
          event) ||
      event.xselection.property == None)
    return std::nullopt;
  // For an INCR answer this read also deletes the header, which tells the owner to send the first
  // step.
  auto value = take(display_, window_, property);
  if (!value) return std::nullopt;
  auto [type, format, bytes] = std::move(*value);
  PeerTarget result{name(target), name(type), format, std::move(bytes)};
  // INCR is only an announcement; the real type and format come with the steps. Each step gets its
  // own wait of kWaitSeconds, so a long transfer may take longer than that in total.
  if (type != atom("INCR")) return result;
  result.bytes.clear();
  for (;;) {
    if (!waitEvent(
            [&](const XEvent& e) {
              return e.type == PropertyNotify && e.xproperty.window == window_ &&
                     e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
            },
            event))
      return std::nullopt;
    auto step = take(display_, window_, property);
    // The notification was for a value already taken, so wait for the next one. An empty value, by
    // contrast, ends the transfer.
    if (!step) continue;
    auto& [stepType, stepFormat, stepBytes] = *step;
    if (stepBytes.empty()) return result;
    result.type = name(stepType);
    result.format = stepFormat;
    result.bytes.insert(result.bytes.end(), stepBytes.begin(), stepBytes.end());
  }
}

void ClipboardPeer::takeClipboard(std::vector<PeerTarget> targets) {
  // A real timestamp, from an empty property append.
  XChangeProperty(display_, window_, atom("PEER_STAMP"), XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  if (!waitEvent(
          [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window_ &&
                   e.xproperty.atom == atom("PEER_STAMP");
          },
          event))
    return;
  // Reached only with a server time in hand; on a timeout above, the earlier content and ownership
  // stay as they were.
  owned_ = std::move(targets);
  ownedAt_ = event.xproperty.time;
  XSetSelectionOwner(display_, atom("CLIPBOARD"), window_, ownedAt_);
  // Returns once the server has processed the claim. Whether it was granted is not reported here;
  // copy() asks the server itself.
  XSync(display_, False);
}

void ClipboardPeer::serve(const XSelectionRequestEvent& request) {
  // The sleeps hold up the whole peer thread, other requests and calls included. Delays add up: an
  // answer delay of 0.1 and two entries of 0.2 for the same target make 0.5 seconds.
  if (answerDelay_ > 0) std::this_thread::sleep_for(std::chrono::duration<double>(answerDelay_));
  for (const auto& [target, seconds] : targetDelays_)
    if (target == request.target)
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  // None tells the requestor it was refused, and stays unless data is actually written below.
  reply.property = None;
  // Older clients may send no property; the convention is then to use the target's name as the
  // property.
  Atom property = request.property ? request.property : request.target;
  // owned_ is not cleared when another client takes the clipboard, so the server is asked whether
  // this content still counts.
  bool owns = request.selection == atom("CLIPBOARD") &&
              XGetSelectionOwner(display_, request.selection) == window_;
  if (owns && request.target == atom("TARGETS")) {
    std::vector<std::uint8_t> list;
    auto add = [&](Atom a) {
      auto unit = static_cast<std::uint32_t>(a);
      auto* p = reinterpret_cast<std::uint8_t*>(&unit);
      list.insert(list.end(), p, p + 4);
    };
    add(atom("TARGETS"));
    add(atom("TIMESTAMP"));
    for (const auto& t : owned_) add(atom(t.target));
    put(display_, request.requestor, property, XA_ATOM, 32, list);
    reply.property = property;
  } else if (owns) {
    auto it = std::find_if(owned_.begin(), owned_.end(),
                           [&](const PeerTarget& t) { return atom(t.target) == request.target; });
    // Data of exactly chunkBytes_ still goes out in one piece.
    if (it != owned_.end() && it->bytes.size() > chunkBytes_) {
      // The requestor's deletions drive the transfer, so they must be watched before the header is
      // written, or the first could be missed.
      XSelectInput(display_, request.requestor, PropertyChangeMask);
      std::vector<std::uint8_t> size(4);
      auto total = static_cast<std::uint32_t>(it->bytes.size());
      std::memcpy(size.data(), &total, 4);
      put(display_, request.requestor, property, atom("INCR"), 32, size);
      // The transfer keeps its own copy, so a later copy() that replaces owned_ does not change
      // data already on its way.
      transfers_.push_back({request.requestor, property, *it, 0});
      reply.property = property;
    } else if (it != owned_.end()) {
      put(display_, request.requestor, property, atom(it->type), it->format, it->bytes);
      reply.property = property;
    }
  }
  XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
  XFlush(display_);
}

void ClipboardPeer::save(const XSelectionRequestEvent& request) {
  // Store what the owner lets a manager keep, then own the clipboard with it.
  ++saves_;
  // Has to happen before takeClipboard(), after which the owner's data can no longer be asked for.
  auto stored = readAllAsManager();
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = stored && !stored->empty() ? request.property : None;
  // The clipboard is claimed before the reply goes out, because the requestor may exit as soon as
  // it gets it.
  if (stored && !stored->empty()) takeClipboard(std::move(*stored));
  XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
  XFlush(display_);
}

void ClipboardPeer::ownerChanged(Window owner) {
  // The peer's own claims, refills among them, are reported too and must not be read back.
  if (owner == window_) return;
  if (owner != None) {
    // What a history tool keeps of each owner: its text, unless asked to leave it alone.
    if (auto all = readAllAsManager()) {
      std::vector<PeerTarget> text;
      for (auto& t : *all)
        if (t.target == "UTF8_STRING") text.push_back(std::move(t));
      // An owner without text, or one that asks to be left alone, leaves the previous text in
      // place for the next refill.
      if (!text.empty()) lastRead_ = std::move(text);
    }
    return;
  }
  if (lastRead_.empty()) return;
  ++refills_;
  // Passed as a copy, so the same text can be put back again later.
  takeClipboard(lastRead_);
}

void ClipboardPeer::handle(XEvent& event) {
  // XFixes event numbers are assigned by the server at run time, so the type is compared with the
  // base that becomeRefiller() queried.
  if (refiller_ && xfixesEvent_ >= 0 && event.type == xfixesEvent_ + XFixesSelectionNotify) {
    ownerChanged(reinterpret_cast<XFixesSelectionNotifyEvent&>(event).owner);
    return;
  }
  if (event.type == SelectionRequest) {
    const auto& request = event.xselectionrequest;
    if (manager_ && request.selection == atom("CLIPBOARD_MANAGER") &&
        request.target == atom("SAVE_TARGETS"))
      save(request);
    else
      serve(request);
  } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
      if (it->requestor != event.xproperty.window || it->property != event.xproperty.atom) continue;
      // A deletion means the requestor has taken the last piece. With 600000 bytes and the default
      // chunk of 262144, the steps are 262144, 262144 and 75712 bytes, then 0: that empty one
      // marks the end, and the transfer is erased after it.
      std::size_t size = std::min(chunkBytes_, it->data.bytes.size() - it->offset);
      std::vector<std::uint8_t> chunk(it->data.bytes.begin() + it->offset,
                                      it->data.bytes.begin() + it->offset + size);
      put(display_, it->requestor, it->property, atom(it->data.type), it->data.format, chunk);
      it->offset += size;
      if (size == 0) transfers_.erase(it);
      XFlush(display_);
      break;
    }
  }
}

bool ClipboardPeer::connected() {
  bool result = false;
  call([&] {
    open();
    result = display_ != nullptr;
  });
  return result;
}

bool ClipboardPeer::copy(std::vector<PeerTarget> targets) {
  bool result = false;
  call([&] {
    open();
    if (!display_) return;
    takeClipboard(std::move(targets));
    // Asks the server, since a claim can be ignored or overtaken by another client.
    result = XGetSelectionOwner(display_, atom("CLIPBOARD")) == window_;
  });
  return result;
}

std::future<ClipboardPeer::LatePaste> ClipboardPeer::pasteLater(const std::string& target) {
  auto promise = std::make_shared<std::promise<LatePaste>>();
  auto result = promise->get_future();
  {
    std::lock_guard lock(mutex_);
    // Captures by value, unlike the tasks given to call(), because the caller moves on at once.
    // Nothing is pumped here either: an owner on the caller's thread answers only if the caller
    // keeps it running.
    tasks_.push_back([this, target, promise] {
      open();
      auto data = display_ ? convert(atom("CLIPBOARD"), atom(target)) : std::nullopt;
      // The time is taken on the peer thread when the answer is complete, not when the caller
      // collects it.
      promise->set_value({std::move(data), Clock::now()});
    });
  }
  if (write(wake_[1], "x", 1) < 0) {
  }
  return result;
}

void ClipboardPeer::setAnswerDelay(double seconds) {
  call([&] { answerDelay_ = seconds; });
}

void ClipboardPeer::setChunkBytes(std::size_t bytes) {
  call([&] { chunkBytes_ = bytes; });
}

std::optional<PeerTarget> ClipboardPeer::paste(const std::string& target) {
  std::optional<PeerTarget> result;
  call([&] {
    open();
    if (display_) result = convert(atom("CLIPBOARD"), atom(target));
  });
  return result;
}

std::optional<std::vector<std::optional<PeerTarget>>> ClipboardPeer::pasteMultiple(
    const std::vector<std::string>& targets) {
  std::optional<std::vector<std::optional<PeerTarget>>> result;
  call([&] {
    open();
    if (!display_) return;
    std::vector<std::uint8_t> pairs;
    auto add = [&](Atom a) {
      auto unit = static_cast<std::uint32_t>(a);
      auto* p = reinterpret_cast<std::uint8_t*>(&unit);
      pairs.insert(pairs.end(), p, p + 4);
    };
    for (std::size_t i = 0; i < targets.size(); ++i) {
      add(atom(targets[i]));
      // Each target gets a property of its own, so the answers cannot overwrite one another.
      add(atom("PEER_PART_" + std::to_string(i)));
    }
    Atom pairType = atom("ATOM_PAIR");
    put(display_, window_, atom("PEER_PAIRS"), pairType, 32, pairs);
    XConvertSelection(display_, atom("CLIPBOARD"), atom("MULTIPLE"), atom("PEER_PAIRS"), window_,
                      CurrentTime);
    XEvent event;
    if (!waitEvent(
            [&](const XEvent& e) {
              return e.type == SelectionNotify && e.xselection.target == atom("MULTIPLE");
            },
            event) ||
        event.xselection.property == None)
      return;
    // The owner marks a refused target by setting the property of its pair to None, so the list is
    // read back before the parts.
    auto answered = take(display_, window_, atom("PEER_PAIRS"));
    if (!answered) return;
    const auto& list = std::get<2>(*answered);
    result.emplace();
    // A pair takes 8 bytes with the property in the second half: for i = 1 it is at bytes 12 to
    // 15, so the list must hold at least 16. A shorter list gives fewer results than targets.
    for (std::size_t i = 0; i < targets.size() && (i * 2 + 1) * 4 + 4 <= list.size(); ++i) {
      std::uint32_t part;
      std::memcpy(&part, &list[(i * 2 + 1) * 4], 4);
      auto value = part == None ? std::nullopt : take(display_, window_, part);
      if (!value) {
        result->push_back(std::nullopt);
        continue;
      }
      auto& [type, format, bytes] = *value;
      result->push_back(PeerTarget{targets[i], name(type), format, bytes});
    }
  });
  return result;
}

std::optional<std::vector<std::string>> ClipboardPeer::targets() {
  std::optional<std::vector<std::string>> result;
  call([&] {
    open();
    if (!display_) return;
    auto list = convert(atom("CLIPBOARD"), atom("TARGETS"));
    if (!list) return;
    result.emplace();
    for (std::size_t i = 0; i + 4 <= list->bytes.size(); i += 4) {
      std::uint32_t unit;
      std::memcpy(&unit, &list->bytes[i], 4);
      result->push_back(name(unit));
    }
  });
  return result;
}

std::optional<std::vector<PeerTarget>> ClipboardPeer::readAllAsManager() {
  std::optional<std::vector<PeerTarget>> result;
  auto read = [&] {
    auto list = convert(atom("CLIPBOARD"), atom("TARGETS"));
    if (!list) return;
    // From here on the result exists: an empty list means nothing was readable or the owner wants
    // to be left alone, while no result means TARGETS went unanswered.
    result.emplace();
    std::vector<PeerTarget> all;
    for (std::size_t i = 0; i + 4 <= list->bytes.size(); i += 4) {
      std::uint32_t unit;
      std::memcpy(&unit, &list->bytes[i], 4);
      std::string target = name(unit);
      // These belong to the protocol and carry no clipboard data.
      if (target == "TARGETS" || target == "TIMESTAMP" || target == "MULTIPLE" ||
          target == "SAVE_TARGETS")
        continue;
      auto data = convert(atom("CLIPBOARD"), unit);
      if (!data) continue;
      std::string text(data->bytes.begin(), data->bytes.end());
      // The hint may be listed after the text, so what was read is kept in `all` and published
      // only at the end; returning here discards it.
      if (target == "x-kde-passwordManagerHint" && text == "secret") return;  // leave it alone
      all.push_back(std::move(*data));
    }
    *result = std::move(all);
  };
  // save() and ownerChanged() already run on the peer thread, where call() would wait forever.
  if (std::this_thread::get_id() == thread_.get_id()) {
    read();
  } else {
    call([&] {
      open();
      if (display_) read();
    });
  }
  return result;
}

Window ClipboardPeer::owner() {
  Window result = None;
  call([&] {
    open();
    if (display_) result = XGetSelectionOwner(display_, atom("CLIPBOARD"));
  });
  return result;
}

bool ClipboardPeer::ownsClipboard() {
  bool result = false;
  call([&] {
    open();
    result = display_ && XGetSelectionOwner(display_, atom("CLIPBOARD")) == window_;
  });
  return result;
}

void ClipboardPeer::exitApplication() {
  call([&] {
    if (!display_) return;
    // Closing the connection destroys the window, and the server then leaves the selections it
    // owned without an owner.
    XCloseDisplay(display_);
    display_ = nullptr;
    window_ = None;
  });
}

void ClipboardPeer::setTargetDelay(const std::string& target, double seconds) {
  call([&] {
    // The atom needs a connection, and opening one clears the delays, so this has to come before
    // the new entry. A delay is forgotten again when the peer exits and reconnects.
    open();
    if (display_) targetDelays_.emplace_back(atom(target), seconds);
  });
}

bool ClipboardPeer::pasteAndVanish(const std::string& target) {
  bool result = false;
  call([&] {
    open();
    if (!display_) return;
    Atom property = atom("PEER_REPLY");
    XConvertSelection(display_, atom("CLIPBOARD"), atom(target), property, window_, CurrentTime);
    XEvent event;
    if (!waitEvent(
            [&](const XEvent& e) {
              return e.type == SelectionNotify && e.xselection.requestor == window_;
            },
            event) ||
        event.xselection.property == None)
      return;
    auto header = take(display_, window_, property);  // deleting it asks for the first step
    // Any other answer leaves the peer connected and reports false.
    if (!header || std::get<0>(*header) != atom("INCR")) return;
    if (!waitEvent(
            [&](const XEvent& e) {
              return e.type == PropertyNotify && e.xproperty.window == window_ &&
                     e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
            },
            event))
      return;
    // Deleting the first step asks for a second one, which this client is gone too early to read.
    take(display_, window_, property);
    XCloseDisplay(display_);
    display_ = nullptr;
    window_ = None;
    result = true;
  });
  return result;
}

bool ClipboardPeer::becomeRefiller() {
  bool result = false;
  call([&] {
    open();
    int error = 0;
    if (!display_ || !XFixesQueryExtension(display_, &xfixesEvent_, &error)) return;
    // Besides a new owner, this reports an owner whose window is destroyed or whose client
    // disconnects, which is how the clipboard becomes empty when an application exits.
    XFixesSelectSelectionInput(display_, window_, atom("CLIPBOARD"),
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    refiller_ = true;
    // The owner already present causes no event, so it is read now; if there is none, text
    // remembered from earlier is put back at once.
    ownerChanged(XGetSelectionOwner(display_, atom("CLIPBOARD")));
    result = true;
  });
  return result;
}

int ClipboardPeer::refills() {
  int result = 0;
  call([&] { result = refills_; });
  return result;
}

bool ClipboardPeer::becomeManager() {
  bool result = false;
  call([&] {
    open();
    if (!display_) return;
    XSetSelectionOwner(display_, atom("CLIPBOARD_MANAGER"), window_, CurrentTime);
    // Only one client can own the selection, so the role is taken on only if the server confirms
    // it.
    manager_ = XGetSelectionOwner(display_, atom("CLIPBOARD_MANAGER")) == window_;
    result = manager_;
  });
  return result;
}

int ClipboardPeer::saves() {
  int result = 0;
  call([&] { result = saves_; });
  return result;
}

}  // namespace corvane::testing
