#pragma once

// Tests that need a desktop session (an X display, the session buses) call
// `CORVANE_REQUIRE_DESKTOP()` first. Without a display they skip and say so; where the session
// script runs them, it sets CORVANE_DESKTOP_REQUIRED=1 and a missing display fails instead.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <thread>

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

// Waits until `done` answers true, checking every 5 ms; false at the deadline, which only a
// hung peer or program reaches on a loaded machine.
inline bool waitUntil(const std::function<bool()>& done, double seconds = 30.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace corvane::testing

#define CORVANE_REQUIRE_DESKTOP()                                                \
  do {                                                                           \
    if (!::corvane::testing::displayPresent()) {                                 \
      if (::corvane::testing::desktopRequired()) FAIL() << "no desktop session"; \
      GTEST_SKIP() << "no desktop session (DISPLAY unset)";                      \
    }                                                                            \
  } while (0)
