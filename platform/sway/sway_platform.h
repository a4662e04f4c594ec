#pragma once

#include <memory>

#include "helper/core/platform.h"

namespace corvane::helper::sway {

// sway's ports, when sway names its IPC socket: the clipboard on data-control, key synthesis on
// the virtual keyboard, and, over the socket, the workspace (foreign-toplevel and sway's tree)
// and the keyboard tap (sway's run-time bindings). Nothing elsewhere, or when the compositor
// offers none of these, so that XWayland's X11 serves instead.
std::unique_ptr<HelperPlatform> connectHelper(const BackendContext& context);

}  // namespace corvane::helper::sway
