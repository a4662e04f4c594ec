#pragma once

// A keyboard of the seat, as the key synthesis session contract wants it: `Keys` (a
// WaylandKeySynthesis with a static `create(display)`) on a connection of its own, dispatched
// by the default context, a native Wayland GTK entry to type into, and the data-control
// clipboard, which the desktop does not read itself.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/wayland/wlr_pasteboard.h"
#include "tests/support/wayland/typing_session.h"
#include "tests/support/wayland/wayland_session.h"

namespace corvane::testing {

template <class Keys>
class SeatKeysSession {
 public:
  static constexpr bool kDesktopReadsOffers = false;

  SeatKeysSession() : display_(helper::wayland::WaylandDisplay::connect()) {
    keys_ = Keys::create(display_);
    EXPECT_TRUE(keys_) << "no keyboard of this kind";
  }
  helper::KeySynthesis& port() { return *keys_; }
  Keys& keys() { return *keys_; }
  std::shared_ptr<helper::wayland::WaylandDisplay> display() { return display_; }
  std::size_t keysHeld() { return keys_->held().count(); }
  // Keys typed before the seat has a keyboard are lost.
  bool startEntry() { return awaitSeatKeyboard(*display_, *keys_) && entry_.start(); }
  bool entryShows(const std::string& text) { return entry_.shows(text); }
  std::string said() const { return entry_.said(); }
  std::shared_ptr<CountingProvider> offer(const std::string& text) {
    if (!pasteboard_) pasteboard_ = helper::wayland::WlrPasteboard::create(display_);
    return pasteboard_ ? offerLazily(*pasteboard_, text) : nullptr;
  }

 private:
  std::shared_ptr<helper::wayland::WaylandDisplay> display_;
  std::unique_ptr<Keys> keys_;
  std::unique_ptr<helper::wayland::WlrPasteboard> pasteboard_;
  WaylandEntry entry_;
};

}  // namespace corvane::testing
