#pragma once

#include <memory>

#include "helper/core/platform.h"
#include "platform/wayland/wayland_key_synthesis.h"

namespace corvane::helper::wayland {

// What any compositor offers through the shared protocols: the clipboard on data-control and key
// synthesis on the virtual keyboard. For a compositor no desktop of its own found; nothing when
// it offers neither, so that XWayland's X11 serves instead.
std::unique_ptr<HelperPlatform> connectHelper(const BackendContext& context);

// Gives `platform` the keys (none: nothing). Once its workspace is set: the keys ask that
// workspace for the front application of each paste keystroke.
void adoptKeys(HelperPlatform& platform, std::unique_ptr<WaylandKeySynthesis> keys);

}  // namespace corvane::helper::wayland
