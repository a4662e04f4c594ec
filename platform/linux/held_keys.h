#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "helper/paste/key_synthesis.h"
#include "platform/linux/key_layout.h"

namespace corvane::helper::linuxdesktop {

// The keys a synthesizer holds down, and how one step of a keystroke moves them. A key event of
// X11 or of a virtual keyboard carries no flags of its own: the modifier keys a key's flags name
// are pressed for it and released with its release, and a modifier key's step presses or
// releases that key. Only keys pressed here are released: a release of another key would be a
// lie.
class HeldKeys {
 public:
  // `send` presses (true) or releases (false) one key, by XKB/X key code.
  using Send = std::function<void(unsigned key, bool down)>;
  explicit HeldKeys(Send send) : send_(std::move(send)) {}
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;

  // `steps` whole, each key found by `keyOf`: false, with nothing played, when one has none.
  using KeyOf = std::function<std::optional<unsigned>(std::uint16_t keyCode)>;
  bool play(std::span<const KeyStep> steps, const KeyLayout& layout, const KeyOf& keyOf);
  // Lets go of every key held.
  void releaseAll();

  const XKeySet& held() const { return held_; }

 private:
  // `step`, whose key is at `key` in `layout`.
  void playStep(const KeyStep& step, unsigned key, const KeyLayout& layout);
  void pressModifiersOf(std::uint64_t flags, const KeyLayout& layout);
  void releaseImplicitModifiers();
  void press(unsigned key);
  void release(unsigned key);

  Send send_;
  XKeySet held_;
  // Modifiers pressed only for a key event's flags, let go with its key-up.
  XKeySet implicit_;
};

}  // namespace corvane::helper::linuxdesktop
