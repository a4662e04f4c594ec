#pragma once

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/key_layout.h"

struct wl_seat;

namespace corvane::helper::wayland {

class WaylandDisplay;

// Tells `seat`'s capabilities, as the compositor sends them, to the std::uint32_t the
// listener's data points to; it must outlive the seat's proxy, or the data be set anew.
void listenToSeatCapabilities(wl_seat* seat, std::uint32_t* capabilities);

// The keymap text a keyboard bound now on `seat` receives (the seat must have a keyboard);
// nothing when none comes in one roundtrip.
std::optional<std::string> keymapTextOfSeat(WaylandDisplay& display, wl_seat* seat);

struct XkbContextFree {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct XkbKeymapFree {
  void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct XkbStateFree {
  void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
using XkbKeymapPtr = std::unique_ptr<xkb_keymap, XkbKeymapFree>;
using XkbStatePtr = std::unique_ptr<xkb_state, XkbStateFree>;

// A compiled XKB keymap and its text, as a virtual keyboard uploads it. Key codes are XKB's
// (evdev + 8), the numbering X11 uses too, so the X11 translation of keys serves here.
class XkbKeymap {
 public:
  // From a keymap's text (a seat's); nothing when it does not compile.
  static std::optional<XkbKeymap> fromText(const std::string& text);
  // The library's default keymap (rules evdev, a US layout unless the system says otherwise).
  static std::optional<XkbKeymap> standard();
  // The default rules with another layout (an XKB layout name such as "de").
  static std::optional<XkbKeymap> withLayout(const std::string& layout);

  xkb_keymap* get() const { return keymap_.get(); }
  const std::string& text() const { return text_; }
  // Each key's first-level symbols per group and the keys of each real modifier.
  linuxdesktop::KeymapFacts facts() const;

 private:
  XkbKeymap(XkbKeymapPtr keymap, std::string text)
      : keymap_(std::move(keymap)), text_(std::move(text)) {}
  XkbKeymapPtr keymap_;
  std::string text_;
};

}  // namespace corvane::helper::wayland
