#include "platform/atspi/atspi_status.h"

namespace corvane::helper::atspi {
namespace {

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";

GVariant* call(GDBusConnection* bus, const char* interface, const char* method,
               GVariant* parameters, const GVariantType* reply) {
  GError* error = nullptr;
  GVariant* result = g_dbus_connection_call_sync(bus, kBusName, kPath, interface, method,
                                                 parameters, reply, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                 A11yStatus::kCallTimeoutMs, nullptr, &error);
  if (error) g_error_free(error);
  return result;
}

}  // namespace

std::unique_ptr<A11yStatus> A11yStatus::connect(std::shared_ptr<GDBusConnection> bus) {
  // A private connection: GLib's shared one would tie this object's life to GLib's singleton.
  if (!bus) bus = linuxdesktop::connectPrivateBus(G_BUS_TYPE_SESSION);
  if (!bus) return nullptr;
  std::unique_ptr<A11yStatus> status(new A11yStatus(std::move(bus)));
  if (!status->isEnabled()) return nullptr;  // no launcher: no accessibility bus here
  return status;
}

std::optional<bool> A11yStatus::read(const char* property) {
  GVariant* reply = call(bus_.get(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kStatus, property), G_VARIANT_TYPE("(v)"));
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<bool> answer;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) answer = g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return answer;
}

bool A11yStatus::write(const char* property, bool value) {
  GVariant* reply =
      call(bus_.get(), "org.freedesktop.DBus.Properties", "Set",
           g_variant_new("(ssv)", kStatus, property, g_variant_new_boolean(value)), nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace corvane::helper::atspi
