#include "platform/wayland/sway_event_tap.h"

#include <poll.h>

#include <iterator>

#include "helper/system/keyboard_codes.h"
#include "platform/wayland/sway_bindings.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/wlr_key_synthesis.h"

namespace corvane::helper::wayland {
namespace {

using linuxdesktop::XKeySet;

// F13 to F20, keys no application uses, often chosen for a shortcut.
constexpr std::int64_t kSpareFunctionKeys[] = {105, 107, 113, 106, 64, 79, 80, 90};

// The keys a new shortcut is usually made of, in `layout`.
std::set<std::int64_t> recordableKeys(const linuxdesktop::KeyLayout& layout) {
  std::set<std::int64_t> keys(std::begin(kSpareFunctionKeys), std::end(kSpareFunctionKeys));
  for (unsigned key = 8; key < 256; ++key) {
    auto code = layout.productKeyCode(key);
    if (code && layout.isModifier(key) && *code != keycode::capsLock) keys.insert(*code);
  }
  return keys;
}

struct BoundTapEvent final : public TapEvent {
  std::int64_t code;
  std::uint64_t flagBits;
  bool own;
  BoundTapEvent(std::int64_t c, std::uint64_t f, bool o) : code(c), flagBits(f), own(o) {}
  std::int64_t keyCode() const override { return code; }
  std::uint64_t flags() const override { return flagBits; }
  std::int64_t autorepeat() const override { return 0; }  // bound without repeat
  bool postedByThisProcess() const override { return own; }
};

bool readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN);
}

// Two sockets: binding events on one, commands on the other, so that no answer waits behind
// an event.
class SwayTapConnection final : public linuxdesktop::TapConnection {
 public:
  SwayTapConnection(SwayEventTap& port, SwayIpc events, SwayIpc commands,
                    EventTap::Callback callback, linuxdesktop::ThreadedEventTap::Enabled enabled,
                    std::shared_ptr<linuxdesktop::PostedKeys> posted)
      : port_(port),
        events_(std::move(events)),
        commands_(std::move(commands)),
        callback_(std::move(callback)),
        enabled_(std::move(enabled)),
        posted_(std::move(posted)) {}
  // What is held stays bound: better a key swallowed until this process binds it again than
  // the compositor crashing at its release.
  ~SwayTapConnection() override { bind({}); }
  SwayTapConnection(const SwayTapConnection&) = delete;
  SwayTapConnection& operator=(const SwayTapConnection&) = delete;

  int fd() const override { return events_.fd(); }
  void registerKeys() override { bind(enabled_() ? port_.keysToBind() : std::set<std::int64_t>{}); }
  void enablingChanged() override { registerKeys(); }
  bool process() override;

 private:
  void bind(const std::set<std::int64_t>& keyCodes);
  void unbind(const XKeySet& keys);
  void handle(const BoundKeyEvent& event);
  void reloaded();

  SwayEventTap& port_;
  SwayIpc events_;
  SwayIpc commands_;
  const EventTap::Callback callback_;
  const linuxdesktop::ThreadedEventTap::Enabled enabled_;
  std::shared_ptr<linuxdesktop::PostedKeys> posted_;
  std::set<std::int64_t> bound_;  // product key codes
  XKeySet boundKeys_;             // their XKB key codes
  XKeySet down_;
  bool unbindDeferred_ = false;  // a key no longer wanted is held
};

// Binds what is wanted and not bound, unbinds the rest. A key whose binding sway refuses is
// reported and left unbound. A key held down stays bound until its release: sway keeps a
// pointer to the release binding of a held key, and removing that binding crashes it.
void SwayTapConnection::bind(const std::set<std::int64_t>& keyCodes) {
  const auto& layout = port_.layout();
  std::set<std::int64_t> bound;
  unbindDeferred_ = false;
  for (std::int64_t code : bound_) {
    if (keyCodes.contains(code)) continue;
    XKeySet keys = layout.xKeyCodesOf(code);
    if ((keys & down_).any()) {
      bound.insert(code);
      unbindDeferred_ = true;
      continue;
    }
    unbind(keys);
  }
  for (std::int64_t code : keyCodes) {
    XKeySet keys = layout.xKeyCodesOf(code);
    if (keys.none()) continue;  // no such key on this keyboard
    XKeySet added;
    bool taken = true;
    for (unsigned key = 0; key < 256 && taken; ++key) {
      if (!keys.test(key) || boundKeys_.test(key)) continue;
      added.set(key);
      taken = commands_.runCommands(bindCommands(key));
    }
    boundKeys_ |= added;
    if (!taken) {
      unbind(added);  // half a binding too
      port_.bindingRefused(code);
      continue;
    }
    bound.insert(code);
  }
  bound_ = std::move(bound);
  port_.keysDown(down_);
  port_.keysBound(bound_);
}

void SwayTapConnection::unbind(const XKeySet& keys) {
  for (unsigned key = 0; key < 256; ++key)
    if (keys.test(key) && boundKeys_.test(key)) commands_.runCommands(unbindCommands(key));
  boundKeys_ &= ~keys;
}

bool SwayTapConnection::process() {
  do {
    auto event = events_.readEvent();
    if (!event) return false;
    if (event->first == SwayIpc::kWorkspaceEvent && isReload(event->second)) reloaded();
    if (event->first != SwayIpc::kBindingEvent) continue;
    if (auto key = boundKeyEventOf(event->second)) handle(*key);
  } while (readable(events_.fd()));
  return true;
}

// A reload of sway's configuration drops every binding made at run time: bind again.
void SwayTapConnection::reloaded() {
  bound_.clear();
  boundKeys_.reset();
  down_.reset();
  registerKeys();
}

void SwayTapConnection::handle(const BoundKeyEvent& event) {
  if (!boundKeys_.test(event.key)) return;  // a release after the key was unbound
  const auto& layout = port_.layout();
  down_.set(event.key, event.press);
  port_.keysDown(down_);
  if (!event.press && unbindDeferred_) registerKeys();
  const bool own = posted_->take(event.key, event.press);
  auto code = layout.productKeyCode(event.key);
  if (!code || !enabled_()) return;
  std::uint32_t type = event.press ? tapevent::keyDown : tapevent::keyUp;
  if (layout.isModifier(event.key)) type = tapevent::flagsChanged;
  callback_(type, BoundTapEvent(*code, layout.flagsOfKeysDown(down_), own));
}

}  // namespace

SwayEventTap::SwayEventTap(std::string socketPath, linuxdesktop::KeyLayout layout,
                           std::shared_ptr<linuxdesktop::PostedKeys> posted)
    : socketPath_(std::move(socketPath)), layout_(std::move(layout)), posted_(std::move(posted)) {}

bool SwayEventTap::mayWatchKeyboard() {
  return SwayIpc::connect(socketPath_).has_value();
}

std::unique_ptr<linuxdesktop::TapConnection> SwayEventTap::openConnection(Callback callback,
                                                                          Enabled enabled) {
  auto events = SwayIpc::connect(socketPath_);
  auto commands = SwayIpc::connect(socketPath_);
  if (!events || !commands) return nullptr;
  // Workspace events for the one that tells of a reload.
  auto subscribed = events->request(SwayIpc::kSubscribe, R"(["binding", "workspace"])");
  if (!subscribed || !subscribed->value("success", false)) return nullptr;
  return std::make_unique<SwayTapConnection>(*this, std::move(*events), std::move(*commands),
                                             std::move(callback), std::move(enabled), posted_);
}

// The compositor tells no client the state of other keys: what the bindings told is all.
bool SwayEventTap::keyState(KeyStateSource, std::uint16_t keyCode) {
  std::lock_guard guard(mutex_);
  return (down_ & layout_.xKeyCodesOf(keyCode)).any();
}

std::uint64_t SwayEventTap::flagsState(KeyStateSource) {
  std::lock_guard guard(mutex_);
  return layout_.flagsOfKeysDown(down_);
}

// sway runs no binding of this process while the session is locked: nothing to withhold.
bool SwayEventTap::secureInputEnabled() {
  return sessionLock_.locked();
}

void SwayEventTap::setSwallowedKeys(const std::set<std::int64_t>& keyCodes) {
  {
    std::lock_guard guard(mutex_);
    swallowed_ = keyCodes;
  }
  requestRegistration();
}

void SwayEventTap::setShortcutKeys(const std::set<std::int64_t>& keyCodes) {
  {
    std::lock_guard guard(mutex_);
    shortcuts_ = keyCodes;
  }
  requestRegistration();
}

void SwayEventTap::setRecording(bool recording) {
  {
    std::lock_guard guard(mutex_);
    recording_ = recording;
  }
  requestRegistration();
}

Keystroke SwayEventTap::pasteKeystroke() {
  return controlPasteKeystroke(layout_);
}

std::set<std::int64_t> SwayEventTap::keysToBind() {
  std::lock_guard guard(mutex_);
  std::set<std::int64_t> keys = shortcuts_;
  keys.insert(swallowed_.begin(), swallowed_.end());
  if (recording_) keys.merge(recordableKeys(layout_));
  return keys;
}

// Kept for good: the service tells each key once, whenever it asks.
void SwayEventTap::bindingRefused(std::int64_t keyCode) {
  std::lock_guard guard(mutex_);
  refused_.insert(keyCode);
}

std::set<std::int64_t> SwayEventTap::refusedSwallowedKeys() {
  std::lock_guard guard(mutex_);
  return refused_;
}

void SwayEventTap::keysBound(const std::set<std::int64_t>& keyCodes) {
  std::lock_guard guard(mutex_);
  bound_ = keyCodes;
}

std::set<std::int64_t> SwayEventTap::boundKeys() {
  std::lock_guard guard(mutex_);
  return bound_;
}

void SwayEventTap::keysDown(const XKeySet& down) {
  std::lock_guard guard(mutex_);
  down_ = down;
}

}  // namespace corvane::helper::wayland
