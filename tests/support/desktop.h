#pragma once

// Tests that need a desktop session (an X display, the session buses) call
// `CORVANE_REQUIRE_DESKTOP()` first. Without a display they skip and say so; where the session
// script runs them, it sets CORVANE_DESKTOP_REQUIRED=1 and a missing display fails instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace corvane::testing {

inline bool desktopRequired() {
  const char* value = std::getenv("CORVANE_DESKTOP_REQUIRED");
  return value && std::string_view(value) == "1";
}

inline bool displayPresent() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// For tests of a machine without a desktop that may run inside one: the programs they start
// then find no display, session bus or sound server.
inline void leaveDesktopSession() {
  for (const char* name :
       {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER"})
    ::unsetenv(name);
}

}  // namespace corvane::testing

#define CORVANE_REQUIRE_DESKTOP()                                                \
  do {                                                                           \
    if (!::corvane::testing::displayPresent()) {                                 \
      if (::corvane::testing::desktopRequired()) FAIL() << "no desktop session"; \
      GTEST_SKIP() << "no desktop session (DISPLAY unset)";                      \
    }                                                                            \
  } while (0)
