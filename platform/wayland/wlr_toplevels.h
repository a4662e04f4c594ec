#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/wayland_display.h"
#include "platform/wayland/wayland_proxy.h"

struct wl_seat;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace corvane::helper::wayland {

// One application window as wlroots' foreign-toplevel protocol tells it: what the compositor
// last confirmed with `done`.
struct Toplevel {
  std::uint64_t key = 0;  // this process's number for it, never reused
  std::string appId;
  std::string title;
  bool activated = false;
  bool fullScreen = false;
  bool minimized = false;
};

// The compositor's application windows, kept up to date from the main context (wlroots'
// foreign-toplevel manager, version 3 where offered). The protocol names no process.
class WlrToplevels {
 public:
  // Nothing when the compositor lacks the protocol or a seat.
  static std::unique_ptr<WlrToplevels> create(std::shared_ptr<WaylandDisplay> display);
  ~WlrToplevels();
  WlrToplevels(const WlrToplevels&) = delete;
  WlrToplevels& operator=(const WlrToplevels&) = delete;

  // In the order the compositor announced them.
  std::vector<Toplevel> list() const;
  std::optional<Toplevel> activated() const;
  // Asks the compositor to give `key`'s window the seat's focus; false when it is gone.
  bool activate(std::uint64_t key);
  // Waits until the compositor has told every change made so far; false once the connection
  // is lost.
  bool sync() { return display_->roundtrip(); }
  // Called on the main context after each confirmed change of any window.
  void onChange(std::function<void()> changed) { changed_ = std::move(changed); }

  struct Record;

 private:
  WlrToplevels(std::shared_ptr<WaylandDisplay> display, WaylandProxy<wl_seat> seat,
               WaylandProxy<zwlr_foreign_toplevel_manager_v1> manager);
  static void onToplevel(void* self, zwlr_foreign_toplevel_manager_v1*,
                         zwlr_foreign_toplevel_handle_v1* handle);
  void confirmed(Record& record);
  void closed(Record& record);

  std::shared_ptr<WaylandDisplay> display_;
  WaylandProxy<wl_seat> seat_;
  WaylandProxy<zwlr_foreign_toplevel_manager_v1> manager_;
  std::map<std::uint64_t, std::unique_ptr<Record>> records_;
  std::uint64_t nextKey_ = 1;
  std::function<void()> changed_;
};

}  // namespace corvane::helper::wayland
