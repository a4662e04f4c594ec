#pragma once

// Tests that need a Wayland compositor call `CORVANE_REQUIRE_WAYLAND()` first. Without one they
// skip and say so; scripts/wayland-session.sh sets CORVANE_WAYLAND_REQUIRED=1, and a missing
// compositor fails instead.

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string_view>

namespace corvane::testing {

inline bool waylandRequired() {
  const char* value = std::getenv("CORVANE_WAYLAND_REQUIRED");
  return value && std::string_view(value) == "1";
}

inline bool waylandPresent() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return display && *display;
}

// Runs `context` until `done` answers true; false at the deadline, which only a hung peer or
// compositor reaches on a loaded machine.
inline bool runUntil(GMainContext* context, const std::function<bool()>& done,
                     double seconds = 30.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Blocks at most until the next event or a short poll, so the deadline is checked.
    GSource* tick = g_timeout_source_new(20);
    g_source_set_callback(
        tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, context);
    g_main_context_iteration(context, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return true;
}

// Waits until the seat, as the virtual keyboard `keys` of `display` sees it, has a keyboard:
// keys typed before are lost.
template <class Display, class Keys>
bool awaitSeatKeyboard(Display& display, Keys& keys) {
  return runUntil(nullptr, [&] {
    display.roundtrip();
    return keys.seatHasKeyboard();
  });
}

}  // namespace corvane::testing

#define CORVANE_REQUIRE_WAYLAND()                                                \
  do {                                                                           \
    if (!::corvane::testing::waylandPresent()) {                                 \
      if (::corvane::testing::waylandRequired()) FAIL() << "no Wayland session"; \
      GTEST_SKIP() << "no Wayland session (WAYLAND_DISPLAY unset)";              \
    }                                                                            \
  } while (0)
