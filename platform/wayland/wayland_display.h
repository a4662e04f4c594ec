#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wayland/wayland_proxy.h"

struct wl_display;
struct wl_registry;
struct wl_interface;
typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace corvane::helper::wayland {

// A connection to the session's compositor, its events dispatched by a GLib main context. The
// globals the compositor announces are listed at connection; ports bind the ones they use.
// Not thread-safe: used on the thread that runs the context. A lost connection stays lost.
class WaylandDisplay {
 public:
  struct Global {
    std::uint32_t name;
    std::string interface;
    std::uint32_t version;
  };

  // Nothing when no compositor answers (the library finds it from the session's environment).
  // `context`: the one that dispatches events; null for the default context.
  static std::unique_ptr<WaylandDisplay> connect(GMainContext* context = nullptr);
  ~WaylandDisplay();
  WaylandDisplay(const WaylandDisplay&) = delete;
  WaylandDisplay& operator=(const WaylandDisplay&) = delete;

  wl_display* display() const { return display_; }
  GMainContext* context() const { return context_; }
  // The first global of that interface, if the compositor offers it.
  const Global* global(std::string_view interface) const;
  // Binds the first global of `interface` at the highest version both sides know, not below
  // `minVersion`; null when absent or too old. The caller owns the proxy.
  void* bind(const wl_interface& interface, std::uint32_t minVersion, std::uint32_t maxVersion);
  // Sends what is queued and waits until the compositor handled it, dispatching what came
  // meanwhile. False once the connection is lost.
  bool roundtrip();
  bool flush();
  bool lost() const;

 private:
  WaylandDisplay(wl_display* display, GMainContext* context);
  static void onGlobal(void* self, wl_registry*, std::uint32_t name, const char* interface,
                       std::uint32_t version);
  static void onGlobalRemove(void* self, wl_registry*, std::uint32_t name);

  wl_display* display_;
  GMainContext* context_;
  WaylandProxy<wl_registry> registry_ = noProxy<wl_registry>();
  std::vector<Global> globals_;
  GSource* source_ = nullptr;
};

}  // namespace corvane::helper::wayland
