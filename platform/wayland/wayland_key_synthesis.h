#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/posted_keys.h"
#include "platform/wayland/layout_key_synthesis.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/wayland_proxy.h"
#include "platform/wayland/xkb_keymap.h"

struct wl_seat;

namespace corvane::helper::wayland {

// The seat a keyboard types on, bound for it: the capabilities the seat announced then, and the
// keymap text of its keyboard when it has one.
struct BoundSeat {
  WaylandProxy<wl_seat> seat = noProxy<wl_seat>();
  std::uint32_t capabilities = 0;
  std::optional<std::string> keymapText;

  // Nothing when the compositor offers no seat.
  static std::optional<BoundSeat> bind(WaylandDisplay& display);
  // The keymap of the seat's keyboard, else the system's default; nothing when neither
  // compiles.
  std::optional<XkbKeymap> keymap() const;
};

// Keystrokes typed on a keyboard of the seat, on the keys that do the job in its keymap; one
// subclass per kind of keyboard the compositor offers. The keyboard is made at creation and
// kept, since a seat without a keyboard gives no application the keyboard focus, and an
// application only gets keys once it has bound the seat's new keyboard.
class WaylandKeySynthesis : public LayoutKeySynthesis {
 public:
  ~WaylandKeySynthesis() override;
  WaylandKeySynthesis(const WaylandKeySynthesis&) = delete;
  WaylandKeySynthesis& operator=(const WaylandKeySynthesis&) = delete;

  // Every key sent from now on is told to `posted` first, for a tap that hears this
  // keyboard's keys too.
  void tellPostsTo(std::shared_ptr<linuxdesktop::PostedKeys> posted) {
    posted_ = std::move(posted);
  }

  // The keymap its keys are read with.
  const XkbKeymap& keymap() const { return keymap_; }
  // The kind of keyboard, as the start log names it.
  virtual const char* system() const = 0;
  // True once the seat announces a keyboard (this one, or another).
  bool seatHasKeyboard() const;

 protected:
  WaylandKeySynthesis(std::shared_ptr<WaylandDisplay> display, BoundSeat seat, XkbKeymap keymap);
  // Presses or releases the key at XKB key code `key` on this keyboard.
  virtual void type(unsigned key, bool down) = 0;

  WaylandDisplay& display() { return *display_; }
  wl_seat* seat() const { return seat_.get(); }

 private:
  void send(unsigned key, bool down) final;
  void played() final { display_->flush(); }

  std::shared_ptr<WaylandDisplay> display_;
  WaylandProxy<wl_seat> seat_;
  std::uint32_t seatCapabilities_ = 0;
  XkbKeymap keymap_;
  std::shared_ptr<linuxdesktop::PostedKeys> posted_;
};

}  // namespace corvane::helper::wayland
