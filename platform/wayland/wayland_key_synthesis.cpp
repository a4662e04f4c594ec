#include "platform/wayland/wayland_key_synthesis.h"

#include <wayland-client.h>

namespace corvane::helper::wayland {

std::optional<BoundSeat> BoundSeat::bind(WaylandDisplay& display) {
  BoundSeat bound;
  bound.seat =
      holdProxy(static_cast<wl_seat*>(display.bind(wl_seat_interface, 1, 2)), wl_seat_destroy);
  if (!bound.seat) return std::nullopt;
  listenToSeatCapabilities(bound.seat.get(), &bound.capabilities);
  if (display.roundtrip() && (bound.capabilities & WL_SEAT_CAPABILITY_KEYBOARD))
    bound.keymapText = keymapTextOfSeat(display, bound.seat.get());
  return bound;
}

std::optional<XkbKeymap> BoundSeat::keymap() const {
  if (keymapText)
    if (auto keymap = XkbKeymap::fromText(*keymapText)) return keymap;
  return XkbKeymap::standard();
}

WaylandKeySynthesis::WaylandKeySynthesis(std::shared_ptr<WaylandDisplay> display, BoundSeat seat,
                                         XkbKeymap keymap)
    : LayoutKeySynthesis(linuxdesktop::KeyLayout(keymap.facts())),
      display_(std::move(display)),
      seat_(std::move(seat.seat)),
      seatCapabilities_(seat.capabilities),
      keymap_(std::move(keymap)) {
  // The seat's capabilities from now on: the listener set at binding points elsewhere.
  wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(seat_.get()), &seatCapabilities_);
}

// A subclass has let go of its keys and its keyboard by now.
WaylandKeySynthesis::~WaylandKeySynthesis() {
  display_->flush();
}

bool WaylandKeySynthesis::seatHasKeyboard() const {
  return (seatCapabilities_ & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
}

void WaylandKeySynthesis::send(unsigned key, bool down) {
  if (posted_) posted_->add(key, down);
  type(key, down);
}

}  // namespace corvane::helper::wayland
