#include "platform/desktop_connections.h"

#include "platform/linux/private_bus.h"
#if HAVE_WAYLAND_CLIENTS
#include "platform/wayland/wayland_display.h"
#endif

namespace corvane::helper {

DesktopConnections::DesktopConnections(GMainContext* context) : context_(context) {}

DesktopConnections::~DesktopConnections() = default;

std::shared_ptr<wayland::WaylandDisplay> DesktopConnections::wayland() {
#if HAVE_WAYLAND_CLIENTS
  if (!waylandTried_) wayland_ = wayland::WaylandDisplay::connect(context_);
#endif
  waylandTried_ = true;
  return wayland_;
}

std::shared_ptr<GDBusConnection> DesktopConnections::sessionBus() {
  if (!busTried_) sessionBus_ = linuxdesktop::connectPrivateBus(G_BUS_TYPE_SESSION);
  busTried_ = true;
  return sessionBus_;
}

}  // namespace corvane::helper
