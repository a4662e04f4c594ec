#pragma once

// The session's accessibility switches (org.a11y.Status on the session bus): whether
// accessibility is enabled, and whether a screen reader is said to run. The second is only
// read: the bus launcher saves it in the user's settings, where it starts the desktop's screen
// reader.

#include <memory>
#include <optional>

#include "platform/linux/private_bus.h"

namespace corvane::helper::atspi {

class A11yStatus {
 public:
  // On `bus` (a private connection to the session bus), or on one of its own when none is
  // given. Nothing when there is no session bus or no accessibility bus launcher answers on it.
  static std::unique_ptr<A11yStatus> connect(std::shared_ptr<GDBusConnection> bus = nullptr);
  A11yStatus(const A11yStatus&) = delete;
  A11yStatus& operator=(const A11yStatus&) = delete;

  // Nothing when the launcher does not answer in time.
  std::optional<bool> isEnabled() { return read("IsEnabled"); }
  bool setEnabled(bool on) { return write("IsEnabled", on); }
  std::optional<bool> screenReaderEnabled() { return read("ScreenReaderEnabled"); }

  // Bounds every call to the launcher; it is a small service that answers at once.
  static constexpr int kCallTimeoutMs = 500;

 private:
  explicit A11yStatus(std::shared_ptr<GDBusConnection> bus) : bus_(std::move(bus)) {}
  std::optional<bool> read(const char* property);
  bool write(const char* property, bool value);

  std::shared_ptr<GDBusConnection> bus_;
};

}  // namespace corvane::helper::atspi
