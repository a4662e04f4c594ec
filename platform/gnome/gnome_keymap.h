#pragma once

#include <optional>

#include "platform/wayland/xkb_keymap.h"

typedef struct _GMainContext GMainContext;

namespace corvane::helper::wayland {
class WaylandDisplay;
}

namespace corvane::helper::gnome {

// The keymap mutter types with: the one it gives a Wayland client's keyboard when the seat has
// a keyboard; else the one it compiles from the user's current input source
// (org.gnome.desktop.input-sources); else xkbcommon's default.
// The seat's keymap is read on `display` (none: only the other two are tried).
std::optional<wayland::XkbKeymap> sessionKeymapOn(wayland::WaylandDisplay* display);
// The same on a connection of its own, dispatched by `context`.
std::optional<wayland::XkbKeymap> sessionKeymap(GMainContext* context);

}  // namespace corvane::helper::gnome
