#pragma once

// Tests that need a GNOME session call `CORVANE_REQUIRE_GNOME()` first. Without mutter's remote
// desktop on the session bus they skip and say so; scripts/wayland-session.sh sets
// CORVANE_GNOME_REQUIRED=1 for gnome-shell and mutter, and a missing one fails instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/gnome/mutter_remote_desktop.h"
#include "tests/support/wayland/wayland_session.h"

namespace corvane::testing {

inline bool gnomeRequired() {
  const char* value = std::getenv("CORVANE_GNOME_REQUIRED");
  return value && std::string_view(value) == "1";
}

// A remote desktop session that has pressed Escape: gnome-shell starts in its overview, whose
// search would take the focus and the keys (the session script closes it; Escape leaves it
// too, and is harmless elsewhere). Kept for the test, its keyboard gives the seat one.
inline std::shared_ptr<helper::gnome::MutterRemoteDesktop> outOfTheOverview() {
  std::shared_ptr<helper::gnome::MutterRemoteDesktop> session =
      helper::gnome::MutterRemoteDesktop::open(nullptr);
  constexpr unsigned kEscapeEvdev = 1;
  if (session) {
    session->notifyKeycode(kEscapeEvdev, true);
    session->notifyKeycode(kEscapeEvdev, false);
  }
  return session;
}

}  // namespace corvane::testing

#define CORVANE_REQUIRE_GNOME()                                                         \
  do {                                                                                  \
    if (!::corvane::testing::gnomeRequired()) GTEST_SKIP() << "not in a GNOME session"; \
    CORVANE_REQUIRE_WAYLAND();                                                          \
  } while (0)
