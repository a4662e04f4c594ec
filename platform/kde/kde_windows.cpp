/*
 * Mirrors the compositor's windows in a map keyed by uuid. The manager's events create the records
 * and replace the stacking order, then each window's own events fill in its record, and the change
 * callback runs once that window's initial state is complete. Readers get copies of the announced
 * windows. Requests travel the other way and leave the records alone: a record changes only when
 * the compositor's event comes back.
 */
#include "platform/kde/kde_windows.h"

#include <wayland-client.h>

#include <algorithm>

#include "protocols/kde-plasma-window-management-client.h"

namespace corvane::helper::kde {

// The record's address is the data of its window's listener, so it must not move while the proxy
// lives; the map therefore holds it by pointer. Erasing it destroys the proxy too.
struct KdeWindows::Record {
  KdeWindows* owner;
  wayland::WaylandProxy<org_kde_plasma_window> handle;
  PlasmaWindow window;
  bool announced = false;  // its initial state came
};

namespace {

using Record = KdeWindows::Record;

Record& recordOf(void* data) {
  return *static_cast<Record*>(data);
}

// Each event changes the window at once: the protocol has no batching of its own.
template <typename Change>
void apply(void* data, Change change) {
  Record& record = recordOf(data);
  change(record.window);
  // Until the initial state is complete, changes are stored silently, so that the callback isn't
  // run for a half-described window.
  if (record.announced) record.owner->onRecordChanged(record);
}

// The flags are the whole state, not a difference: a bit that is missing clears its field.
void onState(void* data, org_kde_plasma_window*, std::uint32_t flags) {
  apply(data, [flags](PlasmaWindow& window) {
    window.active = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
    window.fullScreen = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_FULLSCREEN;
    window.minimized = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
    window.skipTaskbar = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPTASKBAR;
  });
}

void onGeometry(void* data, org_kde_plasma_window*, std::int32_t x, std::int32_t y,
                std::uint32_t width, std::uint32_t height) {
  apply(data, [&](PlasmaWindow& window) {
    window.frame = Rect{double(x), double(y), double(width), double(height)};
  });
}

void ignoreText(void*, org_kde_plasma_window*, const char*) {}
void ignore(void*, org_kde_plasma_window*) {}

// The entries are matched to the protocol's events by position. Events of no interest still need a
// function, as libwayland aborts on a null entry.
const org_kde_plasma_window_listener kWindowListener = {
    [](void* data, org_kde_plasma_window*, const char* title) {
      apply(data, [title](PlasmaWindow& window) { window.title = title ? title : ""; });
    },
    [](void* data, org_kde_plasma_window*, const char* appId) {
      apply(data, [appId](PlasmaWindow& window) { window.appId = appId ? appId : ""; });
    },
    onState,
    [](void*, org_kde_plasma_window*, std::int32_t) {},
    ignoreText,
    [](void* data, org_kde_plasma_window*) {
      // This destroys the record, so nothing may use `data` afterwards.
      recordOf(data).owner->onRecordUnmapped(recordOf(data));
    },
    [](void* data, org_kde_plasma_window*) {
      Record& record = recordOf(data);
      record.announced = true;
      record.owner->onRecordChanged(record);
    },
    [](void*, org_kde_plasma_window*, org_kde_plasma_window*) {},
    onGeometry,
    ignore,
    [](void* data, org_kde_plasma_window*, std::uint32_t pid) {
      apply(data, [pid](PlasmaWindow& window) { window.pid = static_cast<std::int32_t>(pid); });
    },
    ignoreText,
    ignoreText,
    [](void*, org_kde_plasma_window*, const char*, const char*) {},
    ignoreText,
    ignoreText,
    ignoreText};

}  // namespace

std::unique_ptr<KdeWindows> KdeWindows::create(std::shared_ptr<wayland::WaylandDisplay> display) {
  if (!display) return nullptr;
  auto manager = wayland::holdProxy(static_cast<org_kde_plasma_window_management*>(display->bind(
                                        org_kde_plasma_window_management_interface, 13, 16)),
                                    org_kde_plasma_window_management_destroy);
  if (!manager) return nullptr;
  std::unique_ptr<KdeWindows> self(new KdeWindows(std::move(display), std::move(manager)));
  // The windows that exist now are announced at once, their states in a second trip.
  self->display_->roundtrip();
  // Handling the first trip's announcements sends a request for each window; the replies to those
  // can only arrive in this one. No change callback is set yet, so the initial windows are
  // reported to no one and are read through list().
  self->display_->roundtrip();
  return self;
}

KdeWindows::KdeWindows(std::shared_ptr<wayland::WaylandDisplay> display,
                       wayland::WaylandProxy<org_kde_plasma_window_management> manager)
    : display_(std::move(display)), manager_(std::move(manager)) {
  // libwayland keeps the pointer to the listener rather than a copy, hence the static storage.
  static const org_kde_plasma_window_management_listener listener = {
      [](void*, org_kde_plasma_window_management*, std::uint32_t) {},
      [](void*, org_kde_plasma_window_management*, std::uint32_t) {},
      [](void*, org_kde_plasma_window_management*, wl_array*) {}, &KdeWindows::onStacking,
      &KdeWindows::onWindow};
  org_kde_plasma_window_management_add_listener(manager_.get(), &listener, this);
}

// The window proxies go before their manager, and both while the connection is still held.
// Destroying them only queues the requests; the flush sends them.
KdeWindows::~KdeWindows() {
  records_.clear();
  manager_.reset();
  display_->flush();
}

void KdeWindows::onWindow(void* data, org_kde_plasma_window_management* manager, std::uint32_t,
                          const char* uuid) {
  auto& self = *static_cast<KdeWindows*>(data);
  // A uuid already known keeps its record, with the state gathered so far.
  if (!uuid || self.records_.contains(uuid)) return;
  auto record = std::make_unique<Record>(
      Record{&self,
             wayland::holdProxy(org_kde_plasma_window_management_get_window_by_uuid(manager, uuid),
                                org_kde_plasma_window_destroy),
             {}});
  // onRecordUnmapped() finds the map entry by this copy of the key, so it must stay equal to it.
  record->window.uuid = uuid;
  // Attached before control returns to the event dispatch, so that none of the window's events is
  // missed.
  org_kde_plasma_window_add_listener(record->handle.get(), &kWindowListener, record.get());
  self.records_.emplace(uuid, std::move(record));
}

// Each event carries the full order, so the old one is dropped first. Empty names are skipped:
// "a;;b;" gives a, then b.
void KdeWindows::onStacking(void* data, org_kde_plasma_window_management*, const char* uuids) {
  auto& self = *static_cast<KdeWindows*>(data);
  self.stacking_.clear();
  std::string_view rest = uuids ? uuids : "";
  while (!rest.empty()) {
    const auto end = rest.find(';');
    if (end != 0) self.stacking_.emplace_back(rest.substr(0, end));
    // Needed to end the loop on a last name without a semicolon: npos + 1 wraps to 0, which would
    // remove nothing.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (self.changed_) self.changed_();
}

void KdeWindows::onRecordChanged(Record&) {
  if (changed_) changed_();
}

void KdeWindows::onRecordUnmapped(Record& record) {
  // `record` is gone after this line; the callback then sees the list without it.
  records_.erase(record.window.uuid);
  if (changed_) changed_();
}

// With a stacking of a, b, c from the bottom and announced records a, c and d, the result is c, a,
// d: b has no record to show, and d, which has no known place, comes last. Several such windows
// follow in uuid order.
std::vector<PlasmaWindow> KdeWindows::list() const {
  std::vector<PlasmaWindow> out;
  for (auto uuid = stacking_.rbegin(); uuid != stacking_.rend(); ++uuid) {
    auto found = records_.find(*uuid);
    if (found != records_.end() && found->second->announced) out.push_back(found->second->window);
  }
  for (const auto& [uuid, record] : records_)
    if (record->announced && std::find(stacking_.begin(), stacking_.end(), uuid) == stacking_.end())
      out.push_back(record->window);
  return out;
}

// States arrive window by window, so while the focus moves two windows may be marked active, or
// none. With two, the first by uuid is returned.
std::optional<PlasmaWindow> KdeWindows::active() const {
  for (const auto& [uuid, record] : records_)
    if (record->announced && record->window.active) return record->window;
  return std::nullopt;
}

// Un-minimized too, as a task bar does.
bool KdeWindows::activate(const std::string& uuid) {
  // The minimized flag is in the mask but not in the states, which asks for it to be cleared.
  return requestStates(uuid,
                       ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE |
                           ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED,
                       ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
}

// True means that the window was known and the request was flushed, not that the compositor
// complied.
bool KdeWindows::requestStates(const std::string& uuid, std::uint32_t mask, std::uint32_t states) {
  auto found = records_.find(uuid);
  if (found == records_.end()) return false;
  org_kde_plasma_window_set_state(found->second->handle.get(), mask, states);
  return display_->flush();
}

}  // namespace corvane::helper::kde
