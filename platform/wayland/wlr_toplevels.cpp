#include "platform/wayland/wlr_toplevels.h"

#include <wayland-client.h>

#include "protocols/wlr-foreign-toplevel-management-unstable-v1-client.h"

namespace corvane::helper::wayland {

struct WlrToplevels::Record {
  WlrToplevels* owner;
  WaylandProxy<zwlr_foreign_toplevel_handle_v1> handle;
  Toplevel pending;
  Toplevel current;
  bool announced = false;  // a first `done` came
};

namespace {

using Record = WlrToplevels::Record;

Record& recordOf(void* data) {
  return *static_cast<Record*>(data);
}

void onTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
  recordOf(data).pending.title = title ? title : "";
}

void onAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
  recordOf(data).pending.appId = appId ? appId : "";
}

void onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
  Toplevel& pending = recordOf(data).pending;
  pending.activated = pending.fullScreen = pending.minimized = false;
  const auto* begin = static_cast<const std::uint32_t*>(states->data);
  for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
    switch (begin[i]) {
      case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED:
        pending.activated = true;
        break;
      case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN:
        pending.fullScreen = true;
        break;
      case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED:
        pending.minimized = true;
        break;
      default:
        break;
    }
  }
}

}  // namespace

std::unique_ptr<WlrToplevels> WlrToplevels::create(std::shared_ptr<WaylandDisplay> display) {
  if (!display) return nullptr;
  auto manager = holdProxy(static_cast<zwlr_foreign_toplevel_manager_v1*>(
                               display->bind(zwlr_foreign_toplevel_manager_v1_interface, 1, 3)),
                           zwlr_foreign_toplevel_manager_v1_destroy);
  if (!manager) return nullptr;
  auto seat =
      holdProxy(static_cast<wl_seat*>(display->bind(wl_seat_interface, 1, 1)), wl_seat_destroy);
  if (!seat) return nullptr;
  std::unique_ptr<WlrToplevels> self(
      new WlrToplevels(std::move(display), std::move(seat), std::move(manager)));
  // The windows that exist now are announced at once.
  self->display_->roundtrip();
  return self;
}

WlrToplevels::WlrToplevels(std::shared_ptr<WaylandDisplay> display, WaylandProxy<wl_seat> seat,
                           WaylandProxy<zwlr_foreign_toplevel_manager_v1> manager)
    : display_(std::move(display)), seat_(std::move(seat)), manager_(std::move(manager)) {
  static const zwlr_foreign_toplevel_manager_v1_listener listener = {
      &WlrToplevels::onToplevel, [](void*, zwlr_foreign_toplevel_manager_v1*) {}};
  zwlr_foreign_toplevel_manager_v1_add_listener(manager_.get(), &listener, this);
}

WlrToplevels::~WlrToplevels() {
  records_.clear();
  manager_.reset();
  seat_.reset();
  display_->flush();
}

void WlrToplevels::onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                              zwlr_foreign_toplevel_handle_v1* handle) {
  auto& self = *static_cast<WlrToplevels*>(data);
  auto record = std::make_unique<Record>(
      Record{&self, holdProxy(handle, zwlr_foreign_toplevel_handle_v1_destroy), {}, {}});
  record->pending.key = record->current.key = self.nextKey_++;
  static const zwlr_foreign_toplevel_handle_v1_listener listener = {
      onTitle,
      onAppId,
      [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
      [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
      onState,
      [](void* data, zwlr_foreign_toplevel_handle_v1*) {
        recordOf(data).owner->confirmed(recordOf(data));
      },
      [](void* data, zwlr_foreign_toplevel_handle_v1*) {
        recordOf(data).owner->closed(recordOf(data));
      },
      [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}};
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, record.get());
  const std::uint64_t key = record->current.key;
  self.records_.emplace(key, std::move(record));
}

void WlrToplevels::confirmed(Record& record) {
  record.current = record.pending;
  record.announced = true;
  if (changed_) changed_();
}

void WlrToplevels::closed(Record& record) {
  const std::uint64_t key = record.current.key;
  records_.erase(key);
  if (changed_) changed_();
}

std::vector<Toplevel> WlrToplevels::list() const {
  std::vector<Toplevel> out;
  for (const auto& [key, record] : records_)
    if (record->announced) out.push_back(record->current);
  return out;
}

std::optional<Toplevel> WlrToplevels::activated() const {
  for (const auto& [key, record] : records_)
    if (record->announced && record->current.activated) return record->current;
  return std::nullopt;
}

bool WlrToplevels::activate(std::uint64_t key) {
  auto found = records_.find(key);
  if (found == records_.end()) return false;
  zwlr_foreign_toplevel_handle_v1_activate(found->second->handle.get(), seat_.get());
  return display_->flush();
}

}  // namespace corvane::helper::wayland
