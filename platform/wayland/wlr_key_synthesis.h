#pragma once

#include <memory>
#include <optional>

#include "platform/wayland/wayland_key_synthesis.h"

struct zwp_virtual_keyboard_v1;

namespace corvane::helper::wayland {

// Keystrokes on wlroots' virtual keyboard, with the keymap it uploads: the seat's own when the
// seat has a keyboard, else the system's default. The compositor does not derive modifiers
// from a virtual keyboard's keys: the state is sent with every key.
class WlrKeySynthesis final : public WaylandKeySynthesis {
 public:
  // The global that makes virtual keyboards.
  static constexpr const char* kManager = "zwp_virtual_keyboard_manager_v1";

  // Nothing when the compositor offers no virtual keyboard or no seat, or no keymap compiles.
  // `keymap`: the one to upload instead of the seat's.
  static std::unique_ptr<WlrKeySynthesis> create(std::shared_ptr<WaylandDisplay> display,
                                                 std::optional<XkbKeymap> keymap = std::nullopt);
  ~WlrKeySynthesis() override;
  WlrKeySynthesis(const WlrKeySynthesis&) = delete;
  WlrKeySynthesis& operator=(const WlrKeySynthesis&) = delete;

  const char* system() const override { return "wlroots"; }

 private:
  WlrKeySynthesis(std::shared_ptr<WaylandDisplay> display, BoundSeat seat, XkbKeymap keymap);
  // False when the compositor made no keyboard.
  bool makeKeyboard();
  void type(unsigned key, bool down) override;

  XkbStatePtr state_;
  WaylandProxy<zwp_virtual_keyboard_v1> keyboard_ = noProxy<zwp_virtual_keyboard_v1>();
};

}  // namespace corvane::helper::wayland
