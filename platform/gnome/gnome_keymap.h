#pragma once

#include <optional>

#include "platform/wayland/xkb_keymap.h"

typedef struct _GMainContext GMainContext;

namespace corvane::helper::gnome {

// The keymap mutter types with: the one it gives a Wayland client's keyboard when the seat has
// a keyboard; else the one it compiles from the user's current input source
// (org.gnome.desktop.input-sources); else xkbcommon's default.
std::optional<wayland::XkbKeymap> sessionKeymap(GMainContext* context);

}  // namespace corvane::helper::gnome
