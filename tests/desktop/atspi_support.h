#pragma once

// The AT-SPI accessibility backend as the desktop tests use it, and the GTK fixture app as the
// applications it reads.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "helper/system/accessibility.h"
#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/atspi_status.h"
#include "tests/desktop/fixture_app.h"

namespace corvane::testing {

// Switches the session's accessibility to `enabled` and puts it back as it was when destroyed.
class SessionAccessibility {
 public:
  explicit SessionAccessibility(bool enabled);
  ~SessionAccessibility();
  SessionAccessibility(const SessionAccessibility&) = delete;
  SessionAccessibility& operator=(const SessionAccessibility&) = delete;
  helper::linuxdesktop::A11yStatus& status() { return *status_; }

 private:
  std::unique_ptr<helper::linuxdesktop::A11yStatus> status_;
  std::optional<bool> was_;
  std::optional<bool> screenReaderWas_;
};

// A backend of its own on the session's accessibility bus.
std::unique_ptr<helper::linuxdesktop::AtspiAccessibility> openAtspi();

// The element with the keyboard focus, as the port reports it.
helper::AXElement focusedElement(helper::Accessibility& ax);

// Waits until the port sees the focus on an element whose role is `role` (the application's
// tree reaches the bus a little after its window maps); false after a few seconds.
bool awaitFocusedRole(helper::Accessibility& ax, std::string_view role, double seconds = 8);

// Code point index of UTF-16 unit `units` of `utf8`.
int codePointsBefore(const std::string& utf8, std::int64_t units);

}  // namespace corvane::testing
