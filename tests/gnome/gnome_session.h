#pragma once

// Tests that need a GNOME session call `CORVANE_REQUIRE_GNOME()` first. Without mutter's remote
// desktop on the session bus they skip and say so; scripts/gnome-session.sh sets
// CORVANE_GNOME_REQUIRED=1, and a missing one fails instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "tests/wayland/wayland_session.h"

namespace corvane::testing {

inline bool gnomeRequired() {
  const char* value = std::getenv("CORVANE_GNOME_REQUIRED");
  return value && std::string_view(value) == "1";
}

}  // namespace corvane::testing

#define CORVANE_REQUIRE_GNOME()                                                            \
  do {                                                                                     \
    if (!::corvane::testing::gnomeRequired()) GTEST_SKIP() << "not in a GNOME session"; \
    CORVANE_REQUIRE_WAYLAND();                                                             \
  } while (0)
