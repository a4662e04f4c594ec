#include "platform/kde/kde_event_tap.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/kde/kde_shortcuts.h"
#include "platform/linux/private_bus.h"
#include "platform/linux/wake_fd.h"

namespace corvane::helper::kde {
namespace {

using linuxdesktop::XKeySet;

constexpr const char* kServicePath = "/kglobalaccel";
constexpr const char* kServiceInterface = "org.kde.KGlobalAccel";
constexpr const char* kComponentInterface = "org.kde.kglobalaccel.Component";
constexpr const char* kComponentFriendly = "Corvane";
constexpr const char* kActionFriendly = "Dictée";
// Set the keys given, now (SetPresent | NoAutoloading).
constexpr guint32 kSetNow = 2 | 4;

using linuxdesktop::PrivateBus;

struct Heard {
  std::int64_t keyCode;
  bool press;
};

// What the bus's worker thread hands to the tap thread.
struct Inbox {
  std::mutex mutex;
  std::string owner;  // the service's unique name, the only sender believed
  std::deque<Heard> heard;
  bool ownerGone = false;
  linuxdesktop::WakeFd wake;
};

bool equal(const char* a, const char* b) {
  return a && b && std::strcmp(a, b) == 0;
}

void take(Inbox& inbox, GDBusMessage* message) {
  const char* member = g_dbus_message_get_member(message);
  GVariant* body = g_dbus_message_get_body(message);
  // The bus itself names its senders: a peer's own NameOwnerChanged is not the bus's word.
  if (equal(g_dbus_message_get_sender(message), "org.freedesktop.DBus") &&
      equal(g_dbus_message_get_interface(message), "org.freedesktop.DBus") &&
      equal(member, "NameOwnerChanged") && body &&
      g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) {
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    g_variant_get(body, "(&s&s&s)", &name, &before, &after);
    std::lock_guard guard(inbox.mutex);
    if (equal(name, kShortcutService) && !equal(after, inbox.owner.c_str())) inbox.ownerGone = true;
    return;
  }
  if (!equal(g_dbus_message_get_interface(message), kComponentInterface) || !body ||
      !g_variant_is_of_type(body, G_VARIANT_TYPE("(ssx)")))
    return;
  const bool press = equal(member, "globalShortcutPressed");
  if (!press && !equal(member, "globalShortcutReleased")) return;
  const char *component = nullptr, *action = nullptr;
  gint64 timestamp = 0;
  g_variant_get(body, "(&s&sx)", &component, &action, &timestamp);
  auto code = keyCodeOfAction(action ? action : "");
  if (!equal(component, kShortcutComponent) || !code) return;
  std::lock_guard guard(inbox.mutex);
  if (!equal(g_dbus_message_get_sender(message), inbox.owner.c_str())) return;
  inbox.heard.push_back({*code, press});
}

// The bus's worker thread.
GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL)
    return message;
  auto& inbox = **static_cast<std::shared_ptr<Inbox>*>(data);
  take(inbox, message);
  inbox.wake.signal();
  return message;
}

// A method call's answer, or nothing when it failed.
GVariant* call(GDBusConnection* bus, const char* destination, const char* path,
               const char* interface, const char* method, GVariant* parameters,
               const GVariantType* reply) {
  // Never start a service: the one running is the one whose signals are believed.
  return g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters, reply,
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
}

bool callDone(GVariant* reply) {
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

bool addMatch(GDBusConnection* bus, const char* rule) {
  return callDone(call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "AddMatch", g_variant_new("(s)", rule), nullptr));
}

std::optional<std::string> serviceOwner(GDBusConnection* bus) {
  GVariant* reply =
      call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
           "GetNameOwner", g_variant_new("(s)", kShortcutService), G_VARIANT_TYPE("(s)"));
  if (!reply) return std::nullopt;
  const char* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string name = owner ? owner : "";
  g_variant_unref(reply);
  return name;
}

// A private connection: its filter and its end are this tap's alone.
PrivateBus connectSessionBus() {
  return linuxdesktop::connectPrivateBus(G_BUS_TYPE_SESSION);
}

GVariant* actionId(std::int64_t keyCode) {
  const std::string action = shortcutActionName(keyCode);
  const char* parts[] = {kShortcutComponent, action.c_str(), kComponentFriendly, kActionFriendly};
  return g_variant_new_strv(parts, 4);
}

class KdeTapConnection final : public linuxdesktop::TapConnection {
 public:
  KdeTapConnection(KdeEventTap& port, PrivateBus bus,
                   linuxdesktop::ThreadedEventTap::KeyHandler key,
                   linuxdesktop::ThreadedEventTap::Enabled enabled)
      : port_(port),
        bus_(std::move(bus)),
        inbox_(std::make_shared<Inbox>()),
        key_(std::move(key)),
        enabled_(std::move(enabled)) {
    filterId_ = g_dbus_connection_add_filter(
        bus_.get(), filter, new std::shared_ptr<Inbox>(inbox_),
        [](gpointer data) { delete static_cast<std::shared_ptr<Inbox>*>(data); });
  }
  // Routes the service's signals here and learns its owner. The filter reads from before, so
  // no change of owner can pass unseen in between.
  bool follow();
  // Every shortcut goes: the keys reach the applications again, and none counts as held.
  ~KdeTapConnection() override {
    bind({});
    g_dbus_connection_remove_filter(bus_.get(), filterId_);
  }
  KdeTapConnection(const KdeTapConnection&) = delete;
  KdeTapConnection& operator=(const KdeTapConnection&) = delete;

  int fd() const override { return inbox_->wake.fd(); }
  void registerKeys() override { bind(enabled_() ? port_.keysToBind() : std::set<std::int64_t>{}); }
  void enablingChanged() override { registerKeys(); }
  bool process() override;

 private:
  void bind(const std::set<std::int64_t>& keyCodes);
  bool registerShortcut(std::int64_t keyCode, std::int32_t qtKey);
  void unregisterShortcut(std::int64_t keyCode);
  std::optional<std::int32_t> qtKeyOfCode(std::int64_t keyCode) const;

  KdeEventTap& port_;
  PrivateBus bus_;
  std::shared_ptr<Inbox> inbox_;
  std::string owner_;  // the service's unique name, which every call goes to
  guint filterId_ = 0;
  const linuxdesktop::ThreadedEventTap::KeyHandler key_;
  const linuxdesktop::ThreadedEventTap::Enabled enabled_;
  std::map<std::int64_t, std::int32_t> bound_;  // product key code → Qt key
  XKeySet down_;
};

bool KdeTapConnection::follow() {
  const std::string ownerRule = std::string("type='signal',sender='org.freedesktop.DBus',") +
                                "member='NameOwnerChanged',arg0='" + kShortcutService + "'";
  const std::string componentRule = std::string("type='signal',sender='") + kShortcutService +
                                    "',interface='" + kComponentInterface + "'";
  if (!addMatch(bus_.get(), ownerRule.c_str()) || !addMatch(bus_.get(), componentRule.c_str()))
    return false;
  auto owner = serviceOwner(bus_.get());
  if (!owner) return false;
  owner_ = *owner;
  std::lock_guard guard(inbox_->mutex);
  inbox_->owner = *owner;
  return true;
}

std::optional<std::int32_t> KdeTapConnection::qtKeyOfCode(std::int64_t keyCode) const {
  auto key = port_.layout().xKeyCodeOf(keyCode);
  if (!key) return std::nullopt;
  return qtKeyOf(port_.symbolOf(*key));
}

// Right Command, right Shift, right Option and right Control: the side a dictation key is
// usually on.
constexpr std::int64_t kRightModifiers[] = {54, 60, 61, 62};

// The keys in the order they get a shortcut: the right-hand modifiers first.
std::vector<std::int64_t> byPreference(const std::set<std::int64_t>& keyCodes) {
  std::vector<std::int64_t> ordered;
  for (std::int64_t code : kRightModifiers)
    if (keyCodes.contains(code)) ordered.push_back(code);
  for (std::int64_t code : keyCodes)
    if (std::find(ordered.begin(), ordered.end(), code) == ordered.end()) ordered.push_back(code);
  return ordered;
}

// One shortcut per key. Of two product keys the service cannot tell apart (left and right
// Shift) the one bound already keeps its shortcut, else the right-hand one gets it; the other
// is reported refused, as is a key another program holds.
void KdeTapConnection::bind(const std::set<std::int64_t>& keyCodes) {
  for (auto it = bound_.begin(); it != bound_.end();) {
    if (keyCodes.contains(it->first)) {
      ++it;
      continue;
    }
    unregisterShortcut(it->first);
    // Its release will not be told: a key held now would count as held for good.
    down_ &= ~port_.layout().xKeyCodesOf(it->first);
    it = bound_.erase(it);
  }
  for (std::int64_t code : byPreference(keyCodes)) {
    if (bound_.contains(code)) continue;
    auto qtKey = qtKeyOfCode(code);
    bool taken = qtKey.has_value();
    for (const auto& [other, otherKey] : bound_) taken = taken && otherKey != *qtKey;
    if (taken && registerShortcut(code, *qtKey)) {
      bound_.emplace(code, *qtKey);
    } else {
      port_.bindingRefused(code);
    }
  }
  std::set<std::int64_t> bound;
  for (const auto& [code, qtKey] : bound_) bound.insert(code);
  port_.keysDown(down_);
  port_.keysBound(bound);
}

bool KdeTapConnection::registerShortcut(std::int64_t keyCode, std::int32_t qtKey) {
  if (!callDone(call(bus_.get(), owner_.c_str(), kServicePath, kServiceInterface, "doRegister",
                     g_variant_new("(@as)", actionId(keyCode)), nullptr)))
    return false;
  GVariant* keys = g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, &qtKey, 1, sizeof(qtKey));
  GVariant* reply =
      call(bus_.get(), owner_.c_str(), kServicePath, kServiceInterface, "setShortcut",
           g_variant_new("(@as@aiu)", actionId(keyCode), keys, kSetNow), G_VARIANT_TYPE("(ai)"));
  bool set = false;
  if (reply) {
    GVariant* given = g_variant_get_child_value(reply, 0);
    gsize count = 0;
    const auto* values = static_cast<const std::int32_t*>(
        g_variant_get_fixed_array(given, &count, sizeof(std::int32_t)));
    set = count == 1 && values[0] == qtKey;
    g_variant_unref(given);
    g_variant_unref(reply);
  }
  if (!set) unregisterShortcut(keyCode);  // the service holds the key for another program
  return set;
}

void KdeTapConnection::unregisterShortcut(std::int64_t keyCode) {
  const std::string action = shortcutActionName(keyCode);
  callDone(call(bus_.get(), owner_.c_str(), kServicePath, kServiceInterface, "unregister",
                g_variant_new("(ss)", kShortcutComponent, action.c_str()), G_VARIANT_TYPE("(b)")));
}

bool KdeTapConnection::process() {
  inbox_->wake.drain();
  std::deque<Heard> heard;
  {
    std::lock_guard guard(inbox_->mutex);
    if (inbox_->ownerGone) return false;
    heard.swap(inbox_->heard);
  }
  if (g_dbus_connection_is_closed(bus_.get())) return false;
  for (const Heard& event : heard) {
    if (!bound_.contains(event.keyCode)) continue;  // a release after the key was unbound
    auto key = port_.layout().xKeyCodeOf(event.keyCode);
    // The service tells a release at any key's release, once.
    if (!key || (!event.press && !down_.test(*key))) continue;
    port_.deliver(*key, event.press, down_, key_, enabled_);
  }
  return true;
}

}  // namespace

KdeEventTap::KdeEventTap(const linuxdesktop::KeymapFacts& facts,
                         std::shared_ptr<linuxdesktop::PostedKeys> posted)
    : BindingEventTap(linuxdesktop::KeyLayout(facts), std::move(posted)), facts_(facts) {}

bool KdeEventTap::mayWatchKeyboard() {
  PrivateBus bus = connectSessionBus();
  return bus && serviceOwner(bus.get()).has_value();
}

std::unique_ptr<linuxdesktop::TapConnection> KdeEventTap::openConnection(KeyHandler key,
                                                                         Enabled enabled) {
  PrivateBus bus = connectSessionBus();
  if (!bus) return nullptr;
  auto connection =
      std::make_unique<KdeTapConnection>(*this, std::move(bus), std::move(key), std::move(enabled));
  if (!connection->follow()) return nullptr;
  return connection;
}

}  // namespace corvane::helper::kde
