/*
 * Drives a mutter remote desktop session over a private D-Bus connection: clipboard ownership,
 * clipboard transfers and key codes. Calls are synchronous and block the calling thread. Signals
 * take two paths: a filter on GDBus's own thread records them in the mutex-guarded State as they
 * arrive, and a subscription later hands transfer requests to the owner's handler on the given
 * main context. Since the filter sees messages in order, any reply that has come back proves that
 * the signals sent before it are already recorded; setSelection() and sync() both rest on this.
 */
#include "platform/gnome/mutter_remote_desktop.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <array>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace corvane::helper::gnome {
namespace {

constexpr const char* kBusName = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kObjectPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
// What this backend calls: a service that lacks one is not used at all.
constexpr std::array kMethodsUsed = {"Start",           "Stop",
                                     "EnableClipboard", "SetSelection",
                                     "SelectionWrite",  "SelectionWriteDone",
                                     "SelectionRead",   "NotifyKeyboardKeycode"};

struct VariantFree {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantFree>;

// Null on any failure: an error, a timeout, or a reply whose type is not `reply` (a null `reply`
// accepts any type). NO_AUTO_START keeps a call from launching the service when it is not running.
// A floating `parameters` is consumed by the call.
VariantPtr callOn(GDBusConnection* connection, const char* path, const char* interface,
                  const char* method, GVariant* parameters, const GVariantType* reply) {
  return VariantPtr(g_dbus_connection_call_sync(
      connection, kBusName, path, interface, method, parameters, reply,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, MutterRemoteDesktop::callTimeoutMs, nullptr, nullptr));
}

// True when the object at `path` has `interface` with every method in `methods`.
template <std::size_t N>
bool offers(GDBusConnection* connection, const char* path, const char* interface,
            const std::array<const char*, N>& methods) {
  auto xml = callOn(connection, path, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr,
                    G_VARIANT_TYPE("(s)"));
  if (!xml) return false;
  const char* text = nullptr;
  g_variant_get(xml.get(), "(&s)", &text);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(text, nullptr);
  if (!node) return false;
  GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(node, interface);
  bool all = info != nullptr;
  // Once `all` is false the lookup is skipped, so a missing interface (null `info`) is never
  // searched.
  for (const char* method : methods)
    all = all && g_dbus_interface_info_lookup_method(info, method) != nullptr;
  g_dbus_node_info_unref(node);
  return all;
}

// The unique name of the service's owner now: the only sender whose signals are believed.
std::string serviceOwner(GDBusConnection* connection) {
  VariantPtr reply(g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetNameOwner", g_variant_new("(s)", kBusName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
      MutterRemoteDesktop::callTimeoutMs, nullptr, nullptr));
  // An empty name means that nobody owns the service; open() then gives up before it calls
  // anything on it.
  if (!reply) return {};
  const char* owner = nullptr;
  g_variant_get(reply.get(), "(&s)", &owner);
  return owner;
}

std::vector<std::string> mimeTypesOf(GVariant* options) {
  std::vector<std::string> types;
  // Looked up without an expected type, because the value comes in more than one shape, such as
  // (['text/plain'],) or ['text/plain'].
  GVariant* list = g_variant_lookup_value(options, "mime-types", nullptr);
  if (!list) return types;
  // mutter sends the list wrapped in a tuple.
  if (g_variant_is_of_type(list, G_VARIANT_TYPE("(as)"))) {
    GVariant* inner = g_variant_get_child_value(list, 0);
    g_variant_unref(list);
    list = inner;
  }
  if (g_variant_is_of_type(list, G_VARIANT_TYPE_STRING_ARRAY)) {
    gsize count = 0;
    const gchar** names = g_variant_get_strv(list, &count);
    for (gsize i = 0; i < count; ++i) types.emplace_back(names[i]);
    // g_variant_get_strv allocates only the array; the strings belong to `list`. They are
    // therefore copied before `list` is released, and g_free is enough here.
    g_free(names);
  }
  g_variant_unref(list);
  return types;
}

}  // namespace

// What GDBus's thread learns from each message, in the order they came: the clipboard's state,
// and which transfer requests arrived while an own selection was being set (mutter's keeper
// reads the new owner from inside that call, before it answers).
struct MutterRemoteDesktop::State {
  // Shared by the filter and the MutterRemoteDesktop, so it lives until both have let go of it.
  // The two const strings are read without the lock; everything below `mutex` needs it.
  State(std::string path, std::string owner)
      : sessionPath(std::move(path)), owner(std::move(owner)) {}
  void received(GDBusMessage* message);

  const std::string sessionPath;
  const std::string owner;  // mutter's unique name
  std::mutex mutex;
  MutterSelection selection;
  bool setting = false;
  bool closed = false;
  // Serials of the transfers that came while `setting` was true, each kept until
  // onTransferSignal() takes it out.
  std::set<std::uint32_t> mutterReads;
};

std::unique_ptr<MutterRemoteDesktop> MutterRemoteDesktop::open(GMainContext* context) {
  linuxdesktop::PrivateBus bus = linuxdesktop::connectPrivateBus(G_BUS_TYPE_SESSION);
  if (!bus) return nullptr;
  GDBusConnection* connection = bus.get();
  std::string path;
  // Taken before the session is created, as State needs it to tell mutter's signals from those of
  // other senders.
  std::string owner = serviceOwner(connection);
  if (!owner.empty() && offers(connection, kObjectPath, kBusName, std::array{"CreateSession"})) {
    if (auto reply = callOn(connection, kObjectPath, kBusName, "CreateSession", nullptr,
                            G_VARIANT_TYPE("(o)"))) {
      const char* created = nullptr;
      g_variant_get(reply.get(), "(&o)", &created);
      path = created;
    }
  }
  // Closing the connection ends a session made here.
  if (path.empty() || !offers(connection, path.c_str(), kSessionInterface, kMethodsUsed))
    return nullptr;
  std::unique_ptr<MutterRemoteDesktop> self(
      new MutterRemoteDesktop(std::move(bus), std::move(path), std::move(owner), context));
  // On failure the destructor undoes whatever part of begin() was done.
  if (!self->begin()) return nullptr;
  return self;
}

MutterRemoteDesktop::MutterRemoteDesktop(linuxdesktop::PrivateBus bus, std::string sessionPath,
                                         std::string owner, GMainContext* context)
    : bus_(std::move(bus)),
      connection_(bus_.get()),
      context_(context),
      state_(std::make_shared<State>(std::move(sessionPath), std::move(owner))) {}

// The subscription goes first, as its callback holds a bare `this`. Stop is skipped once mutter
// has closed the session itself. The filter holds a reference to State and not to this object.
MutterRemoteDesktop::~MutterRemoteDesktop() {
  if (transferSubscription_)
    g_dbus_connection_signal_unsubscribe(connection_, transferSubscription_);
  if (!closed()) call("Stop", nullptr);
  if (filterId_) g_dbus_connection_remove_filter(connection_, filterId_);
}

// The filter and the subscription are in place before the first session call, so that no signal
// caused by EnableClipboard or Start is missed. If EnableClipboard fails, Start is not sent.
bool MutterRemoteDesktop::begin() {
  // GDBus holds its own reference until the filter is gone.
  filterId_ = g_dbus_connection_add_filter(
      connection_,
      [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer state) {
        if (incoming) (*static_cast<std::shared_ptr<State>*>(state))->received(message);
        // Returning the message passes it on; returning null would drop it, and neither the
        // subscription nor a waiting call would see it.
        return message;
      },
      new std::shared_ptr<State>(state_),
      [](gpointer state) { delete static_cast<std::shared_ptr<State>*>(state); });
  // Every signal of the session: the match rule makes the bus route them here, where the
  // filter reads them. Transfer requests are served where the rest of the backend runs.
  g_main_context_push_thread_default(context_);
  // GDBus delivers to the context that is the thread's default at the time of subscribing, hence
  // the push and pop around this call. The null member takes in all the session's signals, not
  // just SelectionTransfer.
  transferSubscription_ = g_dbus_connection_signal_subscribe(
      connection_, state_->owner.c_str(), kSessionInterface, nullptr, state_->sessionPath.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onTransferSignal, this, nullptr);
  g_main_context_pop_thread_default(context_);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  return call("EnableClipboard", g_variant_new("(a{sv})", &options)) && call("Start", nullptr);
}

// Runs on GDBus's thread, so it only updates State and calls nothing back. A SelectionTransfer is
// marked here before the subscription's callback gets the same signal.
void MutterRemoteDesktop::State::received(GDBusMessage* message) {
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) return;
  const char* path = g_dbus_message_get_path(message);
  const char* member = g_dbus_message_get_member(message);
  const char* interface = g_dbus_message_get_interface(message);
  const char* sender = g_dbus_message_get_sender(message);
  // Anyone on the bus may send this connection a signal: only mutter's are its news.
  if (!path || !member || !interface || !sender || owner != sender || sessionPath != path ||
      std::string_view(interface) != kSessionInterface)
    return;
  GVariant* body = g_dbus_message_get_body(message);
  const std::string_view name = member;
  std::lock_guard lock(mutex);
  if (name == "Closed") {
    closed = true;
  } else if (name == "SelectionOwnerChanged" && body &&
             g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})"))) {
    GVariant* options = g_variant_get_child_value(body, 0);
    // Stays FALSE when mutter leaves the key out, so the owner is then taken to be another client.
    gboolean own = FALSE;
    g_variant_lookup(options, "session-is-owner", "b", &own);
    selection.mimeTypes = mimeTypesOf(options);
    selection.ownedHere = own;
    // An owner change during setSelection() is this process's own and is counted by the pasteboard
    // instead. With foreignChanges at 4 and ownWrites_ at 2 the change count is 6; one own write
    // makes it 7, where counting its signal too would make it 8.
    if (!setting) ++selection.foreignChanges;
    g_variant_unref(options);
  } else if (name == "SelectionTransfer" && setting && body &&
             g_variant_is_of_type(body, G_VARIANT_TYPE("(su)"))) {
    guint32 serial = 0;
    g_variant_get(body, "(&su)", nullptr, &serial);
    // `setting` may be false again by the time the main context handles this request, so the
    // serial is remembered instead.
    mutterReads.insert(serial);
  }
}

void MutterRemoteDesktop::onTransferSignal(GDBusConnection*, const char* sender, const char*,
                                           const char*, const char* member, GVariant* parameters,
                                           void* data) {
  auto* self = static_cast<MutterRemoteDesktop*>(data);
  if (!sender || self->state_->owner != sender || std::string_view(member) != "SelectionTransfer" ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(su)")))
    return;
  const char* mime = nullptr;
  guint32 serial = 0;
  g_variant_get(parameters, "(&su)", &mime, &serial);
  bool byMutter = false;
  {
    std::lock_guard lock(self->state_->mutex);
    // Erasing both tests and uses up the mark. If serial 7 came during setSelection(), erase
    // returns 1 and the read is mutter's; serial 8, arriving afterwards, returns 0. The lock ends
    // here, before the handler: the handler calls mutter, and GDBus's thread may need the mutex
    // for a signal ahead of the reply.
    byMutter = self->state_->mutterReads.erase(serial) > 0;
  }
  if (self->transfer_) self->transfer_(mime, serial, byMutter);
}

// With `fdOut`, success also requires a file descriptor in the reply, which the caller then owns.
// When no reply comes `*fdOut` is left untouched, so callers start it at -1. `busy` tells a
// refusal worth repeating (LIMITS_EXCEEDED) from other errors.
bool MutterRemoteDesktop::call(const char* method, GVariant* parameters, int* fdOut, bool* busy) {
  GUnixFDList* fds = nullptr;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      connection_, kBusName, state_->sessionPath.c_str(), kSessionInterface, method, parameters,
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr, fdOut ? &fds : nullptr,
      nullptr, &error);
  if (busy) *busy = error && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_LIMITS_EXCEEDED);
  if (error) g_error_free(error);
  if (!reply) return false;
  if (fdOut) {
    *fdOut = -1;
    gint32 index = -1;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(h)"))) g_variant_get(reply, "(h)", &index);
    // The reply carries an index into the descriptor list. g_unix_fd_list_get returns a duplicate,
    // which stays open after the list is released.
    if (fds && index >= 0) *fdOut = g_unix_fd_list_get(fds, index, nullptr);
  }
  if (fds) g_object_unref(fds);
  g_variant_unref(reply);
  return !fdOut || *fdOut >= 0;
}

bool MutterRemoteDesktop::setSelection(const std::vector<std::string>& mimeTypes) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  // An empty list sends no "mime-types" key at all, which is how the pasteboard gives the
  // clipboard up.
  if (!mimeTypes.empty()) {
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& mime : mimeTypes) g_variant_builder_add(&names, "s", mime.c_str());
    g_variant_builder_add(&options, "{sv}", "mime-types", g_variant_builder_end(&names));
  }
  {
    // Locked only to set the flag: holding the mutex across the call would block the filter, and
    // with it the reply being waited for.
    std::lock_guard lock(state_->mutex);
    state_->setting = true;
  }
  const bool done = call("SetSelection", g_variant_new("(a{sv})", &options));
  std::lock_guard lock(state_->mutex);
  // Signals mutter sent before its reply have passed the filter by now, so those of this call were
  // seen with the flag still set.
  state_->setting = false;
  return done;
}

// Returns the descriptor to write the transfer's bytes to, owned by the caller, or -1.
int MutterRemoteDesktop::selectionWrite(std::uint32_t serial) {
  int fd = -1;
  call("SelectionWrite", g_variant_new("(u)", serial), &fd);
  return fd;
}

void MutterRemoteDesktop::selectionWriteDone(std::uint32_t serial, bool success) {
  call("SelectionWriteDone", g_variant_new("(ub)", serial, success));
}

// mutter closes the pipe of a read before it forgets the read: a read asked for as soon as the
// last one's pipe ended may be refused as "in parallel" for a moment. It is asked again.
int MutterRemoteDesktop::selectionRead(const std::string& mime) {
  constexpr int kAttempts = 50;
  constexpr auto kPause = std::chrono::milliseconds(10);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int fd = -1;
    bool busy = false;
    if (call("SelectionRead", g_variant_new("(s)", mime.c_str()), &fd, &busy)) return fd;
    if (!busy) return -1;
    std::this_thread::sleep_for(kPause);
  }
  return -1;
}

bool MutterRemoteDesktop::notifyKeycode(std::uint32_t evdevCode, bool down) {
  return call("NotifyKeyboardKeycode", g_variant_new("(ub)", evdevCode, down));
}

// The Ping's content does not matter, its place in the stream does: it travels on the same
// connection as the signals, so once it is answered selection() reflects every owner change mutter
// sent earlier. False means no answer, and the state may be stale.
bool MutterRemoteDesktop::sync() {
  return callOn(connection_, kObjectPath, "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr) !=
         nullptr;
}

// A copy made under the lock, so the types, the ownership and the change number belong to the same
// moment.
MutterSelection MutterRemoteDesktop::selection() const {
  std::lock_guard lock(state_->mutex);
  return state_->selection;
}

// Set by mutter's Closed signal alone and never cleared.
bool MutterRemoteDesktop::closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

}  // namespace corvane::helper::gnome
