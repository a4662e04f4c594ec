#include "platform/sway/sway_event_tap.h"

#include <poll.h>

#include "platform/sway/sway_bindings.h"
#include "platform/sway/sway_ipc.h"

namespace corvane::helper::sway {
namespace {

using linuxdesktop::XKeySet;

bool readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN);
}

// Two sockets: binding events on one, commands on the other, so that no answer waits behind
// an event.
class SwayTapConnection final : public linuxdesktop::TapConnection {
 public:
  SwayTapConnection(SwayEventTap& port, SwayIpc events, SwayIpc commands,
                    linuxdesktop::ThreadedEventTap::KeyHandler key,
                    linuxdesktop::ThreadedEventTap::Enabled enabled)
      : port_(port),
        events_(std::move(events)),
        commands_(std::move(commands)),
        key_(std::move(key)),
        enabled_(std::move(enabled)) {}
  // What is held stays bound: better a key swallowed until this process binds it again than
  // the compositor crashing at its release. Its release goes unheard, so it counts as up.
  ~SwayTapConnection() override {
    bind({});
    port_.keysDown({});
  }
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
  const linuxdesktop::ThreadedEventTap::KeyHandler key_;
  const linuxdesktop::ThreadedEventTap::Enabled enabled_;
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
  if (!event.press && unbindDeferred_) {
    down_.reset(event.key);
    registerKeys();  // unbinds the released key if it is no longer wanted
  }
  port_.deliver(event.key, event.press, down_, key_, enabled_);
}

}  // namespace

SwayEventTap::SwayEventTap(std::string socketPath, linuxdesktop::KeyLayout layout,
                           std::shared_ptr<linuxdesktop::PostedKeys> posted)
    : BindingEventTap(std::move(layout), std::move(posted)), socketPath_(std::move(socketPath)) {}

bool SwayEventTap::mayWatchKeyboard() {
  return SwayIpc::connect(socketPath_).has_value();
}

std::unique_ptr<linuxdesktop::TapConnection> SwayEventTap::openConnection(KeyHandler key,
                                                                          Enabled enabled) {
  auto events = SwayIpc::connect(socketPath_);
  auto commands = SwayIpc::connect(socketPath_);
  if (!events || !commands) return nullptr;
  // Workspace events for the one that tells of a reload.
  auto subscribed = events->request(SwayIpc::kSubscribe, R"(["binding", "workspace"])");
  if (!subscribed || !subscribed->value("success", false)) return nullptr;
  return std::make_unique<SwayTapConnection>(*this, std::move(*events), std::move(*commands),
                                             std::move(key), std::move(enabled));
}

}  // namespace corvane::helper::sway
