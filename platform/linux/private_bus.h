#pragma once

#include <gio/gio.h>

#include <memory>

namespace corvane::helper::linuxdesktop {

struct PrivateBusClose {
  void operator()(GDBusConnection* bus) const {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
};
// Closed when it goes.
using PrivateBus = std::unique_ptr<GDBusConnection, PrivateBusClose>;

// A connection of its own to the bus of `type`: its filters, match rules and end are its
// owner's alone (GLib's shared connection would tie them to the process), and its closing never
// ends the process. Nothing when there is no such bus.
PrivateBus connectPrivateBus(GBusType type);

}  // namespace corvane::helper::linuxdesktop
