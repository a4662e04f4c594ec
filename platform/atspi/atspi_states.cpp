#include "platform/atspi/atspi_states.h"

#include <dbus/dbus.h>

namespace corvane::helper::atspi {
namespace {

int callTimeoutMs = 1000;

}  // namespace

void LiveStates::setCallTimeoutMs(int milliseconds) {
  callTimeoutMs = milliseconds;
}

std::optional<LiveStates> LiveStates::read(AtspiAccessible* object) {
  if (!object) return std::nullopt;
  const AtspiObject* remote = ATSPI_OBJECT(object);
  if (!remote->app || !remote->app->bus_name || !remote->path) return std::nullopt;
  DBusConnection* bus = atspi_get_a11y_bus();
  if (!bus) return std::nullopt;
  DBusMessage* call = dbus_message_new_method_call(remote->app->bus_name, remote->path,
                                                   "org.a11y.atspi.Accessible", "GetState");
  if (!call) return std::nullopt;
  DBusError error;
  dbus_error_init(&error);
  // Blocks for this reply only: other messages wait for the main loop.
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, callTimeoutMs, &error);
  dbus_message_unref(call);
  if (!reply) {
    dbus_error_free(&error);
    return std::nullopt;
  }
  std::uint64_t bits = 0;
  DBusMessageIter top;
  DBusMessageIter words;
  bool ok = dbus_message_iter_init(reply, &top) &&
            dbus_message_iter_get_arg_type(&top) == DBUS_TYPE_ARRAY &&
            dbus_message_iter_get_element_type(&top) == DBUS_TYPE_UINT32;
  if (ok) {
    dbus_message_iter_recurse(&top, &words);
    for (int index = 0; index < 2 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32;
         ++index) {
      dbus_uint32_t word = 0;
      dbus_message_iter_get_basic(&words, &word);
      bits |= static_cast<std::uint64_t>(word) << (32 * index);
      dbus_message_iter_next(&words);
    }
  }
  dbus_message_unref(reply);
  if (!ok) return std::nullopt;
  return LiveStates(bits);
}

bool LiveStates::has(AtspiStateType state) const {
  const auto index = static_cast<unsigned>(state);
  return index < 64 && ((bits_ >> index) & 1U) != 0;
}

}  // namespace corvane::helper::atspi
