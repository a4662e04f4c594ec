#pragma once

#include <memory>

#include "platform/wayland/wayland_key_synthesis.h"

struct org_kde_kwin_fake_input;

namespace corvane::helper::kde {

// Keystrokes on KWin's fake input (version 4), offered only to the programs a desktop entry
// authorises: evdev key codes that the compositor reads with the seat's keymap, and derives
// modifiers from, as for a real keyboard. The device gives the seat a keyboard.
class KdeKeySynthesis final : public wayland::WaylandKeySynthesis {
 public:
  // Nothing when the compositor offers no fake input or no seat, or no keymap compiles.
  static std::unique_ptr<KdeKeySynthesis> create(std::shared_ptr<wayland::WaylandDisplay> display);
  ~KdeKeySynthesis() override;
  KdeKeySynthesis(const KdeKeySynthesis&) = delete;
  KdeKeySynthesis& operator=(const KdeKeySynthesis&) = delete;

  const char* system() const override { return "KWin"; }

 private:
  KdeKeySynthesis(std::shared_ptr<wayland::WaylandDisplay> display, wayland::BoundSeat seat,
                  wayland::XkbKeymap keymap,
                  wayland::WaylandProxy<org_kde_kwin_fake_input> fakeInput);
  void type(unsigned key, bool down) override;
  void letGoOfOtherModifiers();

  wayland::WaylandProxy<org_kde_kwin_fake_input> fakeInput_;
};

}  // namespace corvane::helper::kde
