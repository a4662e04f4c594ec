#pragma once

#include <memory>

#include "platform/linux/posted_keys.h"
#include "platform/wayland/layout_key_synthesis.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/xkb_keymap.h"

struct org_kde_kwin_fake_input;
struct wl_seat;
struct zwp_virtual_keyboard_v1;

namespace corvane::helper::wayland {

// Keystrokes typed on a keyboard of the seat, on the keys that do the job in its keymap. Two
// kinds of keyboard:
// - wlroots' virtual keyboard, with the keymap it uploads: the seat's own when the seat has a
//   keyboard, else the system's default. The compositor does not derive modifiers from a
//   virtual keyboard's keys: the state is sent with every key.
// - KWin's fake input (version 4), offered only to the programs a desktop entry authorises:
//   evdev key codes that the compositor reads with the seat's keymap, and derives modifiers
//   from, as for a real keyboard.
// The keyboard is made at creation and kept, since a seat without a keyboard gives no
// application the keyboard focus, and an application only gets keys once it has bound the
// seat's new keyboard.
class WaylandKeySynthesis final : public LayoutKeySynthesis {
 public:
  // Nothing when the compositor offers neither keyboard or no seat, or no keymap compiles.
  // `keymap`: the one to upload instead of the seat's (virtual keyboard only).
  static std::unique_ptr<WaylandKeySynthesis> create(
      std::shared_ptr<WaylandDisplay> display, std::optional<XkbKeymap> keymap = std::nullopt);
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
  // True on KWin's fake input, false on wlroots' virtual keyboard.
  bool typesOnFakeInput() const { return fakeInput_ != nullptr; }
  // The kind of keyboard, as the start log names it.
  const char* system() const { return typesOnFakeInput() ? "KWin" : "wlroots"; }
  // True once the seat announces a keyboard (this one, or another).
  bool seatHasKeyboard() const { return seatCapabilities_ & 2u; }

 private:
  WaylandKeySynthesis(std::shared_ptr<WaylandDisplay> display, wl_seat* seat,
                      std::uint32_t seatCapabilities, XkbKeymap keymap,
                      org_kde_kwin_fake_input* fakeInput);
  void makeVirtualKeyboard();
  // Also tells the seat's capabilities as announced at binding.
  static std::optional<std::string> seatKeymap(WaylandDisplay& display, wl_seat* seat,
                                               std::uint32_t& capabilities);
  void send(unsigned key, bool down) override;
  bool canType() const override { return keyboard_ || fakeInput_; }
  void played() override { display_->flush(); }
  void letGoOfOtherModifiers();

  std::shared_ptr<WaylandDisplay> display_;
  wl_seat* seat_;
  std::uint32_t seatCapabilities_ = 0;
  XkbKeymap keymap_;
  XkbStatePtr state_;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  org_kde_kwin_fake_input* fakeInput_ = nullptr;
  std::shared_ptr<linuxdesktop::PostedKeys> posted_;
};

}  // namespace corvane::helper::wayland
