#pragma once

#include <memory>

#include "helper/core/platform.h"

namespace corvane::helper::sway {

// A Wayland session's ports: the clipboard where the compositor offers wlroots' data-control;
// key synthesis on wlroots' virtual keyboard or KWin's fake input; on sway, also the workspace
// (foreign-toplevel and sway's tree) and the keyboard tap (sway's run-time bindings); on KWin,
// the workspace (plasma window management) and the tap (kglobalaccel's shortcuts). Nothing
// without a compositor, or when it offers none of these, so that XWayland's X11 serves instead.
std::unique_ptr<HelperPlatform> connectHelper(const BackendContext& context);

}  // namespace corvane::helper::sway
