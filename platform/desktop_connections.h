#pragma once

#include <gio/gio.h>

#include <memory>

typedef struct _GMainContext GMainContext;

namespace corvane::helper {

namespace wayland {
class WaylandDisplay;
}

// The connections several desktops' connectors use, each opened on its first use and kept by the
// ports that take it: one compositor connection and one session bus for the whole selection.
// What nobody took closes with this object.
class DesktopConnections {
 public:
  // `context` dispatches what the connections receive.
  explicit DesktopConnections(GMainContext* context);
  ~DesktopConnections();
  DesktopConnections(const DesktopConnections&) = delete;
  DesktopConnections& operator=(const DesktopConnections&) = delete;

  // The session's compositor; nothing outside a Wayland session, or in a build without Wayland.
  std::shared_ptr<wayland::WaylandDisplay> wayland();
  // A private connection to the session bus, for calls and properties: its closing never ends
  // the process. What needs filters, match rules or an end of its own (a tap following signals,
  // a session closed with its connection) opens its own. Nothing without a session bus.
  std::shared_ptr<GDBusConnection> sessionBus();

  // A desktop's row that recognised its compositor claims the display, so that the row for
  // compositors no desktop knows leaves it alone (no second keyboard on the seat).
  void claimWayland() { waylandClaimed_ = true; }
  bool waylandClaimed() const { return waylandClaimed_; }

 private:
  GMainContext* context_;
  bool waylandTried_ = false;
  std::shared_ptr<wayland::WaylandDisplay> wayland_;
  bool waylandClaimed_ = false;
  bool busTried_ = false;
  std::shared_ptr<GDBusConnection> sessionBus_;
};

}  // namespace corvane::helper
